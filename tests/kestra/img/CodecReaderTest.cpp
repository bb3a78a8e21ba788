/*
 * Encodes small PNG, JPEG and WebP pictures in memory, reads them back through img::ImageReader
 * and compares formats, pixel bytes and exact error texts. The encode functions supply intact
 * files; tests then cut them, alter them or ask for another destination format. Whole reads go
 * through readFirst, expected failures through failureOf, and a reader is built directly where its
 * reported size or format matters too. The expect...Safe helpers take the same files for damaged
 * input. The input name in the expected messages is test.img.
 */
#include "Encoders.h"
#include "ImageTestSupport.h"

#include "io/IOException.h"
#include "lang/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include <zlib.h>

using namespace imgtest;
using F = SurfaceFormat;

namespace {

// The sequence of std::mt19937 is fixed by the C++ standard, so a seed gives the same bytes on
// each run and platform. Only the low 8 bits of each draw are kept.
Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(n);
    for (uint8_t& v : b)
        v = uint8_t(random());
    return b;
}

// Swaps bytes 0 and 2 of each pixel, so R, G, B, A = 1, 2, 3, 4 becomes 3, 2, 1, 4: the word
// 0xAARRGGBB stored low byte first. The length must be a multiple of 4, as the loop reads whole
// pixels.
Bytes rgbaToArgbBytes(const Bytes& rgba) {
    Bytes out(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        out[i] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i];
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

// Collects log records for as long as it lives. The destructor takes it off the listener list, so
// the log is not left with a listener that has gone.
struct LogRecorder : lang::log::Listener {
    LogRecorder() { lang::log::addListener(this); }
    ~LogRecorder() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& r) override { records.push_back(r); }
    std::vector<lang::log::Record> records;
};

} // namespace

TEST(PngReaderTest, ColourTypes) {
    PngPicture rgb;
    rgb.width = 2;
    rgb.rows = {0xFF, 0x00, 0x00, 0x10, 0x20, 0x30};
    img::ImageReader reader(streamOf(encodePng(rgb)), io::FILEFORMAT_PNG);
    EXPECT_EQ(reader.getSurfaceFormat(), F(F::B8G8R8));
    Bytes out;
    reader.readSurface(out, F::A8R8G8B8);
    // A8R8G8B8 lies in memory as B, G, R, A. Pure red becomes 00 00 FF FF, and the alpha that the
    // RGB file lacks is filled with FF.
    EXPECT_EQ(out, (Bytes{0x00, 0x00, 0xFF, 0xFF, 0x30, 0x20, 0x10, 0xFF}));

    PngPicture rgba = rgb;
    rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.rows = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(readFirst(encodePng(rgba), io::FILEFORMAT_PNG, F::A8B8G8R8), rgba.rows);
    // Two pixels take 8 bytes; with a pitch of 12 the last 4 bytes of the row are padding and are
    // expected to be zero.
    EXPECT_EQ(readFirst(encodePng(rgba), io::FILEFORMAT_PNG, F::A8B8G8R8, size_t(12)),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));

    PngPicture grey = rgb;
    grey.colorType = PNG_COLOR_TYPE_GRAY;
    grey.rows = {0x40, 0xC0};
    EXPECT_EQ(readFirst(encodePng(grey), io::FILEFORMAT_PNG, F::A8R8G8B8),
              (Bytes{0x40, 0x40, 0x40, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF}));

    PngPicture greyAlpha = rgb;
    greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha.rows = {0x40, 0x80, 0xC0, 0x10};
    EXPECT_EQ(readFirst(encodePng(greyAlpha), io::FILEFORMAT_PNG, F::A8R8G8B8),
              (Bytes{0x40, 0x40, 0x40, 0x80, 0xC0, 0xC0, 0xC0, 0x10}));

    // Grey samples below 8 bits are not rescaled.
    PngPicture oneBit = rgb;
    oneBit.width = 3;
    oneBit.colorType = PNG_COLOR_TYPE_GRAY;
    oneBit.bitDepth = 1;
    // 0xA0 is 1010 0000 in binary; the three leftmost bits are the pixels 1, 0, 1 and the other
    // five only fill the byte.
    oneBit.rows = {0xA0};
    EXPECT_EQ(readFirst(encodePng(oneBit), io::FILEFORMAT_PNG, F::L8), (Bytes{1, 0, 1}));
}

