/*
 * Feeds hand-made touches to GLViewController and compares what reaches the app with an ordered
 * journal of hooks, events and key changes. The first fixture launches the shell, empties the
 * journal and keeps the controller. A test then sends batches of touches and reads the journal
 * with take(), which also empties it, so a later call shows just what happened in between. Key
 * state and current touches are read from the app itself. The last test needs no shell: it checks
 * how allowed orientations become a bit mask.
 */
#include "ShellFixture.h"

#include "framework/GLView.h"

#include <gmock/gmock.h>

namespace framework::test {
namespace {

using ::testing::ElementsAre;

class ViewTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        launchActive();
        // Drops what the launch itself wrote, so that a test's expected list starts with its own
        // first touch.
        take();
        controller = shell->getViewController();
    }
    // A batch of one, since the controller takes touches in lists. The id ties a later move or end
    // to the touch that began.
    static std::vector<ViewTouch> at(float x, float y, uint64_t id, bool inView = true) {
        return {{x, y, id, inView}};
    }
    GLViewController* controller = nullptr;
};

TEST_F(ViewTest, PrimaryTouchIsTheLeftButtonThroughHooksOnly) {
    controller->touchesBegan(at(3, 4, 1));
    EXPECT_TRUE(app->isKeyDown(KEY_LBUTTON));
    controller->touchesMoved(at(5, 6, 1));
    controller->touchesEnded(at(7, 8, 1));
    EXPECT_FALSE(app->isKeyDown(KEY_LBUTTON));
    // The order is part of the check: the hook with the id, then the event, then onTouch, and the
    // key last. Moving the primary touch adds no key entry.
    EXPECT_THAT(take(),
                ElementsAre("onTouchBegan 1", "EVENT_TOUCH_BEGAN 3,4", "onTouch 3,4", "keyDown LBUTTON",
                            "onTouchMoved 1", "EVENT_TOUCH_MOVED 5,6", "onTouch 5,6", "onTouchEnded 1",
                            "EVENT_TOUCH_ENDED 7,8", "onTouch 7,8", "keyUp LBUTTON"));
    EXPECT_FALSE(controller->getPrimaryTouch());
}

TEST_F(ViewTest, CancelledTouchEndsLikeAnyOther) {
    controller->touchesBegan(at(3, 4, 1));
    take();
    controller->touchesCancelled(at(3, 4, 1));
    EXPECT_THAT(take(),
                ElementsAre("onTouchEnded 1", "EVENT_TOUCH_ENDED 3,4", "onTouch 3,4", "keyUp LBUTTON"));
    EXPECT_TRUE(app->getTouches().empty());
}

TEST_F(ViewTest, OnlyTheFirstOfTwoFingersIsPrimary) {
    controller->touchesBegan(at(1, 1, 1));
    controller->touchesBegan(at(2, 2, 2));
    controller->touchesMoved(at(3, 3, 2));
    controller->touchesEnded(at(3, 3, 2));
    // Finger 2 has come and gone, but the button belongs to finger 1 and stays down until that one
    // lifts.
    EXPECT_TRUE(app->isKeyDown(KEY_LBUTTON));
    controller->touchesBegan(at(4, 4, 3));
    controller->touchesEnded(at(4, 4, 1));
    EXPECT_FALSE(app->isKeyDown(KEY_LBUTTON));
    // The finger still down never becomes primary.
    controller->touchesMoved(at(5, 5, 3));
    controller->touchesEnded(at(5, 5, 3));
    // Fingers 2 and 3 get the hook with the id and the event, but no onTouch and no key entry.
    EXPECT_THAT(take(),
                ElementsAre("onTouchBegan 1", "EVENT_TOUCH_BEGAN 1,1", "onTouch 1,1", "keyDown LBUTTON",
                            "onTouchBegan 2", "EVENT_TOUCH_BEGAN 2,2", "onTouchMoved 2",
                            "EVENT_TOUCH_MOVED 3,3", "onTouchEnded 2", "EVENT_TOUCH_ENDED 3,3",
                            "onTouchBegan 3", "EVENT_TOUCH_BEGAN 4,4", "onTouchEnded 1",
                            "EVENT_TOUCH_ENDED 4,4", "onTouch 4,4", "keyUp LBUTTON", "onTouchMoved 3",
                            "EVENT_TOUCH_MOVED 5,5", "onTouchEnded 3", "EVENT_TOUCH_ENDED 5,5"));
}

TEST_F(ViewTest, TouchesOfAnotherViewAreSkipped) {
    // The skipped touch stands first in the batch, so touch 2 becomes the primary one.
    controller->touchesBegan({{1, 1, 1, false}, {2, 2, 2, true}});
    EXPECT_THAT(take(),
                ElementsAre("onTouchBegan 2", "EVENT_TOUCH_BEGAN 2,2", "onTouch 2,2", "keyDown LBUTTON"));
}

