/*
 * Pushes small known images through the writer, to real files or in-memory streams, and reads the
 * results back to compare pixels, surface formats and failures. Source images are first encoded as
 * PNG and decoded again, so most checks rest on the reader as well as the writer. Tests that save
 * to disk work in a directory which the fixture creates before each test and deletes afterwards.
 * The failure tests also check what is left behind: no file, no bytes in the stream, or a single
 * log record.
 */
#include "Encoders.h"
#include "ImageTestSupport.h"

#include "img/Image.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "io/FileInputStream.h"
#include "io/IOException.h"
#include "lang/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <unistd.h>

using namespace imgtest;
using F = SurfaceFormat;

namespace {

class ImageWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs in parallel processes, and different tests, from
        // deleting each other's files.
        m_dir = std::filesystem::temp_directory_path() /
                ("kestra-img-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // Opens the file anew on each call and hands the image only the stream, with no format stated.
    static lang::Ptr<img::Image> load(const std::string& file) {
        return lang::Ptr<img::Image>(
            new img::Image(lang::Ptr<io::InputStream>(new io::FileInputStream(file))));
    }

    std::filesystem::path m_dir;
};

// An image of known pixels, made through a lossless PNG.
lang::Ptr<img::Image> imageOf(unsigned width, unsigned height, const Bytes& rgba) {
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    // Rows are packed top to bottom at 4 bytes per pixel in R, G, B, A order, so rgba must hold
    // width * height * 4 bytes.
    picture.rows = rgba;
    return lang::Ptr<img::Image>(new img::Image(streamOf(encodePng(picture), "picture")));
}

// Red follows x and green follows y, so swapped channels or axes show up. Neither reaches 255: x =
// 7 of 8 gives 223. Alpha starts at 0x40 and would wrap to 0 once x + y reaches 192.
Bytes gradient(unsigned width, unsigned height) {
    Bytes rgba;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            append(rgba, {uint8_t(x * 255 / width), uint8_t(y * 255 / height), 0x80, uint8_t(0x40 + x + y)});
    return rgba;
}

// Accepts a limited number of bytes, then writes nothing more.
class ShortStream : public io::OutputStream {
public:
    explicit ShortStream(size_t room) : m_room(room) {}
    // Running out of room is reported only by the returned count, never by an exception. With room
    // for 100, two writes of 64 return 64 and 36, and later ones return 0.
    size_t write(const void*, size_t count) override {
        size_t n = std::min(count, m_room);
        m_room -= n;
        written += n;
        return n;
    }
    std::string toString() override { return "short"; }
    size_t written = 0;

private:
    size_t m_room;
};

} // namespace

TEST_F(ImageWriterTest, PngRoundTripKeepsPixels) {
    lang::Ptr<img::Image> image = imageOf(9, 7, gradient(9, 7));
    ASSERT_EQ(image->getWidth(), 9u);
    image->save(path("copy.png"));
    lang::Ptr<img::Image> again = load(path("copy.png"));
    EXPECT_EQ(again->getWidth(), 9u);
    EXPECT_EQ(again->getHeight(), 7u);
    // Both sides have passed through the reader, so a channel swap made in both loads would cancel
    // out; the fixed value below rules that out.
    EXPECT_EQ(again->getPixels(), image->getPixels());
    EXPECT_EQ(image->getPixels()[1], 0x411C0080u); // x = 1: red 28, alpha 0x41
}

TEST_F(ImageWriterTest, JpegAndWebpRoundTrips) {
    // A single flat colour keeps lossy compression errors small enough for the tolerance of 6 used
    // below.
    Bytes flat;
    for (int i = 0; i < 16 * 16; ++i)
        append(flat, {200, 100, 50, 255});
    lang::Ptr<img::Image> image = imageOf(16, 16, flat);
    // The upper-case name checks that the extension is matched regardless of case.
    for (const char* name : {"photo.JPEG", "photo.jpg", "photo.webp"}) {
        image->save(path(name));
        io::FileInputStream in(path(name));
        EXPECT_EQ(io::detectFileFormat(in), std::string(name).find("webp") != std::string::npos
                                                ? io::FILEFORMAT_WEBP
                                                : io::FILEFORMAT_JPG);
        lang::Ptr<img::Image> again = load(path(name));
        // Checked first because the loop below would pass without testing anything if there were
        // no pixels.
        ASSERT_EQ(again->getPixels().size(), 256u) << name;
        for (uint32_t p : again->getPixels()) {
            ASSERT_NEAR(int(p >> 16 & 0xFF), 200, 6) << name;
            ASSERT_NEAR(int(p >> 8 & 0xFF), 100, 6) << name;
            ASSERT_NEAR(int(p & 0xFF), 50, 6) << name;
            ASSERT_EQ(p >> 24, 0xFFu) << name;
        }
    }
}