TEST(PngReaderTest, PalettesAndTransparency) {
    PngPicture indexed;
    indexed.width = 4;
    indexed.colorType = PNG_COLOR_TYPE_PALETTE;
    indexed.bitDepth = 2;
    indexed.palette = {{0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0, 0xFF}, {0x10, 0x20, 0x30}};
    // Fewer alphas than palette entries: entry 0 is transparent, entry 1 half so, and entries 2
    // and 3 come out opaque, as the FF in the last two expected words shows.
    indexed.alphas = {0x00, 0x80};
    indexed.rows = {0x1B}; // indexes 0, 1, 2, 3
    img::ImageReader reader(streamOf(encodePng(indexed)), io::FILEFORMAT_PNG);
    EXPECT_EQ(reader.getSurfaceFormat(), F(F::P8));
    Bytes p8;
    reader.readSurface(p8, F::P8);
    EXPECT_EQ(p8, (Bytes{0, 1, 2, 3}));

    std::vector<uint32_t> argb;
    img::ImageReader again(streamOf(encodePng(indexed)), io::FILEFORMAT_PNG);
    again.readSurface(argb, F::A8R8G8B8);
    EXPECT_EQ(argb, (std::vector<uint32_t>{0x00FF0000, 0x8000FF00, 0xFF0000FF, 0xFF102030}));
}

TEST(PngReaderTest, InterlacedMatchesPlain) {
    PngPicture plain;
    // 13 and 11 are not multiples of 8, so the 8x8 pattern of Adam7 is cut short at the right and
    // bottom edges.
    plain.width = 13;
    plain.height = 11;
    plain.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    plain.rows = randomBytes(13 * 11 * 4, 5);
    PngPicture interlaced = plain;
    // The rows stay in plain order; libpng splits them into passes while writing. Both files
    // therefore hold the same picture.
    interlaced.interlaced = true;
    Bytes a = readFirst(encodePng(plain), io::FILEFORMAT_PNG, F::A8R8G8B8);
    Bytes b = readFirst(encodePng(interlaced), io::FILEFORMAT_PNG, F::A8R8G8B8);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, rgbaToArgbBytes(plain.rows));
}

