/*
 * Runs whole playlists, cue points, extra buttons and layers through the player and checks the
 * order of the listener's events and the state of the controller behind delegate(). A test makes
 * its settings, calls play() and then ticks virtual time with runUntil() until the recorded events
 * show the moment it needs. The controller goes away when the playlist ends or close() is called,
 * so delegate() is null from then on and its pointer must not be kept across either.
 */
#include "PlayerFixture.h"

namespace pf::test {
namespace {

using Cue = VideoPlayerListener::CuePoint;

class VideoPlayerTest : public PlayerFixture {};

TEST_F(VideoPlayerTest, OneVideoPlaysWithControlsShownOnAFreshPlayer) {
    const std::string path = clip("one.mp4");
    player.setVideo(path, 0);
    player.play();
    player.show();
    ASSERT_NE(delegate(), nullptr);
    // No picture has been decoded and no tick has run yet, so the backdrop and the spinner stand
    // in for the movie.
    EXPECT_TRUE(delegate()->isBackdropShown());
    EXPECT_TRUE(delegate()->isSpinning());
    ASSERT_TRUE(runUntil([&] { return listener.count("started") == 1; }));
    EXPECT_TRUE(delegate()->isMovieViewShown());
    EXPECT_FALSE(delegate()->isSpinning());
    // The platform controls: Space pauses and resumes.
    EXPECT_TRUE(framework::Overlay::keyAll(framework::KEY_SPACE, true));
    EXPECT_TRUE(player.isPaused());
    framework::Overlay::keyAll(framework::KEY_SPACE, true);
    EXPECT_FALSE(player.isPaused());
    ASSERT_TRUE(runUntil([&] { return listener.count("playlist") == 1; }));
    // The first "resumed" comes from playback starting, before a key is pressed; the other two
    // events come from the two Space presses.
    EXPECT_EQ(listener.joined(), "starting " + path + "; started " + path +
                                     "; resumed; paused; resumed; finished " + path + " 0; playlist; ");
}

TEST_F(VideoPlayerTest, ThreeEntriesReportInTurnThenThePlaylistEndsAndThePlayerCloses) {
    std::vector<VideoPlayerPlayListItem> list{
        {clip("a.mp4"), 0, 0}, {clip("b.mp4"), 0, 0}, {clip("c.mp4"), 0, 0}};
    impl().setPlaylist(list);
    player.play();
    ASSERT_TRUE(runUntil([&] { return listener.count("playlist") > 0; }));
    // "resumed" is left out because the start of playback reports it too, and this test is about
    // the order of the entries.
    std::vector<std::string> order;
    for (const std::string& e : listener.events)
        if (e.rfind("resumed", 0) != 0) order.push_back(e);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "starting file:a.mp4", "started file:a.mp4", "finished file:a.mp4 0",
                         "starting file:b.mp4", "started file:b.mp4", "finished file:b.mp4 0",
                         "starting file:c.mp4", "started file:c.mp4", "finished file:c.mp4 0", "playlist"}));
    ASSERT_EQ(listener.playlists.size(), 1u);
    EXPECT_EQ(listener.playlists[0], list);
    EXPECT_EQ(delegate(), nullptr);
    // Each finish overwrites the listener's duration, so this is the length of c.mp4 alone and not
    // the sum of the three.
    EXPECT_NEAR(listener.duration, 0.4f, 0.15f);
}

TEST_F(VideoPlayerTest, ALoopingPlaylistNeverFinishes) {
    impl().setPlaylist({{clip("a.mp4", 0.2), 0, 0}, {clip("b.mp4", 0.2), 0, 0}});
    impl().setLoop(true);
    player.play();
    // With two entries, five finishes mean a, b, a, b, a: the list has started over twice.
    ASSERT_TRUE(runUntil([&] { return listener.count("finished") >= 5; }));
    EXPECT_EQ(listener.count("playlist"), 0u);
    EXPECT_NE(delegate(), nullptr);
}

