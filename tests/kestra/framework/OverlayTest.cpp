#include "framework/Overlay.h"

#include <gtest/gtest.h>

#include <string>

namespace framework {
namespace {

// Notes its draws and touches in a shared trace; takes touches when told to.
class TracedOverlay : public Overlay {
public:
    TracedOverlay(std::string name, std::string& trace, bool takes)
        : m_name(std::move(name)), m_trace(trace), m_takes(takes) {
        add(this);
    }
    ~TracedOverlay() override { remove(this); }
    void update(float) override {}
    void draw(int, int, float) override { m_trace += "draw " + m_name + "; "; }
    bool touch(int, int, int) override {
        m_trace += "touch " + m_name + "; ";
        return m_takes;
    }
    bool key(KeyType, bool) override {
        m_trace += "key " + m_name + "; ";
        return m_takes;
    }
    void applicationDidBecomeActive() override {}

private:
    std::string m_name;
    std::string& m_trace;
    bool m_takes;
};

TEST(OverlayTest, TheOverlayDrawnOnTopIsOfferedInputFirst) {
    std::string trace;
    TracedOverlay movie("movie", trace, true);
    TracedOverlay screens("screens", trace, false);
    Overlay::drawAll(320, 480, 1);
    EXPECT_EQ(trace, "draw movie; draw screens; ");
    trace.clear();
    // The screens let a touch beside their views through to the movie below.
    EXPECT_TRUE(Overlay::touchAll(0, 10, 10));
    EXPECT_TRUE(Overlay::keyAll(KEY_SPACE, true));
    EXPECT_EQ(trace, "touch screens; touch movie; key screens; key movie; ");
}

} // namespace
} // namespace framework
