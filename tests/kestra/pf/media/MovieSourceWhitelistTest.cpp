/*
 * Checks that a MovieSource loads a clip only when its container and its protocol are both
 * allowed. Two short silent clips are written, then each case opens one address with its own pair
 * of lists and waits in settle for the outcome.
 */
#include "MovieClips.h"
#include "pf/libav/MovieSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace pf::test {
namespace {

using libav::MovieSource;

// Waits for the load to settle: playable, or failed.
MovieSource::Status settle(MovieSource& source) {
    uint64_t seen = 0;
    // The number of rounds is limited, so a load that never settles cannot hang the test.
    for (int i = 0; i < 200; ++i) {
        const auto status = source.getStatus();
        if (status.loadState != MovieSource::LOADING || status.error != 0) return status;
        seen = source.waitForChange(seen, 100);
    }
    return source.getStatus();
}

TEST(MovieSourceWhitelistTest, SourcesOutsideTheListsFailBeforeDecoding) {
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / std::string("whitelist-").append(std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string mp4 = (dir / "clip.mp4").string();
    const std::string ts = (dir / "clip.ts").string();
    writeColourBarClip(mp4, 64, 48, 0.4, 25, false);
    writeColourBarClip(ts, 64, 48, 0.4, 25, false);
    // Protocols come first, container formats second. A plain path needs "file" among the
    // protocols.
    const MovieSource::Whitelists ads{"http,https,tcp,tls,file", "mov,mp4,m4a,3gp,3g2,mj2"};

    const struct {
        const char* name;
        std::string url;
        MovieSource::Whitelists lists;
        bool plays;
    } cases[] = {
        {"an mp4 file within both lists", mp4, ads, true},
        {"no lists allow everything", ts, {}, true},
        {"a container outside the format list", ts, ads, false},
        {"a protocol outside the protocol list", mp4, {"http,https", ""}, false},
        {"ftp", "ftp://127.0.0.1:1/clip.mp4", ads, false},
    };
    for (const auto& c : cases) {
        // Comparing at position 0 tests for a prefix, so the second argument is false for the ftp
        // address alone.
        MovieSource source(c.url, c.url.rfind("ftp:", 0) != 0, 0, nullptr, c.lists);
        const auto status = settle(source);
        EXPECT_EQ(status.loadState != MovieSource::FAILED && status.error == 0, c.plays) << c.name;
        if (!c.plays) {
            // A refused source must not have buffered any of the film.
            EXPECT_EQ(status.bufferedUntil, 0) << c.name;
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace pf::test