TEST_F(ViewTest, PausingForgetsThePrimaryTouchAndItsKey) {
    controller->touchesBegan(at(1, 1, 1));
    shell->getOS()->pauseUpdates();
    EXPECT_FALSE(controller->getPrimaryTouch());
    EXPECT_FALSE(app->isKeyDown(KEY_LBUTTON));
    EXPECT_TRUE(app->getTouches().empty());
    take();
    // Its end after the pause changes nothing.
    controller->touchesEnded(at(1, 1, 1));
    // The hook and the event still come through; onTouch and keyUp are missing because the touch
    // stopped being primary at the pause.
    EXPECT_THAT(take(), ElementsAre("onTouchEnded 1", "EVENT_TOUCH_ENDED 1,1"));
}

TEST_F(ViewTest, DisappearingReleasesTheLeftButton) {
    controller->touchesBegan(at(1, 1, 1));
    take();
    controller->viewDidDisappear();
    // The key is let go without a touch end: neither onTouchEnded nor EVENT_TOUCH_ENDED is
    // journalled, though the app's touch list is emptied.
    EXPECT_THAT(take(), ElementsAre("keyUp LBUTTON"));
    EXPECT_TRUE(app->getTouches().empty());
}

TEST_F(ViewTest, NoAppNoTouches) {
    shell->willTerminate();
    take();
    GLView view(*host, 16, false, {gr::Context::GLES2});
    GLViewController orphan(view, {}, Idiom::PHONE);
    orphan.touchesBegan(at(1, 1, 1));
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(orphan.getPrimaryTouch());
}

class ScaledViewTest : public ShellTest {};

TEST_F(ScaledViewTest, PointsBecomePixelsTruncated) {
    makeShell({64, 96}, 2);
    launchActive();
    take();
    shell->getViewController()->touchesBegan({{10.7f, 3.9f, 1, true}});
    // At scale 2, 10.7 becomes 21.4 and then 21, and 3.9 becomes 7.8 and then 7.
    EXPECT_EQ(app->getTouches().at(0).x, 21);
    EXPECT_EQ(app->getTouches().at(0).y, 7);
    shell->getViewController()->touchesMoved({{-0.6f, 0.2f, 1, true}});
    // -0.6 becomes -1.2 and then -1: the cut goes towards zero, where rounding down would give -2.
    EXPECT_EQ(app->getTouches().at(0).x, -1);
}

TEST(GLViewControllerTest, OrientationMasks) {
    using O = gr::Context::OrientationType;
    // Orientation n, counted from 1 to 4, sets bit 1 << n: portrait 2, upside down 4, the
    // landscapes 8 and 16. An empty list means both landscapes, 24. A phone drops upside down, so
    // the two portraits give 2 there and 6 on a pad.
    const struct {
        std::vector<O> allowed;
        Idiom idiom;
        int mask;
    } rows[] = {
        {{}, Idiom::PHONE, 24},
        {{gr::Context::PORTRAIT, gr::Context::PORTRAIT_UPSIDE_DOWN}, Idiom::PHONE, 2},
        {{gr::Context::PORTRAIT, gr::Context::PORTRAIT_UPSIDE_DOWN}, Idiom::PAD, 6},
        {{gr::Context::LANDSCAPE_RIGHT, gr::Context::LANDSCAPE_LEFT}, Idiom::PHONE, 24},
        {{gr::Context::PORTRAIT, gr::Context::LANDSCAPE_RIGHT, gr::Context::LANDSCAPE_LEFT},
         Idiom::PHONE,
         26},
    };
    // The host's time function refers to this variable, so it is declared first and outlives the
    // host.
    int64_t clock = 0;
    headless::HeadlessHost host({8, 8}, 1, Idiom::PHONE, [&] { return clock; });
    GLView view(host, 16, false, {gr::Context::GLES2});
    for (const auto& row : rows)
        EXPECT_EQ(GLViewController(view, row.allowed, row.idiom).supportedInterfaceOrientations(), row.mask)
            << row.mask;

    const GLViewController landscapeOnly(view, {}, Idiom::PHONE);
    EXPECT_TRUE(landscapeOnly.shouldAutorotateToInterfaceOrientation(3));
    EXPECT_TRUE(landscapeOnly.shouldAutorotateToInterfaceOrientation(4));
    EXPECT_FALSE(landscapeOnly.shouldAutorotateToInterfaceOrientation(1));
    const std::vector<O> portraits{gr::Context::PORTRAIT, gr::Context::PORTRAIT_UPSIDE_DOWN};
    // Same list, different device: orientation 2 is refused on the phone and accepted on the pad.
    EXPECT_FALSE(GLViewController(view, portraits, Idiom::PHONE).shouldAutorotateToInterfaceOrientation(2));
    EXPECT_TRUE(GLViewController(view, portraits, Idiom::PAD).shouldAutorotateToInterfaceOrientation(2));
    EXPECT_TRUE(GLViewController(view, portraits, Idiom::PAD).shouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(GLViewController(view, portraits, Idiom::PAD).shouldAutorotateToInterfaceOrientation(3));
    EXPECT_TRUE(landscapeOnly.prefersStatusBarHidden());
}

} // namespace
} // namespace framework::test
