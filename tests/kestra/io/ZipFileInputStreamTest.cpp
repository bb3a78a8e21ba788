/*
 * Checks ZipFileInputStream on three formats: zip, 7z and a single-file LZMA container. The
 * archives are built in memory by writer helpers, wrapped in a memory stream and opened; entries
 * are then fetched by index and read to the end. Bad input is made by cutting, by flipping bits or
 * by letting the stream throw, and a failure has to surface as io::IOException or as a null entry.
 * The entry size limit is static and shared by the tests, so a test that changes it puts it back.
 */
#include "io/ZipFileInputStream.h"

#include "io/ByteArrayInputStream.h"
#include "io/IOException.h"
#include "io/MemoryAliasInputStream.h"
#include "kestra/io/LzmaWriter.h"
#include "kestra/io/SevenZipWriter.h"
#include "kestra/io/ZipWriter.h"
#include "lang/Ptr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <lzma.h>

#include <string>
#include <utility>
#include <vector>

using io::ZipFileInputStream;

namespace {

using Bytes = std::vector<uint8_t>;
using kestra_test::makeZip;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string textOf(io::InputStream& stream) {
    const Bytes bytes = io::InputStream::readAll(stream);
    return std::string(bytes.begin(), bytes.end());
}

template <class F> std::string ioError(F&& f) {
    try {
        f();
    } catch (const io::IOException& e) {
        return e.what();
    }
    return "no exception";
}

TEST(ZipFileInputStream, ZipListsFilesAndOpensEntries) {
    const Bytes zip =
        makeZip({{"data/", ""}, {"data/a.json", "{\"a\":1}"}, {"b.bin", std::string(5000, 'b')}});
    io::MemoryAliasInputStream stream(zip.data(), zip.size(), "pack.zip");
    ZipFileInputStream archive(&stream);
    // The folder "data/" is not counted, so index 0 is the first real file and index 2 is already
    // out of range.
    ASSERT_EQ(archive.getEntryCount(), 2u);
    EXPECT_EQ(archive.getEntryName(0), "data/a.json");
    EXPECT_EQ(archive.getEntryName(1), "b.bin");
    lang::Ptr<io::ZipEntryInputStream> entry(archive.openEntry(1));
    EXPECT_EQ(entry->toString(), "b.bin");
    EXPECT_EQ(textOf(*entry), std::string(5000, 'b'));
    lang::Ptr<io::ZipEntryInputStream> again(archive.openEntry(1));
    EXPECT_EQ(textOf(*again), std::string(5000, 'b'));
    lang::Ptr<io::ZipEntryInputStream> first(archive.openEntry(0));
    EXPECT_EQ(textOf(*first), "{\"a\":1}");
    EXPECT_EQ(ioError([&] { archive.openEntry(2); }), "Archive entry 2 out of range, entries: 2");
}

TEST(ZipFileInputStream, RecognitionFailuresAndPosition) {
    const Bytes emptyZip = makeZip({});
    // An archive without entries begins with the end record, PK 05 06, rather than with a file
    // header, PK 03 04, and is refused just like plain text.
    ASSERT_EQ(emptyZip[2], 0x05);
    const Bytes three = {0x50, 0x4B, 0x03};
    const Bytes text = bytesOf("plain text, not an archive");
    for (const Bytes* bytes : {&emptyZip, &three, &text}) {
        io::MemoryAliasInputStream stream(bytes->data(), bytes->size(), "some/name.bin");
        EXPECT_EQ(ioError([&] { ZipFileInputStream archive(&stream); }),
                  "Unrecognized compressed archive: some/name.bin");
        // A refused stream is put back where it started, so a caller can still try another reader
        // on it.
        EXPECT_EQ(stream.tell(), 0);
    }
}

// A stream whose reads fail once a number of bytes has been read from it.
class FailingStream : public io::MemoryAliasInputStream {
public:
    // A foreign failure throws something that is no std::exception.
    FailingStream(const Bytes& bytes, size_t failAfter, bool foreign = false)
        : MemoryAliasInputStream(bytes.data(), bytes.size(), "failing"), m_left(failAfter),
          m_foreign(foreign) {}
    size_t read(void* buffer, size_t count) override {
        // The budget is charged with the requested count, and a request larger than what is left
        // throws without delivering anything.
        if (count > m_left) {
            if (m_foreign) throw 42;
            throw io::IOException("read failed");
        }
        m_left -= count;
        return MemoryAliasInputStream::read(buffer, count);
    }

private:
    size_t m_left;
    bool m_foreign;
};

TEST(ZipFileInputStream, DamagedZips) {
    const Bytes zip = makeZip({{"a.txt", std::string(3000, 'a')}, {"s.txt", "stored content"}});
    // Cut before the central directory.
    const Bytes cut(zip.begin(), zip.begin() + 40);
    io::MemoryAliasInputStream cutStream(cut.data(), cut.size(), "cut.zip");
    EXPECT_EQ(ioError([&] { ZipFileInputStream archive(&cutStream); }), "Failed to open zip file (error:1)");
    // A stream that fails behind the signature cannot be opened either (recognition reads 6 and 4 bytes).
    FailingStream failing(zip, 6 + 4);
    EXPECT_EQ(ioError([&] { ZipFileInputStream archive(&failing); }), "Failed to open zip file (error:1)");

    // Damaged compressed data and damaged stored data give no entry; an empty entry is an empty stream.
    const Bytes stored = makeZip({{"s.txt", "stored content"}}, 0);
    for (Bytes damaged : {zip, stored}) {
        // 30 is the fixed part of a local file header and 5 the length of the name, so index 38 is
        // the fourth byte of the entry's data.
        damaged[30 + 5 + 3] ^= 0xFF;
        io::MemoryAliasInputStream stream(damaged.data(), damaged.size(), "damaged.zip");
        ZipFileInputStream archive(&stream);
        EXPECT_FALSE(lang::Ptr<io::ZipEntryInputStream>(archive.openEntry(0)));
    }
    // Method 0 is stored and 8 is deflate. In both a null entry would mean damage, so an empty
    // file must still give a stream.
    for (int method : {0, 8}) {
        const Bytes empty = makeZip({{"e.txt", ""}}, method);
        io::MemoryAliasInputStream stream(empty.data(), empty.size(), "empty.zip");
        ZipFileInputStream archive(&stream);
        lang::Ptr<io::ZipEntryInputStream> entry(archive.openEntry(0));
        ASSERT_TRUE(entry) << method;
        EXPECT_EQ(entry->available(), 0u);
    }
}

TEST(ZipFileInputStream, ListingErrorKeepsTheEntriesBeforeIt) {
    Bytes zip = makeZip({{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}});
    // Break the central directory record of the second entry.
    const uint8_t record[4] = {0x50, 0x4B, 0x01, 0x02};
    std::vector<size_t> records;
    for (size_t i = 0; i + 4 <= zip.size(); ++i)
        if (std::memcmp(zip.data() + i, record, 4) == 0) records.push_back(i);
    // Exactly three hits show that the pattern does not also occur by chance elsewhere, so
    // records[1] belongs to b.txt.
    ASSERT_EQ(records.size(), 3u);
    zip[records[1]] = 0;
    io::MemoryAliasInputStream stream(zip.data(), zip.size(), "broken.zip");
    ZipFileInputStream archive(&stream);
    // The listing ends at the broken record without throwing, so the third entry is lost along
    // with the second.
    ASSERT_EQ(archive.getEntryCount(), 1u);
    EXPECT_EQ(archive.getEntryName(0), "a.txt");
    lang::Ptr<io::ZipEntryInputStream> entry(archive.openEntry(0));
    EXPECT_EQ(textOf(*entry), "first");
}

// Opens the archive and extracts every entry; only io::IOException may come out.
void openEverything(const Bytes& bytes) {
    io::MemoryAliasInputStream stream(bytes.data(), bytes.size(), "damaged");
    try {
        ZipFileInputStream archive(&stream);
        // Each entry goes into a temporary Ptr that drops it at once; the contents do not matter,
        // only what openEntry throws.
        for (size_t i = 0; i < archive.getEntryCount(); ++i)
            lang::Ptr<io::ZipEntryInputStream>(archive.openEntry(i));
    } catch (const io::IOException&) {
    }
}

// Every byte of the archive in turn damaged: a clear failure or some result, never a crash.
void damageEveryByte(const Bytes& good, size_t from) {
    // The callers start behind the signature, whose damage would only lead to the
    // unrecognized-archive error: 4 bytes for zip, 6 for 7z and 9 for the LZMA container.
    for (size_t at = from; at < good.size(); ++at)
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            // A fresh copy each time keeps the damage to a single byte. The masks flip the lowest
            // bit, the highest bit or all eight.
            Bytes damaged = good;
            damaged[at] ^= mask;
            openEverything(damaged);
        }
}