TEST_F(ImageWriterTest, UnsupportedExtensionLeavesNoFile) {
    lang::Ptr<img::Image> image = imageOf(1, 1, {1, 2, 3, 4});
    try {
        image->save(path("picture.bmp"));
        ADD_FAILURE() << "saved a BMP";
    } catch (const io::IOException& e) {
        EXPECT_STREQ(e.what(), "Unsupported ImageWriter file format BMP");
    }
    EXPECT_FALSE(std::filesystem::exists(path("picture.bmp")));

    io::ByteArrayOutputStream out;
    // The null pixels are acceptable only because the format has to be refused before any pixel is
    // read.
    EXPECT_THROW(img::ImageWriter::write(out, io::FILEFORMAT_TGA, nullptr, 1, 1, F::A8R8G8B8),
                 io::IOException);
    EXPECT_TRUE(out.buffer().empty());
}

TEST_F(ImageWriterTest, SourceFormatsAndRaw) {
    // R5G6B5 rows of 2-byte pixels become an RGB PNG.
    const uint16_t rgb565[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    io::ByteArrayOutputStream png;
    img::ImageWriter::write(png, io::FILEFORMAT_PNG, rgb565, 2, 2, F::R5G6B5);
    img::ImageReader reader(streamOf(png.buffer()), io::FILEFORMAT_PNG);
    EXPECT_EQ(reader.getSurfaceFormat(), F(F::B8G8R8));
    std::vector<uint32_t> argb;
    reader.readSurface(argb, F::A8R8G8B8);
    // Full 5-bit and 6-bit channels must widen to 255, not 248 or 252, and the missing alpha reads
    // as opaque.
    EXPECT_EQ(argb, (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));

    const Bytes abgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    io::ByteArrayOutputStream raw;
    img::ImageWriter::write(raw, io::FILEFORMAT_RAW, abgr.data(), 3, 1, F::A8B8G8R8);
    // Raw output is the pixel bytes alone, with no header and no reordering.
    EXPECT_EQ(raw.buffer(), abgr);

    // WebP straight from "A8B8G8R8", alpha kept at alpha quality 100.
    Bytes rgba = gradient(8, 8);
    io::ByteArrayOutputStream webp;
    img::ImageWriter::writeWebP(webp, rgba.data(), 8, 8, F::A8B8G8R8, true, 100);
    // Byte equality needs lossless coding. Alpha here runs from 0x40 to 0x4E, so there are no
    // fully transparent pixels, whose hidden colours a WebP encoder may change.
    EXPECT_EQ(readFirst(webp.buffer(), io::FILEFORMAT_WEBP, F::A8B8G8R8), rgba);

    const uint8_t grey[4] = {};
    io::ByteArrayOutputStream none;
    // Handlers are tried in order, so IOException must be listed before lang::Exception for the
    // test to tell them apart.
    try {
        img::ImageWriter::write(none, io::FILEFORMAT_WEBP, grey, 2, 2, F::L8);
        ADD_FAILURE() << "wrote L8 as WebP";
    } catch (const io::IOException&) {
        ADD_FAILURE() << "wrong exception type";
    } catch (const lang::Exception& e) {
        EXPECT_STREQ(e.what(), "WebP does not support surface format L8");
    }
    EXPECT_TRUE(none.buffer().empty());
}

TEST_F(ImageWriterTest, PalettedPngExpandsToArgb) {
    PngPicture indexed;
    indexed.width = 2;
    indexed.colorType = PNG_COLOR_TYPE_PALETTE;
    indexed.palette = {{0x10, 0x20, 0x30}, {0xFF, 0x00, 0x00}};
    // Covers palette entry 0 only; PNG treats entries without a listed alpha as opaque, hence 0xFF
    // for the red one.
    indexed.alphas = {0x80};
    indexed.rows = {1, 0};
    img::Image image(streamOf(encodePng(indexed)));
    EXPECT_EQ(image.getPixels(), (std::vector<uint32_t>{0xFFFF0000, 0x80102030}));
}

TEST_F(ImageWriterTest, FailedWritesThrowOrLog) {
    Bytes rgba = gradient(64, 64);
    for (io::FileFormat format :
         {io::FILEFORMAT_PNG, io::FILEFORMAT_JPG, io::FILEFORMAT_RAW, io::FILEFORMAT_WEBP}) {
        // A fresh stream for each format, since the room is used up by the first attempt. Raw
        // output alone would need 16384 bytes.
        ShortStream out(100);
        EXPECT_THROW(img::ImageWriter::write(out, format, rgba.data(), 64, 64, F::A8B8G8R8), io::IOException)
            << io::getFileFormatName(format);
    }

    // An encoder failure is logged and writes nothing.
    struct Recorder : lang::log::Listener {
        void onLog(const lang::log::Record& r) override { records.push_back(r); }
        std::vector<lang::log::Record> records;
    } recorder;
    lang::log::addListener(&recorder);
    io::ByteArrayOutputStream out;
    img::ImageWriter::writeWebP(out, rgba.data(), 0, 0, F::A8B8G8R8, false, 100);
    // Removed before the assertions, because a failing ASSERT returns at once and would leave the
    // log holding a pointer to a dead local.
    lang::log::removeListener(&recorder);
    EXPECT_TRUE(out.buffer().empty());
    ASSERT_EQ(recorder.records.size(), 1u);
    EXPECT_EQ(recorder.records[0].level, lang::log::ERROR);
    EXPECT_EQ(recorder.records[0].tag, "");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the error number open.
    EXPECT_EQ(recorder.records[0].message.rfind("Failed to encode WebP. Error code: ", 0), 0u);
}
