#pragma once

#include "gr/Context.h"
#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "veltra/ui/View.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace framework {
class Shell;
}

namespace nbx::ui {

// The device's interface idiom; UNSPECIFIED stands for a device that does not answer.
enum class Idiom { UNSPECIFIED = -1, PHONE = 0, PAD = 1 };

// What the screens know of the device: its screen in portrait points, pixels per point, idiom and
// the application's allowed orientations (nullopt when the application names none).
struct ScreenInfo {
    Size portraitBounds{320, 480};
    double scale = 1;
    Idiom idiom = Idiom::PHONE;
    std::optional<std::vector<gr::Context::OrientationType>> orientations =
        std::vector<gr::Context::OrientationType>{gr::Context::PORTRAIT};
};

// The screen of the native views: a root view over the whole display that the views are added
// to, the touches of the application turned into view touches, and the drawing. Main thread only.
class Screen {
public:
    static Screen& main();

    const ScreenInfo& info() const { return m_info; }
    void setInfo(const ScreenInfo& info);
    // From the running shell: its portrait bounds, content scale, idiom and allowed orientations.
    void configure(framework::Shell& shell);

    bool isPhone() const { return m_info.idiom != Idiom::PAD; }
    bool isPad() const { return m_info.idiom == Idiom::PAD; }
    // Whether the application allows a portrait orientation.
    bool isPortraitApplication() const;
    // Longer and shorter side of the screen in points.
    double longSide() const;
    double shortSide() const;

    // Sized to the screen in the application's orientation: portrait when it allows one.
    View& root() { return *m_root; }
    const std::shared_ptr<View>& rootPtr() const { return m_root; }

    // Touches in screen points.
    void touchBegan(uint64_t id, Point point);
    void touchMoved(uint64_t id, Point point);
    void touchEnded(uint64_t id, Point point);
    // Takes the application's touch events (pixels) and return key until stopListening.
    void listen();
    void stopListening();

    // Lays out and draws the root's views over what the context holds.
    void draw(gr::Context* context);
    // Lets go of what was drawn with the current context (its rendered texts and pictures); the owner of the
    // context calls it before the context goes. Drawing with another context does it first.
    void releaseGraphics();

    // Forgets every view and touch: a fresh root.
    void reset();

private:
    Screen();
    struct Tracked {
        std::weak_ptr<View> view;
        Point start;
        std::vector<std::weak_ptr<TapRecognizer>> recognizers;
        bool moved = false;
        // The view keeps its taps from the recognisers around it that do not take button taps.
        bool claimed = false;
    };
    void resizeRoot();

    ScreenInfo m_info;
    std::shared_ptr<View> m_root;
    std::map<uint64_t, Tracked> m_touches;
    std::vector<lang::Ptr<lang::event::Link>> m_links;
    const gr::Context* m_context = nullptr;
};

// Opens an address in the system's browser: https only, any other address is refused with a
// warning. True when the platform opened it.
bool openURL(const std::string& url);

} // namespace nbx::ui
