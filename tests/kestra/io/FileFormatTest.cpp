/*
 * Checks how a file's format is recognised, by the extension of its name, by bytes at its head or
 * tail, and by the name again when no signature fits. Content and name are chosen independently
 * through a memory stream with a settable name, so a test can make them disagree. The last test
 * drives the signature table directly, with made-up entries at its limits.
 */
#include "io/FileFormat.h"
#include "io/ByteArrayInputStream.h"
#include "io/FileSignatureTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A memory stream with a file name, as a file stream has.
class NamedStream : public io::ByteArrayInputStream {
public:
    NamedStream(const std::string& bytes, std::string name)
        : io::ByteArrayInputStream(bytes.data(), bytes.size()), m_name(std::move(name)) {}
    std::string toString() override { return m_name; }

private:
    std::string m_name;
};

io::FileFormat detect(const std::string& bytes, const std::string& name) {
    NamedStream s(bytes, name);
    return io::detectFileFormat(s);
}

// Fills up with 'z' to the given size. A head longer than the size would be cut.
std::string padded(std::string head, size_t size) {
    head.resize(size, 'z');
    return head;
}

} // namespace

// Only the part after the last dot counts, regardless of case, and a dot in a folder name, as in
// "a.b/file", does not start an extension.
TEST(FileFormat, ByName) {
    const std::pair<const char*, io::FileFormat> cases[] = {
        {"textures/ship.JpEg", io::FILEFORMAT_JPG},
        {"archive.tar.gz", io::FILEFORMAT_UNKNOWN},
        {"noextension", io::FILEFORMAT_UNKNOWN},
        {"a.b/file", io::FILEFORMAT_UNKNOWN},
        {"ends.", io::FILEFORMAT_UNKNOWN},
        {"x.unknown", io::FILEFORMAT_UNKNOWN},
        {"x.tiff", io::FILEFORMAT_TIF},
        {"pack.7z", io::FILEFORMAT_7Z},
        {"s.ogg", io::FILEFORMAT_OGG},
        {"x.webp", io::FILEFORMAT_WEBP},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(io::getFileFormat(name), format) << name;
    EXPECT_STREQ(io::getFileFormatName(io::FILEFORMAT_UNKNOWN), "UNKNOWN");
    EXPECT_STREQ(io::getFileFormatName(io::FILEFORMAT_JPG), "JPG");
    EXPECT_STREQ(io::getFileFormatName(io::FILEFORMAT_7Z), "7Z");
}

TEST(FileFormat, BySignature) {
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    // The footer is 8 + 16 + 2 = 26 bytes. The last piece needs its explicit length, or the
    // closing zero byte would be lost and the signature would no longer end the file.
    const std::string tgaFooter = std::string(8, '\0') + "TRUEVISION-XFILE" + std::string(".\0", 2);
    // The name used with these contents has an extension that decides nothing. One row has both a
    // BM head and the TGA footer and expects BMP, so the order in which signatures are tried
    // matters.
    const std::pair<std::string, io::FileFormat> cases[] = {
        {padded(png, 200), io::FILEFORMAT_PNG},
        {padded(std::string("RIFF\x10\x20\x30\x40WAVEfmt ", 16), 100), io::FILEFORMAT_WAV},
        {padded(std::string("RIFF\xff\xff\x00\x01WEBPVP8 ", 16), 100), io::FILEFORMAT_WEBP},
        {padded("ID3\x03", 100), io::FILEFORMAT_MP3},
        {padded("\xFF\xFB\x90", 100), io::FILEFORMAT_MP3},
        {padded("\xFF\xD8\xFF\xE0", 100), io::FILEFORMAT_JPG},
        {padded(std::string(44, '\0') + "PVR!", 100), io::FILEFORMAT_PVR},
        {padded(std::string("PVR\x03", 4), 100), io::FILEFORMAT_PVR},
        {padded(std::string(3, '\0'), 100) + tgaFooter, io::FILEFORMAT_TGA},
        {padded("BM", 100) + tgaFooter, io::FILEFORMAT_BMP},
        {padded(std::string("7z\xBC\xAF\x27\x1C", 6), 100), io::FILEFORMAT_7Z},
        {padded(std::string("OggS\0\x02\0\0", 8), 100), io::FILEFORMAT_OGG},
        {padded("PK\x03\x04", 100), io::FILEFORMAT_ZIP},
        {"GIF89a1234", io::FILEFORMAT_GIF},
        {"", io::FILEFORMAT_UNKNOWN},
    };
    for (const auto& [content, format] : cases)
        EXPECT_EQ(detect(content, "picture.dat"), format) << io::getFileFormatName(format);
}

// RIFF alone identifies nothing: with AVI as its inner type no signature fits, so the extension
// decides, giving WAV for .wav and UNKNOWN for .avi.
TEST(FileFormat, FallsBackOnTheName) {
    EXPECT_EQ(detect(padded("no signature", 100), "sound.ogg"), io::FILEFORMAT_OGG);
    EXPECT_EQ(detect(padded(std::string("RIFF\0\0\0\0AVI LIST", 16), 100), "clip.wav"), io::FILEFORMAT_WAV);
    EXPECT_EQ(detect(padded(std::string("RIFF\0\0\0\0AVI LIST", 16), 100), "clip.avi"),
              io::FILEFORMAT_UNKNOWN);
    EXPECT_EQ(detect("x", "short.png"), io::FILEFORMAT_PNG);
}

// Signatures are matched from the current position, not from the start of the stream. The PNG
// bytes are found at offset 2, while skipping one byte of a GIF hides its signature. In both cases
// the position must be put back.
TEST(FileFormat, KeepsThePosition) {
    const std::string bytes = "xx" + padded(std::string("\x89PNG\r\n\x1a\n", 8), 100);
    NamedStream s(bytes, "a.dat");
    s.skip(2);
    EXPECT_EQ(io::detectFileFormat(s), io::FILEFORMAT_PNG);
    EXPECT_EQ(s.tell(), 2);
    NamedStream small("GIF89a1234", "g");
    small.skip(1);
    EXPECT_EQ(io::detectFileFormat(small), io::FILEFORMAT_UNKNOWN);
    EXPECT_EQ(small.tell(), 1);
}

// A negative offset counts from the end. MASKED needs offset 1 plus 2 bytes, so 3 from the head,
// and TAIL needs the last 3. The mask covers only the first byte of its pattern: 0x1F & 0xF0 is
// 0x10 and fits. EMPTY has nothing to compare and fits whatever the earlier entries leave.
TEST(FileSignatureTable, BoundsAndMasks) {
    io::FileSignatureTable t;
    t.add("TAIL", {-3, {'e', 'n', 'd', '!', '!'}, {}});
    t.add("MASKED", {1, {0x10, 'b'}, {0xF0}});
    t.add("EMPTY", {0, {}, {}});
    EXPECT_EQ(t.headBytes(), 3u);
    EXPECT_EQ(t.tailBytes(), 3u);
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    io::ByteArrayInputStream masked("a\x1F"
                                    "b",
                                    3);
    EXPECT_EQ(t.match(masked), "MASKED");
    io::ByteArrayInputStream tail("0123456end", 10);
    // The tail pattern is longer than the tail and must not read past the buffer.
    EXPECT_EQ(t.match(tail), "EMPTY");
}