TEST(ZipFileInputStream, EveryDamagedByteFailsCleanly) {
    damageEveryByte(makeZip({{"dir/", ""}, {"a.txt", std::string(300, 'a')}, {"s.txt", "stored"}}), 4);
    damageEveryByte(makeZip({{"s.txt", "stored content"}}, 0), 4);
}

TEST(ZipFileInputStream, EveryTruncationFailsCleanly) {
    const Bytes zip = makeZip({{"dir/", ""}, {"a.txt", std::string(700, 'a')}, {"b.txt", "bee"}});
    for (size_t length = 0; length < zip.size(); ++length)
        openEverything(Bytes(zip.begin(), zip.begin() + static_cast<long>(length)));
}

TEST(ZipFileInputStream, OversizedEntriesAreRefused) {
    const Bytes zip = makeZip({{"big.bin", std::string(4096, 'x')}});
    io::MemoryAliasInputStream stream(zip.data(), zip.size(), "big.zip");
    ZipFileInputStream archive(&stream);
    ZipFileInputStream::setMaxEntrySize(1000);
    // The message is stored first so that the limit is back at 256 MiB before anything is checked.
    // 256 << 20 is 268435456, the limit that a later test expects to read in its message.
    const std::string message = ioError([&] { lang::Ptr<io::ZipEntryInputStream>(archive.openEntry(0)); });
    ZipFileInputStream::setMaxEntrySize(uint64_t(256) << 20);
    EXPECT_EQ(message, "Archive entry big.bin is too large: 4096 bytes, limit 1000");
}