TEST_F(VideoPlayerTest, CuePointsFireOnceAndThoseOfOneTimeTogether) {
    player.setVideo(clip("cues.mp4", 0.6), 0);
    // The points are not in order of time, and "late" at 5 seconds lies beyond the 0.6 second
    // clip, so it can never be reached.
    player.setCuePoints({{"zero", "t", 0}, {"late", "t", 5}, {"b", "t", 0.3f}, {"c", "t", 0.3f}});
    player.play();
    ASSERT_TRUE(runUntil([&] { return listener.count("playlist") > 0; }));
    ASSERT_EQ(listener.cues.size(), 2u) << listener.joined();
    EXPECT_EQ(listener.cues[0], (std::vector<Cue>{{"zero", "t", 0}}));
    EXPECT_EQ(listener.cues[1], (std::vector<Cue>{{"b", "t", 0.3f}, {"c", "t", 0.3f}}));
    // Points that fired are taken out of the player's list, which is what keeps them from firing
    // again; the one not reached stays.
    EXPECT_EQ(impl().getCuePoints(), (std::vector<Cue>{{"late", "t", 5}}));
}

TEST_F(VideoPlayerTest, AButtonWithAnIdOrPositionInUseIsRefused) {
    EXPECT_TRUE(player.addExtraButton("skip", "skip.png", 1));
    struct Case {
        const char* id;
        int position;
        bool added;
    };
    // The first case collides on position, the second on id. The third reuses the id of the first
    // and the position of the second, so it succeeds only if a refused button leaves neither
    // reserved.
    for (const Case& c : {Case{"other", 1, false}, Case{"skip", 2, false}, Case{"other", 2, true}})
        EXPECT_EQ(player.addExtraButton(c.id, "x.png", c.position), c.added) << c.id << " " << c.position;
    ASSERT_EQ(impl().getButtons().size(), 2u);
    EXPECT_EQ(impl().getButtons()[1].id, "other");
}

TEST_F(VideoPlayerTest, LayersBelongToOneRun) {
    image("logo.png", 20, 10);
    impl().setPlaylist({{clip("a.mp4", 0.2), 0, 0}, {clip("b.mp4", 0.2), 0, 0}});
    player.addExtraLayer("logo.png", 4, "text", "", 3, 0);
    player.play();
    ASSERT_EQ(delegate()->getExtraLayers().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return listener.count("started file:b.mp4") == 1; }));
    // The player's own list is empty by now, while the controller keeps the layer for as long as
    // the run lasts.
    EXPECT_TRUE(impl().getLayers().empty());
    // The controller shows its layers again for the second video.
    ASSERT_EQ(delegate()->getExtraLayers().size(), 1u);
    EXPECT_EQ(delegate()->getExtraLayers()[0]->getAlpha(), 1);
    ASSERT_TRUE(runUntil([&] { return listener.count("playlist") == 1; }));
    player.setVideo(clip("c.mp4", 0.2), 0);
    player.play();
    // A new run gets its layers from the player's list, and nothing was added to it since the
    // first run.
    EXPECT_TRUE(delegate()->getExtraLayers().empty());
}

TEST_F(VideoPlayerTest, CloseFromInsideTheCloseButtonEvent) {
    player.setVideo(clip("a.mp4"), 0);
    player.play();
    player.show();
    // Closes the player while it is still inside its own listener call, so the controller that
    // sent the event must outlive its callback.
    listener.onClose = [&] { player.close(); };
    delegate()->setBounds(320, 240, 1);
    const ViewRect button = delegate()->closeButtonFrame();
    // The button is 64 wide and ends 10 short of the right edge: 320 - 64 - 10 = 246.
    EXPECT_EQ(button, (ViewRect{246, 10, 64, 64}));
    // Touches on the backdrop stay with the player.
    EXPECT_TRUE(framework::Overlay::touchAll(0, 260, 20));
    EXPECT_TRUE(framework::Overlay::touchAll(2, 260, 20));
    // Closing reports no finish and no playlist end, even though a video was under way.
    EXPECT_EQ(listener.joined(), "starting file:a.mp4; close; ");
    EXPECT_EQ(delegate(), nullptr);
    // delegate() is null straight away, but the controller's release is deferred to the event
    // processor. After a tick no overlay takes a touch at the same place.
    tick();
    EXPECT_FALSE(framework::Overlay::touchAll(2, 260, 20));
}

} // namespace
} // namespace pf::test
