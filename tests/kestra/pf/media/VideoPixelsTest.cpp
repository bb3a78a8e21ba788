/*
 * Draws the player's overlay off screen and compares single pixels with the expected colours, once
 * while the clip loads and once during playback, then lets the clip run out and checks its
 * reported times. Sound goes to a driver without hardware, chosen through the environment while
 * globals are initialised, before a fixture creates its player.
 */
#include "PlayerFixture.h"
#include "img/Image.h"
#include "io/ByteArrayInputStream.h"
#include "kestra/pf/OverlayFrame.h"

#include <cstdlib>

namespace pf::test {
namespace {

// The screen has the size of the clip, so the eight bars are 8 pixels wide each.
constexpr int WIDTH = 64;
constexpr int HEIGHT = 48;

// OpenAL Soft's null driver stands in for a sound card.
const bool nullDriver = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

class VideoPixelsTest : public PlayerFixture {
protected:
    std::vector<uint8_t> frame() { return screen.draw(1); }
    std::array<int, 3> at(const std::vector<uint8_t>& rgba, int x, int y) const {
        return screen.at(rgba, x, y);
    }
    void capture(const std::vector<uint8_t>& rgba, const std::string& path) const {
        screen.capture(rgba, path);
    }

    OverlayFrame screen{WIDTH, HEIGHT};
};

TEST_F(VideoPixelsTest, AColourBarClipPlaysIntoTheTextureWithItsSound) {
    // If the variable could not be set, the result would depend on the machine's sound hardware.
    ASSERT_TRUE(nullDriver);
    writeColourBarClip(bundle.root() + "/bars.mp4", WIDTH, HEIGHT, 2, 25, true);
    player.setVideo("file:bars.mp4", 0);
    player.play();
    player.show();
    // Loading: the backdrop colour with the close button's "x" in the corner.
    const std::vector<uint8_t> loading = frame();
    capture(loading, ::testing::TempDir() + "video-loading.png");
    EXPECT_EQ(at(loading, 2, 40), (std::array<int, 3>{0, 25, 0}));

    ASSERT_TRUE(runUntil([&] { return delegate()->getPlaybackTime() > 0.5f; }));
    const std::vector<uint8_t> playing = frame();
    capture(playing, ::testing::TempDir() + "video-playing.png");
    // Samples the middle of each bar, away from edges blurred by compression: bar 3 covers columns
    // 24 to 31 and is read at 28. The tolerance of 40 allows for lossy coding and colour
    // conversion.
    for (int bar = 0; bar < 8; ++bar) {
        const std::array<int, 3> got = at(playing, bar * 8 + 4, 24),
                                 want = barColours()[static_cast<size_t>(bar)];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[static_cast<size_t>(c)], want[static_cast<size_t>(c)], 40) << "bar " << bar;
    }
    EXPECT_GT(delegate()->getAudioSamplesQueued(), 0);
    ASSERT_TRUE(runUntil([&] { return listener.count("playlist") == 1; }));
    EXPECT_EQ(listener.reason, 0);
    EXPECT_NEAR(listener.duration, 2, 0.1f);
    EXPECT_NEAR(listener.position, 2, 0.15f);
}

} // namespace
} // namespace pf::test