// --- 7z archives written with libarchive ---

using kestra_test::make7z;

std::string pattern(size_t size, char seed) {
    std::string text(size, ' ');
    // The offsets run 0, 7, 14, 21, 5 and so on, below 23. At i = 13 the sum is 91 + 1 = 92 = 4 *
    // 23, which gives 0 again, so the text repeats every 13 characters. It depends only on size
    // and seed, and the seeds 'a' and 'A' share no letters.
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(seed + (i * 7 + i / 13) % 23);
    return text;
}

TEST(ZipFileInputStream, SevenZipSolidBlockAndNames) {
    const std::string a = pattern(20000, 'a'), b = pattern(30000, 'A');
    const Bytes archiveBytes = make7z({{"assets/", ""},
                                       {"assets/a.png", a},
                                       {"b.txt", b},
                                       {"gr\xC3\xBC\xC3\x9F"
                                        "e/\xE6\x97\xA5.txt",
                                        "hi"}});
    // Makes sure the bytes really take the 7z path: that signature starts with 0x37, a zip with
    // 0x50.
    ASSERT_EQ(archiveBytes[0], 0x37);
    io::MemoryAliasInputStream stream(archiveBytes.data(), archiveBytes.size(), "pack.7z");
    ZipFileInputStream archive(&stream);
    ASSERT_EQ(archive.getEntryCount(), 3u);
    EXPECT_EQ(archive.getEntryName(0), "assets/a.png");
    EXPECT_EQ(archive.getEntryName(1), "b.txt");
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, \x9F and the "e" would be read as one escape.
    EXPECT_EQ(archive.getEntryName(2), "gr\xC3\xBC\xC3\x9F"
                                       "e/\xE6\x97\xA5.txt");
    // Any order, repeats included, within one solid block.
    for (size_t index : {1, 0, 2, 1, 1, 0}) {
        // The files of a solid block share one compressed stream, so going from entry 1 back to
        // entry 0 cannot simply carry on decoding. Opening the same entry again must give the same
        // bytes too.
        lang::Ptr<io::ZipEntryInputStream> entry(archive.openEntry(index));
        EXPECT_EQ(textOf(*entry), index == 0 ? a : index == 1 ? b : "hi") << index;
        EXPECT_EQ(entry->toString(), archive.getEntryName(index));
    }
}

