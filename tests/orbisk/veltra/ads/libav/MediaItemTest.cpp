/*
 * Drives a MediaItem with clips written to a folder of its own and checks how it loads, plays and
 * fails. settle() waits until the item leaves the UNKNOWN status, and playOut() then moves its
 * clock by ticks until a notice comes. Time advances only through those ticks, so the tests do not
 * depend on real playback speed.
 */
#include "kestra/pf/media/MovieClips.h"
#include "veltra/ads/libav/MediaItem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using nbx::ads::libav::MediaItem;

namespace {

const pf::libav::MovieSource::Whitelists WHITELISTS{"file", "mov,mp4,m4a,3gp,3g2,mj2"};

class MediaItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side from sharing, and removing,
        // each other's folder.
        dir = std::filesystem::temp_directory_path() / std::string("media-item-").append(std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string clip(const std::string& name, double seconds) {
        const std::string path = (dir / name).string();
        pf::test::writeColourBarClip(path, 64, 48, seconds, 25, false, true);
        return path;
    }
    static MediaItem::Status settle(MediaItem& item) {
        // Stops after 100 waits, so an item that never settles comes back as UNKNOWN and fails the
        // caller's check instead of hanging.
        for (int i = 0; i < 100 && item.status() == MediaItem::UNKNOWN; ++i) item.waitForDecoder(100);
        return item.status();
    }
    // Ticks at 25 per second until a notice, waiting on the decoder whenever it is behind.
    static MediaItem::Notice playOut(MediaItem& item, int* stalls = nullptr) {
        // 2000 ticks of 0.04 seconds make 80 seconds of play, far more than the one-second clips
        // need. Running out returns NONE.
        for (int i = 0; i < 2000; ++i) {
            if (const auto notice = item.tick(0.04); notice != MediaItem::NONE) return notice;
            // After play(), a rate of zero means that the item has run out of decoded data, so the
            // loop gives the decoder time before the next tick.
            if (item.rate() == 0) {
                if (stalls) ++*stalls;
                item.waitForDecoder(100);
            }
        }
        return MediaItem::NONE;
    }

    std::filesystem::path dir;
};

} // namespace

TEST_F(MediaItemTest, ReadyItemsPlayByTheirTicksToTheEnd) {
    MediaItem item(clip("one.mp4", 1), true, WHITELISTS);
    ASSERT_EQ(settle(item), MediaItem::READY_TO_PLAY);
    EXPECT_NEAR(item.duration(), 1, 0.05);
    // Paused, time stands still.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(item.tick(0.04), MediaItem::NONE);
    EXPECT_EQ(item.currentTime(), 0);
    EXPECT_EQ(item.rate(), 0);
    item.play();
    EXPECT_EQ(playOut(item), MediaItem::PLAYED_TO_END);
    EXPECT_NEAR(item.currentTime(), item.duration(), 1e-9);
    EXPECT_TRUE(item.takeFrameChanged());
    EXPECT_EQ(item.frame().width, 64);
    // The notice comes once.
    EXPECT_EQ(item.tick(0.04), MediaItem::NONE);
}

TEST_F(MediaItemTest, BadSourcesFailAndCutOnesBreakOff) {
    const std::string good = clip("good.mp4", 1);
    std::ifstream in(good, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream((dir / "garbage.mp4").string(), std::ios::binary) << std::string(4096, '\x5a');
    std::ofstream((dir / "empty.mp4").string(), std::ios::binary);
    const struct {
        const char* name;
        std::string path;
    } failing[] = {
        {"garbage", (dir / "garbage.mp4").string()},
        {"empty", (dir / "empty.mp4").string()},
        {"missing", (dir / "missing.mp4").string()},
        {"another container", clip("other.ts", 0.4)},
    };
    // The last case is a sound clip whose container is not on the whitelist, so it must fail like
    // the damaged ones. A failed item also ignores play() and even a tick of a whole second.
    for (const auto& c : failing) {
        MediaItem item(c.path, true, WHITELISTS);
        EXPECT_EQ(settle(item), MediaItem::FAILED) << c.name;
        EXPECT_NE(item.error(), 0) << c.name;
        EXPECT_EQ(item.duration(), 0) << c.name;
        item.play();
        EXPECT_EQ(item.tick(1), MediaItem::NONE) << c.name;
    }

    const std::string cut = (dir / "cut.mp4").string();
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
    MediaItem item(cut, true, WHITELISTS);
    // Whether a file cut to two thirds opens at all depends on where its index lies. If it opens,
    // play must end with a notice before the full second. Otherwise it must have failed.
    if (settle(item) == MediaItem::READY_TO_PLAY) {
        item.play();
        const auto notice = playOut(item);
        EXPECT_NE(notice, MediaItem::NONE);
        EXPECT_LT(item.currentTime(), 1);
    } else {
        EXPECT_EQ(item.status(), MediaItem::FAILED);
    }
}