TEST(PngReaderTest, Errors) {
    PngPicture deep;
    deep.bitDepth = 16;
    // One RGB pixel at 16 bits a channel takes 6 bytes.
    deep.rows = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(failureOf(encodePng(deep), io::FILEFORMAT_PNG),
              "Attempting to load PNG with unsupported larger than 8-bit color depth\nInput: test.img");
    EXPECT_EQ(failureOf({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, io::FILEFORMAT_PNG),
              "png_check_sig failed while loading \"test.img\". File is not png?");
    // These are the right first bytes of a PNG signature, but it needs eight; a file too short for
    // it gives the same message as a wrong one.
    EXPECT_EQ(failureOf({0x89, 'P', 'N'}, io::FILEFORMAT_PNG),
              "png_check_sig failed while loading \"test.img\". File is not png?");

    // A libpng error is logged under "PNG" and ends the read with an exception.
    PngPicture good;
    good.width = 16;
    good.height = 16;
    good.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    good.rows = randomBytes(16 * 16 * 4, 9);
    Bytes file = encodePng(good);
    // Random pixels hardly compress, so image data makes up most of the file and half its length
    // ends inside that data.
    Bytes cut(file.begin(), file.begin() + file.size() / 2);
    LogRecorder log;
    EXPECT_THROW(readFirst(cut, io::FILEFORMAT_PNG, F::A8R8G8B8), io::IOException);
    // Must be an ASSERT: calling back() on an empty vector below would be undefined.
    ASSERT_FALSE(log.records.empty());
    EXPECT_EQ(log.records.back().tag, "PNG");
    EXPECT_EQ(log.records.back().level, lang::log::ERROR);
    EXPECT_NE(log.records.back().message.find("in file test.img"), std::string::npos);
}

TEST(PngReaderTest, BadInput) {
    PngPicture good;
    good.width = 8;
    good.height = 8;
    good.colorType = PNG_COLOR_TYPE_PALETTE;
    good.bitDepth = 4;
    good.palette = {{1, 2, 3}, {4, 5, 6}};
    // Eight rows of eight 4-bit pixels take 4 bytes each, 32 in all. The mask 0x11 then leaves
    // each nibble 0 or 1, the only indexes the two-entry palette has.
    good.rows = randomBytes(32, 3);
    for (uint8_t& b : good.rows)
        b &= 0x11;
    Bytes file = encodePng(good);
    // The untouched file has to read without an error first, or failures of its shortened copies
    // would prove nothing.
    EXPECT_EQ(failureOf(file, io::FILEFORMAT_PNG), "");
    // The end of the file (IEND) is never read, so only prefixes that cut into the pixel data must fail.
    expectTruncationsSafe(file, io::FILEFORMAT_PNG, file.size() - 12);
    expectCorruptionsSafe(file, io::FILEFORMAT_PNG);
}

TEST(JpegReaderTest, ColourAndGrey) {
    Bytes rgb;
    for (int i = 0; i < 16 * 16; ++i)
        append(rgb, {200, 100, 50});
    // A progressive file spreads the picture over several scans, yet must give the same result as
    // a baseline one.
    for (bool progressive : {false, true}) {
        img::ImageReader reader(streamOf(encodeJpeg(16, 16, JCS_RGB, 3, rgb, progressive)),
                                io::FILEFORMAT_JPG);
        EXPECT_EQ(reader.getSurfaceFormat(), F(F::B8G8R8));
        EXPECT_EQ(reader.getWidth(), 16u);
        Bytes out;
        reader.readSurface(out, F::A8R8G8B8);
        ASSERT_EQ(out.size(), 16u * 16 * 4);
        for (size_t i = 0; i < out.size(); i += 4) {
            // JPEG is lossy, so colours are compared within 4 levels, in the order B, G, R. Alpha
            // is not in the file and must be exactly FF.
            ASSERT_NEAR(out[i], 50, 4);
            ASSERT_NEAR(out[i + 1], 100, 4);
            ASSERT_NEAR(out[i + 2], 200, 4);
            ASSERT_EQ(out[i + 3], 0xFF);
        }
    }

    Bytes grey(8 * 8, 0x80);
    img::ImageReader reader(streamOf(encodeJpeg(8, 8, JCS_GRAYSCALE, 1, grey)), io::FILEFORMAT_JPG);
    EXPECT_EQ(reader.getSurfaceFormat(), F(F::L8));
    Bytes out;
    reader.readSurface(out, F::L8);
    for (uint8_t v : out)
        ASSERT_NEAR(v, 0x80, 2);
    // The picture is delivered once.
    try {
        reader.readSurface(out, F::L8);
        // Reached only if the second read does not throw. The catch block is then skipped, so the
        // failure has to be recorded here.
        ADD_FAILURE() << "second read";
    } catch (const io::IOException& e) {
        EXPECT_STREQ(e.what(), "Error while reading JPEG.");
    }
}

TEST(JpegReaderTest, ErrorsAndTruncation) {
    EXPECT_EQ(failureOf({}, io::FILEFORMAT_JPG), "Error while reading JPEG.");
    // A start-of-image marker and an APP0 segment whose length of 2 counts just the length field
    // itself; the file ends before any frame header.
    EXPECT_EQ(failureOf({0xFF, 0xD8, 0xFF, 0xE0, 0, 2}, io::FILEFORMAT_JPG), "Error while reading JPEG.");
    Bytes cmyk(8 * 8 * 4, 0x40);
    EXPECT_EQ(failureOf(encodeJpeg(8, 8, JCS_CMYK, 4, cmyk), io::FILEFORMAT_JPG),
              "Unsupported JPEG format 'JCS_CMYK' in input 'test.img'!");

    // A file cut in the middle of its data still decodes: libjpeg fills the rest.
    Bytes file = encodeJpeg(32, 32, JCS_RGB, 3, randomBytes(32 * 32 * 3, 4));
    Bytes cut(file.begin(), file.begin() + file.size() * 2 / 3);
    EXPECT_EQ(readFirst(cut, io::FILEFORMAT_JPG, F::A8R8G8B8).size(), 32u * 32 * 4);

    // The limit is low, where the PNG test uses nearly the whole file size, because a JPEG cut in
    // its scan data still decodes, as the read above shows.
    expectTruncationsSafe(file, io::FILEFORMAT_JPG, 100, 7);
    expectCorruptionsSafe(file, io::FILEFORMAT_JPG);
}

TEST(WebpReaderTest, DirectAndConvertedOutput) {
    Bytes rgba = randomBytes(7 * 5 * 4, 11);
    // Lossless WebP encoding may rewrite the colour under alpha 0, which would break the byte
    // comparison. Setting the low bit makes each alpha at least 1.
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] |= 1; // no fully transparent pixel to clean up
    Bytes file = encodeWebp(7, 5, rgba, true);
    img::ImageReader reader(streamOf(file), io::FILEFORMAT_WEBP);
    EXPECT_EQ(reader.getSurfaceFormat(), F(F::A8B8G8R8));
    EXPECT_EQ(reader.getWidth(), 7u);
    EXPECT_EQ(reader.getHeight(), 5u);
    EXPECT_EQ(readFirst(file, io::FILEFORMAT_WEBP, F::A8B8G8R8), rgba);
    EXPECT_EQ(readFirst(file, io::FILEFORMAT_WEBP, F::A8R8G8B8), rgbaToArgbBytes(rgba));

    // Every destination gives what the converter makes of the decoded pixels.
    for (F format : {F(F::R5G6B5), F(F::A4B4G4R4), F(F::R8G8B8), F(F::B8G8R8), F(F::L8)}) {
        Bytes expected(format.getImageSize(7, 5));
        // The source pitch of 28 is 7 pixels of 4 bytes; the destination rows are packed, one row
        // of 7 pixels in the target format.
        format.copyRect(expected.data(), format.getImageSize(7, 1), F(), nullptr, F::A8B8G8R8, rgba.data(),
                        28, F(), nullptr, 7, 5);
        EXPECT_EQ(readFirst(file, io::FILEFORMAT_WEBP, format), expected) << format.toString();
    }

    // 36 bytes are 3x3 RGBA pixels; the encoder drops their alpha, and the reader then reports a
    // format without alpha.
    Bytes opaque = encodeWebp(3, 3, Bytes(36, 0x7F), false);
    img::ImageReader rgbReader(streamOf(opaque), io::FILEFORMAT_WEBP);
    EXPECT_EQ(rgbReader.getSurfaceFormat(), F(F::B8G8R8));
}