TEST(ZipFileInputStream, DamagedSevenZipArchives) {
    const Bytes good = make7z({{"a.txt", pattern(5000, 'a')}, {"b.txt", pattern(5000, 'b')}});
    // The signature alone, with nothing behind it, cannot open.
    const Bytes signature(good.begin(), good.begin() + 32);
    io::MemoryAliasInputStream stream(signature.data(), signature.size(), "short.7z");
    EXPECT_NE(ioError([&] { ZipFileInputStream archive(&stream); }).find("Failed to open zip file (error:"),
              std::string::npos);
    for (size_t length = 6; length < good.size(); length += 97) {
        const Bytes cut(good.begin(), good.begin() + static_cast<long>(length));
        io::MemoryAliasInputStream cutStream(cut.data(), cut.size(), "cut.7z");
        EXPECT_NE(ioError([&] { ZipFileInputStream archive(&cutStream); }).find("Failed to open zip file"),
                  std::string::npos)
            << length;
    }
    damageEveryByte(make7z({{"d/", ""}, {"a.txt", pattern(300, 'a')}, {"b.txt", pattern(200, 'b')}}), 6);

    // A stream that fails part way through is a read error (recognition reads 6 bytes).
    for (bool foreign : {false, true}) {
        // An IOException and a thrown int must both end as error 8, so neither may reach the
        // caller in its own form.
        FailingStream failing(good, 6 + 32, foreign);
        EXPECT_EQ(ioError([&] { ZipFileInputStream archive(&failing); }),
                  "Failed to open zip file (error:8)");
    }

    // Damaged packed data: the headers are read at open, which walks the solid block and fails there.
    Bytes damaged = good;
    for (size_t i = 40; i < 200; ++i)
        damaged[i] ^= 0x5A;
    io::MemoryAliasInputStream damagedStream(damaged.data(), damaged.size(), "damaged.7z");
    EXPECT_EQ(ioError([&] { ZipFileInputStream archive(&damagedStream); }),
              "Failed to open zip file (error:1)");
}

// --- the single-file LZMA container ---

using kestra_test::LZMA_MAGIC;

Bytes makeContainer(const std::string& content) {
    return kestra_test::makeLzmaContainer(content);
}

void setSize(Bytes& container, uint64_t size) {
    // Little-endian, at offset 14: behind the 9-byte magic and 5 bytes of LZMA properties. A size
    // of 1000, 0x3E8, is stored as E8 03 and six zero bytes.
    for (int i = 0; i < 8; ++i)
        container[14 + i] = static_cast<uint8_t>(size >> (8 * i));
}

std::string openContainer(const Bytes& bytes, std::string* content = nullptr) {
    io::MemoryAliasInputStream stream(bytes.data(), bytes.size(), "/data/level.lzma");
    return ioError([&] {
        ZipFileInputStream archive(&stream);
        EXPECT_EQ(archive.getEntryCount(), 1u);
        EXPECT_EQ(archive.getEntryName(0), "/data/level.lzma");
        lang::Ptr<io::ZipEntryInputStream> entry(archive.openEntry(0));
        if (content) *content = textOf(*entry);
        // Success leaves by the same path as failure, so one returned string tells them apart:
        // "opened" or the error message.
        throw io::IOException("opened");
    });
}

