/*
 * Runs the avatar downloads against a fake HTTP backend that serves one small JPEG under twelve
 * paths. Ids are queued with their addresses, then a loop plays the part of the frames and keeps
 * calling into the avatars while pictures arrive. The backend's handler counts overlapping
 * requests, and the cache folder shows which pictures were stored.
 */
#include "playfab/Avatars.h"

#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "kestra/io/TempRoots.h"
#include "orbisk/veltra/fakebackend/FakeBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

class AvatarsTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        std::vector<uint32_t> pixels(8 * 8, 0xFF336699u);
        lang::Ptr<io::ByteArrayOutputStream> out(new io::ByteArrayOutputStream);
        img::ImageWriter::write(*out, io::FILEFORMAT_JPG, pixels.data(), 8, 8, SurfaceFormat(SurfaceFormat::A8R8G8B8));
        picture.assign(out->buffer().begin(), out->buffer().end());
        for (int i = 0; i < 12; ++i)
            backend.endpoint("GET", "/p/" + std::to_string(i), nbx::test::FakeBackend::Access::Open,
                             [this](const nbx::test::Seen&) {
                                 // The highest number of requests seen inside the handler is kept
                                 // in most; two overlapping downloads could raise it to 2.
                                 const int inside = ++now;
                                 if (inside > most) most = inside;
                                 --now;
                                 return nbx::test::Reply{200, picture, "image/jpeg"};
                             });
    }

    std::string picture;
    std::atomic<int> now{0}, most{0};
    // Declared last, so it is destroyed first, while the picture and counters its handlers reach
    // through this still exist.
    nbx::test::FakeBackend backend;
};

// The frame's step against the download thread: one download at a time, every id offered each frame.
TEST_F(AvatarsTest, oneDownloadAtATimeWhileTheFramesRead) {
    playfab::Avatars avatars;
    // Ids 3, 7 and 11 get an empty address. They must still count as downloaded, or the loop would
    // never reach 12, yet id3 leaves no file.
    for (int i = 0; i < 12; ++i)
        avatars.queue("id" + std::to_string(i), i % 4 == 3 ? std::string() : backend.base() + "/p/" + std::to_string(i));
    std::vector<std::string> offered;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline turns a stalled download into a failed count below instead of an endless loop.
    while (avatars.downloadedIds().size() < 12 && std::chrono::steady_clock::now() < end) {
        offered.clear();
        avatars.update([&](const std::string& id) { offered.push_back(id); });
        avatars.downloading();
        std::this_thread::yield();
    }
    avatars.update([&](const std::string& id) { offered.push_back(id); });
    EXPECT_EQ(avatars.downloadedIds().size(), 12u);
    EXPECT_EQ(most.load(), 1);
    EXPECT_TRUE(exists(cache + "fbAvatarCache/avatarid0.jpg"));
    EXPECT_FALSE(exists(cache + "fbAvatarCache/avatarid3.jpg"));
    avatars.forget("id0");
    offered.clear();
    avatars.update([&](const std::string& id) { offered.push_back(id); });
    // Forgetting id0 leaves 11 of the 12 ids to offer.
    EXPECT_EQ(offered.size(), 11u);
}

} // namespace