TEST(WebpReaderTest, BadInput) {
    Bytes file = encodeWebp(16, 16, randomBytes(16 * 16 * 4, 12), true);
    // Twenty bytes hold the 12-byte RIFF header and the 8-byte chunk header, so nothing of the
    // bitstream is left to open.
    EXPECT_EQ(failureOf(Bytes(file.begin(), file.begin() + 20), io::FILEFORMAT_WEBP),
              "Loading WebP image failed");
    EXPECT_EQ(failureOf({}, io::FILEFORMAT_WEBP), "Loading WebP image failed");
    // With only the last ten bytes gone the headers are whole: the file opens and fails later,
    // while its pixels are decoded, with another message.
    Bytes cut(file.begin(), file.end() - 10);
    EXPECT_NE(failureOf(cut, io::FILEFORMAT_WEBP).find("WebP decoding failed"), std::string::npos);
    expectTruncationsSafe(file, io::FILEFORMAT_WEBP, file.size(), 5);
    expectCorruptionsSafe(file, io::FILEFORMAT_WEBP);
}

TEST(CodecReaderTest, OversizedPicturesAreRefused) {
    PngPicture wide;
    wide.width = 20000;
    wide.rows.assign(20000 * 3, 0);
    EXPECT_EQ(failureOf(encodePng(wide), io::FILEFORMAT_PNG),
              "Image test.img is too large (20000x1, limit 16384)");
    EXPECT_EQ(failureOf(encodeJpeg(20000, 1, JCS_GRAYSCALE, 1, Bytes(20000, 0)), io::FILEFORMAT_JPG),
              "Image test.img is too large (20000x1, limit 16384)");
    // From here on the limit is 8, as the expected text shows, so the two checks against 16384
    // have to stand above this line.
    DimensionLimit limit(8);
    EXPECT_EQ(failureOf(encodeWebp(9, 1, Bytes(36, 1), false), io::FILEFORMAT_WEBP),
              "Image test.img is too large (9x1, limit 8)");
}

