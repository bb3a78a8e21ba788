/*
 * Feeds fixed byte sequences to DataInputStream and checks the decoded values, the exact error
 * texts and what happens to a source passed by raw pointer. Most tests build their stream from a
 * byte list wrapped so that it calls itself f.bin, which lets whole messages be compared. Failing
 * calls run through a helper that turns the exception into its text. The reads within a test
 * depend on each other, as each one starts where the previous one stopped.
 */
#include "io/DataInputStream.h"
#include "io/ByteArrayInputStream.h"
#include "io/IOException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

lang::Ptr<io::InputStream> bytesNamed(std::vector<uint8_t> bytes, const char* name) {
    lang::Ptr<io::InputStream> raw = new io::ByteArrayInputStream(std::move(bytes));
    // A filter that only renames its source, so messages can be checked.
    struct Named : io::InputStream {
        // The source goes to the base constructor, so only toString is replaced here and reading
        // is left to the base class.
        Named(const lang::Ptr<io::InputStream>& s, const char* n) : io::InputStream(s), name(n) {}
        std::string toString() override { return name; }
        std::string name;
    };
    return new Named(raw, name);
}

io::DataInputStream over(std::vector<uint8_t> bytes) {
    return io::DataInputStream(bytesNamed(std::move(bytes), "f.bin"));
}

// Returns the message of an IOException, or a fixed text when nothing is thrown, so a missing
// failure shows up as a readable mismatch. Exceptions of other types pass through and fail the
// test.
template <class F> std::string failure(F&& f) {
    try {
        f();
    } catch (const io::IOException& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

// The widths read add up to the 26 bytes given, so the final check for 0 available shows that no
// call took too much or too little. The same byte 0xFF is read once as 255 and once as -1 to tell
// the unsigned and signed reads apart.
TEST(DataInputStream, BigEndianValues) {
    auto in = over({0x00, 0x00, 0x01, 0x02, 0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 0x3F, 0x80, 0x00,
                    0x00, 0xC0, 0x00, 0,    0,    0,    0,    0,    0,    0x80, 0x00, 0x00, 0x00});
    EXPECT_EQ(in.readInt(), 258);
    EXPECT_EQ(in.readShort(), -2);
    EXPECT_EQ(in.readUnsignedByte(), 255);
    EXPECT_EQ(in.readByte(), -1);
    EXPECT_TRUE(in.readBoolean());
    EXPECT_FALSE(in.readBoolean());
    EXPECT_EQ(in.readFloat(), 1.0f);
    EXPECT_EQ(in.readDouble(), -2.0);
    EXPECT_EQ(in.readInt(), INT32_MIN);
    EXPECT_EQ(in.available(), 0u);
}

TEST(DataInputStream, Strings) {
    // readUTF takes a two-byte length first: 00 03 announces "abc" and 00 00 an empty string.
    // readBytes has no prefix and takes its count from the caller.
    auto in = over({0x00, 0x03, 'a', 'b', 'c', 0x00, 0x00, 'x', 'y'});
    EXPECT_EQ(in.readUTF(), "abc");
    EXPECT_EQ(in.readUTF(), "");
    EXPECT_EQ(in.readBytes(0), "");
    EXPECT_EQ(in.readBytes(2), "xy");

    // Long byte runs come out whole across the reader's internal steps.
    std::vector<uint8_t> big(200000);
    // Since 7 is odd, the values run through all 256 bytes before repeating, so pieces joined in
    // the wrong order are likely to be noticed.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    auto longRun = over(big);
    EXPECT_EQ(longRun.readBytes(big.size()), std::string(big.begin(), big.end()));

    auto small = over({0x00, 0x03, 'a', 'b', 'c', 0x00, 0x03, 'a', 'b', 'c'});
    char buf[4] = {'z', 'z', 'z', 'z'};
    // The buffer must also hold the terminating zero, so three characters need a size of 4.
    EXPECT_EQ(failure([&] { small.readUTF(buf, 3); }), "Too small buffer (3) for UTF-8 data in f.bin.");
    // Goes back to the length prefix, so the second attempt does not depend on how far the failed
    // one had read.
    small.seek(0, SEEK_SET);
    small.readUTF(buf, 4);
    EXPECT_STREQ(buf, "abc");
}

// A length prefix with its top bit set, such as 80 00, is reported as invalid data even when no
// characters follow. A length like 00 05 is acceptable in itself and fails only when the bytes run
// out.
TEST(DataInputStream, TruncatedAndCorruptInputs) {
    struct Case {
        std::vector<uint8_t> bytes;
        int op; // 0 readInt, 1 readShort, 2 readUTF, 3 readDouble, 4 readFully(4), 5 readBytes(2^40)
        const char* message;
    };
    const Case cases[] = {
        {{}, 0, "Unexpected end of file in f.bin."},
        {{1, 2, 3}, 0, "Unexpected end of file in f.bin."},
        {{1}, 1, "Unexpected end of file in f.bin."},
        {{0x80, 0x00}, 2, "Invalid UTF-8 data in f.bin."},
        {{0xFF, 0xFF, 'a'}, 2, "Invalid UTF-8 data in f.bin."},
        {{0x00, 0x05, 'a', 'b'}, 2, "Unexpected end of file in f.bin."},
        {{0x00}, 2, "Unexpected end of file in f.bin."},
        {{1, 2, 3, 4, 5, 6, 7}, 3, "Unexpected end of file in f.bin."},
        {{1, 2, 3}, 4, "Unexpected end of file in f.bin."},
        // A corrupt count: the bytes run out long before any huge block is taken.
        {{1, 2, 3}, 5, "Unexpected end of file in f.bin."},
        {{}, 5, "Unexpected end of file in f.bin."},
    };
    for (const Case& c : cases) {
        auto in = over(c.bytes);
        uint8_t buf[4];
        EXPECT_EQ(failure([&] {
                      switch (c.op) {
                      case 0:
                          in.readInt();
                          break;
                      case 1:
                          in.readShort();
                          break;
                      case 2:
                          in.readUTF();
                          break;
                      case 3:
                          in.readDouble();
                          break;
                      case 4:
                          in.readFully(buf, 4);
                          break;
                      default:
                          // The shift needs a 64-bit size_t; with 32 bits it would be undefined.
                          in.readBytes(size_t(1) << 40);
                          break;
                      }
                  }),
                  c.message)
            << c.op;
    }
    // The overload that fills a caller's buffer must reject the same lengths as the one returning
    // a string.
    char small[8];
    auto negative = over({0x80, 0x01});
    EXPECT_EQ(failure([&] { negative.readUTF(small, sizeof(small)); }), "Invalid UTF-8 data in f.bin.");
}

TEST(DataInputStream, RawSourceIsNotKeptAndForwards) {
    // The length is passed explicitly because the data begins with a zero byte, which would end a
    // C string at once.
    io::ByteArrayInputStream source("\x00\x01\x02\x03", 4);
    {
        io::DataInputStream in(&source);
        EXPECT_EQ(in.stream(), &source);
        EXPECT_EQ(in.skip(1), 1u);
        EXPECT_EQ(in.tell(), 1);
        EXPECT_EQ(in.readShort(), 0x0102);
        EXPECT_EQ(in.toString(), "ByteArrayInputStream");
    }
    // The source lives on the stack, so a wrapper that counted references to it could end up
    // deleting it. A null count after the wrapper is gone shows that none was ever set up. The
    // position of 3 is the skipped byte plus the two of the short.
    EXPECT_EQ(source.refCounts(), nullptr);
    EXPECT_EQ(source.tell(), 3);
}
