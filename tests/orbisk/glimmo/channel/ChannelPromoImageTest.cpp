/*
 * Checks the path from an image's bytes to a button's background. Small pictures are encoded in
 * memory, then handed straight to decodePromoImage, or served by a local TestServer to
 * fetchPromoImage and to ChannelPromoImage. The first two answer at once with pixels or an error
 * text. ChannelPromoImage reports later through its delegate, so that test has to keep running
 * frames until the reports are in. The side limit is state shared by the whole process, and a test
 * that changes it has to put it back.
 */
#include "CoreTestSupport.h"

#include "glimmo/channel/ChannelPromoImage.h"

#include "img/ImageWriter.h"
#include "img/SurfaceFormat.h"
#include "io/ByteArrayOutputStream.h"
#include "kestra/net/TestServer.h"
#include "veltra/ui/Button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace glimmotv {
namespace {

// A width x height image of one colour in the given format.
std::vector<uint8_t> encoded(io::FileFormat format, unsigned width, unsigned height) {
    // Four bytes per pixel in the order red, green, blue, alpha, which is also the order the
    // decoded pixels are compared in.
    const std::vector<uint8_t> rgba = {200, 20, 40, 255};
    std::vector<uint8_t> pixels;
    for (unsigned i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    io::ByteArrayOutputStream out;
    img::ImageWriter::write(out, format, pixels.data(), width, height, SurfaceFormat::A8B8G8R8);
    return out.buffer();
}

TEST(ChannelPromoImageTest, ImagesDecodeToTheirPixels) {
    for (const io::FileFormat format : {io::FILEFORMAT_PNG, io::FILEFORMAT_WEBP}) {
        SCOPED_TRACE(io::getFileFormatName(format));
        PromoImagePixels image;
        std::string error;
        ASSERT_TRUE(decodePromoImage(encoded(format, 3, 2), image, error)) << error;
        EXPECT_EQ(image.width, 3u);
        EXPECT_EQ(image.height, 2u);
        // 3 x 2 pixels of 4 bytes each make 24 bytes, with no padding at the row ends.
        ASSERT_EQ(image.rgba.size(), 24u);
        // WebP is written lossy: a shade off is the same colour.
        const uint8_t expected[] = {200, 20, 40, 255};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(image.rgba[static_cast<size_t>(i)], expected[i], 3) << i;
    }
}

TEST(ChannelPromoImageTest, BadAnswersAreRefusedWithAReason) {
    const std::vector<uint8_t> png = encoded(io::FILEFORMAT_PNG, 16, 16);
    // The first 40 bytes hold the 8-byte signature and the 25-byte header chunk, and the last 12
    // are the closing chunk. Both stay whole, so the picture still announces 16 x 16 and only what
    // lies between is spoilt.
    std::vector<uint8_t> corrupt = png;
    for (size_t i = 40; i < corrupt.size() - 12; ++i)
        corrupt[i] ^= 0x5a;
    // A header claiming 10000 x 5000 pixels.
    std::vector<uint8_t> huge = png;
    // Width and height are big-endian and start at byte 16, after the signature (8), the chunk
    // length (4) and the chunk type (4). 0x2710 is 10000 and 0x1388 is 5000.
    huge[16] = 0, huge[17] = 0, huge[18] = 0x27, huge[19] = 0x10;
    huge[20] = 0, huge[21] = 0, huge[22] = 0x13, huge[23] = 0x88;
    // The cases run from no bytes at all to a well-formed picture that is one pixel wider than the
    // limit of 4096.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"text", std::vector<uint8_t>{'<', 'h', 't', 'm', 'l', '>'}},
        {"signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"truncated", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
        {"corrupt", corrupt},
        {"50 megapixels", huge},
        {"4097 wide", encoded(io::FILEFORMAT_PNG, 4097, 1)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        PromoImagePixels image;
        std::string error;
        EXPECT_FALSE(decodePromoImage(bytes, image, error));
        EXPECT_FALSE(error.empty());
        // A refusal must leave no half-decoded pixels behind for a caller to draw.
        EXPECT_TRUE(image.rgba.empty());
    }
}

TEST(ChannelPromoImageTest, TheSizeLimitIsASetting) {
    const std::vector<uint8_t> png = encoded(io::FILEFORMAT_PNG, 4097, 1);
    PromoImagePixels image;
    std::string error;
    EXPECT_FALSE(decodePromoImage(png, image, error));
    EXPECT_NE(error.find("beyond 4096"), std::string::npos) << error;
    // The new limit holds for later decodes in the process. The checks up to the reset are
    // EXPECTs, which carry on after a failure, so 4096 is restored even when one of them fails.
    setMaxPromoImageSide(8192);
    EXPECT_TRUE(decodePromoImage(png, image, error)) << error;
    setMaxPromoImageSide(4096);
    EXPECT_EQ(image.width, 4097u);
}

TEST(ChannelPromoImageTest, DownloadsGiveTheImageOrTheReason) {
    const std::vector<uint8_t> png = encoded(io::FILEFORMAT_PNG, 4, 4);
    // Declared after the picture, so it is destroyed before the bytes its handlers refer to.
    net::test::TestServer backend;
    backend.server().Get("/image.png", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    backend.server().Get("/page.png", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html></html>", "text/html");
    });
    // 30 bytes end inside the header chunk, which would be complete at byte 33.
    backend.server().Get("/cut.png", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(png.begin(), png.begin() + 30), "image/png");
    });
    backend.start();

    PromoImagePixels image;
    std::string error;
    ASSERT_TRUE(fetchPromoImage(backend.url("/image.png"), image, error)) << error;
    EXPECT_EQ(image.width, 4u);
    // The image still holds the 4 x 4 picture from the download above, so the empty pixels below
    // show that a failure clears an earlier result. No handler is set for /missing.png, so the
    // server answers it with 404.
    for (const char* path : {"/missing.png", "/page.png", "/cut.png"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(fetchPromoImage(backend.url(path), image, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(image.rgba.empty());
    }
    EXPECT_FALSE(fetchPromoImage("not an address", image, error));
}

// Notes what it is told and on which thread.
struct ImageReports : ChannelPromoImageDelegate {
    void promoImageDidLoaded(const std::string& name) override { note("loaded " + name); }
    void promoImageDidFail(const std::string& name, const std::string&) override { note("failed " + name); }
    void note(const std::string& report) {
        // There is no lock here: the list relies on the reports arriving on the thread that also
        // reads it.
        reports.push_back(report);
        // One report from another thread turns this false for good.
        onMainThread = onMainThread && std::this_thread::get_id() == main;
    }
    std::vector<std::string> reports;
    // Taken when the object is built, so it has to be built on the test's own thread.
    std::thread::id main = std::this_thread::get_id();
    bool onMainThread = true;
};

TEST(ChannelPromoImageTest, DownloadsEndOnTheMainThreadWithTheImageOnItsButtonOrAFailure) {
    const std::vector<uint8_t> png = encoded(io::FILEFORMAT_PNG, 4, 2);
    net::test::TestServer backend;
    backend.server().Get("/image.png", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    backend.server().Get("/slow.png", [&](const httplib::Request&, httplib::Response& response) {
        // Holds the answer back until the test sets released, well after the 100 given to the slow
        // image has run out.
        backend.stallUntilReleased();
        response.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    backend.start();
    ImageReports delegate;
    auto button = std::make_shared<nbx::ui::Button>();
    auto other = std::make_shared<nbx::ui::Button>();
    ChannelPromoImage image(backend.url("/image.png"), "a", button, &delegate);
    // Beyond its time-out, a slow answer is a failure.
    ChannelPromoImage slow(backend.url("/slow.png"), "b", other, &delegate, 100);
    ChannelPromoImage missing(backend.url("/missing.png"), "c", other, &delegate);
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame();
        return delegate.reports.size() == 3;
    }));
    // Lets the handler that is still waiting finish, now that the time-out has been reported.
    backend.released = true;
    // The three downloads may end in any order, so the reports are sorted before they are
    // compared.
    std::sort(delegate.reports.begin(), delegate.reports.end());
    EXPECT_EQ(delegate.reports, (std::vector<std::string>{"failed b", "failed c", "loaded a"}));
    EXPECT_TRUE(delegate.onMainThread);
    ASSERT_NE(button->backgroundImage().bitmap, nullptr);
    EXPECT_EQ(button->backgroundImage().bitmap->width, 4u);
    // Both failing downloads were given this button, and neither may leave anything on it.
    EXPECT_TRUE(other->backgroundImage().empty());
}

} // namespace
} // namespace glimmotv
