#include "ScreenDriver.h"

#include "veltra/ui/Animation.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/ScreenStack.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

// Records its phases with the frame time they ran at.
class PhaseRecorder : public ui::ViewController {
public:
    explicit PhaseRecorder(std::vector<std::string>& log) : m_log(log) {}
    void viewWillAppear() override { note("willAppear"); }
    void viewDidAppear() override { note("didAppear"); }
    void viewWillDisappear() override { note("willDisappear"); }
    void viewDidDisappear() override { note("didDisappear"); }

private:
    void note(const char* phase) { m_log.push_back(std::string(phase) + " " + std::to_string(ui::frameTime())); }
    std::vector<std::string>& m_log;
};

class ScreenStackTest : public ::testing::Test {
protected:
    ScreenStackTest() : driver(info()) { stack().reset(); }
    ~ScreenStackTest() override { stack().reset(); }
    static ui::ScreenInfo info() {
        ui::ScreenInfo screen;
        screen.portraitBounds = {320, 568};
        screen.scale = 2;
        return screen;
    }
    static ui::ScreenStack& stack() { return ui::ScreenStack::main(); }
    // Frames of 0.05 s until the given frame time has passed.
    static void runFor(double seconds) {
        const double end = ui::frameTime() + seconds;
        while (ui::frameTime() < end - 1e-9) frame(0.05f);
    }

    ScreenDriver driver;
};

TEST_F(ScreenStackTest, PresentAndDismissRunTheFourPhasesWithTheDissolve) {
    std::vector<std::string> log;
    auto screen = std::make_shared<PhaseRecorder>(log);
    const double start = ui::frameTime();
    ASSERT_TRUE(stack().present(stack().root(), screen, true));
    EXPECT_EQ(&stack().top(), screen.get());
    EXPECT_EQ(screen->presentingViewController(), &stack().root());
    EXPECT_EQ(screen->view().frame(), (ui::Rect{0, 0, 320, 568}));
    runFor(0.1);
    EXPECT_NEAR(screen->view().alpha(), 1.0 / 3, 0.2) << "a third into the dissolve";
    runFor(0.4);
    EXPECT_FLOAT_EQ(screen->view().alpha(), 1);
    stack().dismiss(*screen, true);
    EXPECT_EQ(&stack().top(), &stack().root());
    runFor(0.5);
    EXPECT_EQ(screen->view().superview(), nullptr);
    ASSERT_EQ(log.size(), 4u);
    const auto at = [&](size_t i) { return std::stod(log[i].substr(log[i].find(' ') + 1)) - start; };
    EXPECT_EQ(log[0].rfind("willAppear", 0), 0u);
    // Each phase runs at the first frame that finds its delay over.
    EXPECT_NEAR(at(0), 0.05, 1e-6);
    EXPECT_EQ(log[1].rfind("didAppear", 0), 0u);
    EXPECT_GE(at(1), 0.3 - 1e-6);
    EXPECT_LE(at(1), 0.4 + 1e-6);
    EXPECT_EQ(log[2].rfind("willDisappear", 0), 0u);
    EXPECT_EQ(log[3].rfind("didDisappear", 0), 0u);
    EXPECT_GE(at(3) - at(2), 0.3 - 1e-6);
    EXPECT_LE(at(3) - at(2), 0.4 + 1e-6);
}

TEST_F(ScreenStackTest, TheTopFollowsPresentedScreensAndOnlyTheFrontMostTakesTaps) {
    int rootTaps = 0, frontTaps = 0;
    auto inline_ = std::make_shared<ui::Button>();
    inline_->setFrame({10, 10, 100, 40});
    inline_->addTouchUpInside([&](ui::Button&) { ++rootTaps; });
    stack().root().view().addSubview(inline_);
    // An inline view takes its taps; elsewhere the game keeps them.
    EXPECT_TRUE(stack().touch(0, 40, 40));
    EXPECT_TRUE(stack().touch(2, 40, 40));
    EXPECT_EQ(rootTaps, 1);
    EXPECT_FALSE(stack().touch(0, 400, 800));

    auto first = std::make_shared<ui::ViewController>();
    auto second = std::make_shared<ui::ViewController>();
    auto button = std::make_shared<ui::Button>();
    button->setFrame({10, 10, 100, 40});
    button->addTouchUpInside([&](ui::Button&) { ++frontTaps; });
    second->view().addSubview(button);
    ASSERT_TRUE(stack().present(stack().root(), first, false));
    EXPECT_FALSE(stack().present(stack().root(), second, false)) << "the root already presents";
    ASSERT_TRUE(stack().present(*first, second, false));
    frame(0.1f);
    EXPECT_EQ(&stack().top(), second.get());
    EXPECT_TRUE(stack().touch(0, 40, 40));
    EXPECT_TRUE(stack().touch(2, 40, 40));
    EXPECT_EQ(frontTaps, 1);
    EXPECT_EQ(rootTaps, 1);
    EXPECT_TRUE(stack().touch(0, 400, 800)) << "a presented screen covers the game";
    stack().touch(2, 400, 800);

    // Dismissing the first takes the second with it.
    stack().dismiss(*first, false);
    frame(0.1f);
    EXPECT_EQ(&stack().top(), &stack().root());
    EXPECT_TRUE(stack().touch(0, 40, 40));
    stack().touch(2, 40, 40);
    EXPECT_EQ(rootTaps, 2);
}

// Takes down what it presented as it goes, as the video ad's player does with its end card.
class DismissesWhatItPresented : public ui::ViewController {
public:
    ~DismissesWhatItPresented() override {
        if (ViewController* presented = presentedViewController()) ui::ScreenStack::main().dismiss(*presented, false);
    }
};

TEST_F(ScreenStackTest, ScreensThatOutliveAResetAreNoLongerPresentedAndDismissNothing) {
    // Held by their owner, as a video ad's player is while a delayed phase of it is still queued.
    auto first = std::make_shared<ui::ViewController>();
    auto second = std::make_shared<ui::ViewController>();
    ASSERT_TRUE(stack().present(stack().root(), first, false));
    ASSERT_TRUE(stack().present(*first, second, false));
    frame(0.1f);
    stack().reset();
    EXPECT_EQ(first->presentingViewController(), nullptr);
    EXPECT_EQ(first->presentedViewController(), nullptr);
    EXPECT_EQ(second->presentingViewController(), nullptr);
    // The screen the first stood on has gone with the old stack.
    stack().dismiss(*second, false);
    stack().dismiss(*first, true);
    runFor(0.5);
    EXPECT_EQ(&stack().top(), &stack().root());
    ASSERT_TRUE(stack().present(stack().root(), first, false)) << "a forgotten screen can be shown again";
    EXPECT_EQ(first->presentingViewController(), &stack().root());
    stack().dismiss(*first, false);

    // Only the stack holds them: a screen whose end dismisses what it presented finds nothing left.
    auto outer = std::make_shared<DismissesWhatItPresented>();
    ASSERT_TRUE(stack().present(stack().root(), outer, false));
    ASSERT_TRUE(stack().present(*outer, std::make_shared<ui::ViewController>(), false));
    outer.reset();
    frame(0.1f);
    stack().reset();
    frame(0.1f);
    EXPECT_EQ(&stack().top(), &stack().root());
}

} // namespace
} // namespace nbx::test