TEST(CodecReaderTest, HeaderFieldMutationsAreSafe) {
    // PNG: the IHDR fields (size, bit depth, colour type, interlacing) with their CRC made good again.
    PngPicture indexed;
    indexed.width = 5;
    indexed.height = 3;
    indexed.colorType = PNG_COLOR_TYPE_PALETTE;
    indexed.palette = {{1, 2, 3}, {4, 5, 6}};
    indexed.alphas = {0x80};
    indexed.rows.assign(15, 1);
    PngPicture rgba;
    rgba.width = 4;
    rgba.height = 4;
    rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.interlaced = true;
    rgba.rows = randomBytes(4 * 4 * 4, 21);
    // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, after the
    // signature (8) and the length (4). It is stored high byte first at 29 to 32. Without the
    // repair a changed field would be stopped by the CRC check and its own handling never reached.
    const auto fixHeaderCrc = [](Bytes& png) {
        const uint32_t crc = uint32_t(::crc32(::crc32(0, nullptr, 0), png.data() + 12, 17));
        for (int i = 0; i < 4; ++i)
            png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    };
    for (const PngPicture& picture : {indexed, rgba}) {
        const Bytes file = encodePng(picture);
        // Repairing an untouched header must change nothing. This proves the offsets and byte
        // order used above before the mutations rely on them.
        Bytes same = file;
        fixHeaderCrc(same);
        ASSERT_EQ(same, file);
        // 33 bytes are the signature and the whole IHDR chunk: 8 + 4 + 4 + 13 + 4.
        expectHeaderMutationsSafe(file, io::FILEFORMAT_PNG, 33, fixHeaderCrc);
    }

    // JPEG: markers, tables and the frame header; WebP: the RIFF and bitstream headers.
    expectHeaderMutationsSafe(encodeJpeg(9, 5, JCS_RGB, 3, randomBytes(9 * 5 * 3, 22)), io::FILEFORMAT_JPG,
                              220);
    expectHeaderMutationsSafe(encodeJpeg(6, 6, JCS_GRAYSCALE, 1, randomBytes(36, 23), true),
                              io::FILEFORMAT_JPG, 160);
    expectHeaderMutationsSafe(encodeWebp(9, 5, randomBytes(9 * 5 * 4, 24), true), io::FILEFORMAT_WEBP, 40);
    expectHeaderMutationsSafe(encodeWebp(6, 2, randomBytes(6 * 2 * 4, 25), false), io::FILEFORMAT_WEBP, 40);
}