TEST(ZipFileInputStream, LzmaContainer) {
    const std::string content = pattern(200000, 'a');
    Bytes container = makeContainer(content);
    std::string decoded;
    EXPECT_EQ(openContainer(container, &decoded), "opened");
    EXPECT_EQ(decoded, content);

    setSize(container, content.size());
    decoded.clear();
    EXPECT_EQ(openContainer(container, &decoded), "opened");
    EXPECT_EQ(decoded, content);

    // A known size ends the entry there, whatever follows in the stream.
    setSize(container, 1000);
    EXPECT_EQ(openContainer(container, &decoded), "opened");
    EXPECT_TRUE(decoded == content.substr(0, 1000)) << decoded.size();

    Bytes empty = makeContainer("");
    setSize(empty, 0);
    decoded = "x";
    EXPECT_EQ(openContainer(empty, &decoded), "opened");
    EXPECT_EQ(decoded, "");

    // No limit at all still leaves the decoder room for its dictionary.
    ZipFileInputStream::setMaxEntrySize(~uint64_t(0));
    decoded.clear();
    // With the largest 64-bit value as the limit, adding room for a dictionary to it would wrap to
    // a small number; the full content shows that this does not happen.
    const std::string opened = openContainer(makeContainer(content), &decoded);
    ZipFileInputStream::setMaxEntrySize(uint64_t(256) << 20);
    EXPECT_EQ(opened, "opened");
    EXPECT_TRUE(decoded == content) << decoded.size();
}

TEST(ZipFileInputStream, LzmaContainerFailures) {
    const std::string content = pattern(50000, 'a');
    const Bytes good = makeContainer(content);
    Bytes noEndMarker(good.begin(), good.end() - 6);
    Bytes tooLong = good;
    // The data ends 100 bytes before the size in the header is reached; this must fail with the
    // end marker and without it.
    setSize(tooLong, content.size() + 100);
    Bytes tooLongNoEndMarker = noEndMarker;
    setSize(tooLongNoEndMarker, content.size() + 100);
    Bytes badProperties = good;
    // The LZMA properties byte is (pb * 5 + lp) * 9 + lc with at most 4, 4 and 8, so 224 is the
    // highest valid value and 225 the first invalid one.
    badProperties[9] = 225;
    Bytes corrupt = good;
    for (size_t i = 40; i < 80; ++i)
        corrupt[i] ^= 0xA5;
    const Bytes shortHeader(good.begin(), good.begin() + 15);
    const struct {
        const Bytes* bytes;
        const char* message;
    } cases[] = {
        {&noEndMarker, "Unknown error"},
        {&tooLong, "Unknown error"},
        {&tooLongNoEndMarker, "Unknown error"},
        {&badProperties, "LzmaDec_Allocate: SZ_ERROR_UNSUPPORTED(4)"},
        {&corrupt, "LzmaDec_DecodeToBuf: SZ_ERROR_DATA(1)"},
        {&shortHeader, "LZMA::decompress: Invalid header"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openContainer(*c.bytes), c.message);

    Bytes huge = good;
    // 2^40 is 1099511627776. The refusal rests on the size in the header alone, as the data behind
    // it still holds just 50000 characters.
    setSize(huge, uint64_t(1) << 40);
    EXPECT_EQ(openContainer(huge),
              "Archive entry /data/level.lzma is too large: 1099511627776 bytes, limit 268435456");

    // Recognition reads 6, 4 and 9 bytes, the header 22; the data then fails.
    FailingStream failing(good, 6 + 4 + 9 + 22 + 100);
    EXPECT_EQ(ioError([&] { ZipFileInputStream archive(&failing); }),
              "Reading from input stream failed: SZ_ERROR_READ(8)");

    damageEveryByte(makeContainer(pattern(3000, 'a')), 9);
    Bytes known = makeContainer(pattern(3000, 'a'));
    setSize(known, 3000);
    damageEveryByte(known, 9);

    // Nine bytes are the magic alone; from there on no shortened container may count as opened.
    for (size_t length = 9; length < good.size(); length += 211) {
        const Bytes cut(good.begin(), good.begin() + static_cast<long>(length));
        EXPECT_NE(openContainer(cut), "opened") << length;
    }
}

} // namespace
