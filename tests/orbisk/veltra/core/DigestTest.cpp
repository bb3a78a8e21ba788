/*
 * Checks CRC-32, MD5, SHA-1 and HMAC code against known values. Small helpers hash a whole string
 * in one go and return hex, so tests compare text; other tests feed the same bytes in uneven
 * pieces, or reuse one object, and expect the same result. An object goes through update, then
 * finalize, before its final digest is read; the SHA-1 tests also call reset before the first
 * update. MD5 digests are compared in lower case, SHA-1 and HMAC digests in the upper case that
 * Base16 gives.
 */
#include "util/BaseN.h"
#include "veltra/core/HmacSha1.h"
#include "veltra/core/Md5.h"
#include "veltra/core/Sha1.h"
#include "veltra/core/Utils.h"

#include <gtest/gtest.h>

#include <string>

namespace nbx::test {
namespace {

std::string hex(const std::string& bytes) {
    return util::Base16::encode(bytes);
}

std::string md5Hex(const std::string& text) {
    Md5 md5;
    md5.update(text.data(), text.size());
    md5.finalize();
    return md5.hexDigest();
}

// The message of the long vectors: 1 MiB of a pattern that does not repeat at the block size.
std::string mebibyte() {
    std::string bytes(1 << 20, '\0');
    // 251 is prime and shares no factor with the 64-byte block: the block at offset 256 starts
    // with 5, not 0, so a skipped or swapped block changes the digest.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Both ends are included: keyBytes(1, 25) is 25 bytes, and keyBytes(0, 99) is 100 bytes that begin
// with a zero, longer than a 64-byte block.
std::string keyBytes(size_t first, size_t last) {
    std::string key;
    for (size_t b = first; b <= last; ++b)
        key += static_cast<char>(b);
    return key;
}

TEST(Crc32Test, CheckValues) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32(nullptr, 0), 0u);
    // The explicit length keeps the zero byte; without it the string would be empty and the
    // checksum 0.
    EXPECT_EQ(crc32(std::string("\0", 1)), 0xD202EF8Du);
}

TEST(Md5Test, Rfc1321Suite) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(md5Hex(text), digest) << text;
}

TEST(Md5Test, EmptyUntilFinalizedAndFixedAfter) {
    Md5 md5;
    EXPECT_EQ(md5.hexDigest(), "");
    md5.finalize();
    EXPECT_EQ(md5.hexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
    // Input after finalize is ignored and a second finalize changes nothing, so the digest stays
    // that of the empty message.
    md5.update("abc", 3);
    md5.finalize();
    EXPECT_EQ(md5.hexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Test, PiecesGiveTheDigestOfTheWhole) {
    const std::string bytes = mebibyte();
    Md5 md5;
    // Pieces run 1, 4, 13, 40, 121, 364, 93 and so on, never above 1000, so updates begin and end
    // at shifting places in a block. The step adds the old piece to at before computing the next
    // one, and min trims the last.
    for (size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 % 1000 + 1)
        md5.update(bytes.data() + at, std::min(piece, bytes.size() - at));
    md5.finalize();
    EXPECT_EQ(md5.hexDigest(), "8f293a2f6c19b345152f7a49bb4c643c");
}

std::string sha1Hex(const std::string& text) {
    Sha1 sha1;
    sha1.reset();
    sha1.update(text.data(), text.size());
    sha1.finalize();
    return hex(std::string(reinterpret_cast<const char*>(sha1.getHash()), 20));
}

TEST(Sha1Test, Fips180Vectors) {
    EXPECT_EQ(sha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(sha1Hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    // These 56 bytes leave no room in the block for the 9 bytes of padding and length, so the
    // message runs into a second block.
    EXPECT_EQ(sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    EXPECT_EQ(sha1Hex(std::string(1000000, 'a')), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

TEST(Sha1Test, PiecesOfEverySizeAroundTheBlockMatchTheWhole) {
    const std::string bytes = mebibyte().substr(0, 1000);
    // Several sizes fall just short of, on and just past the 64-byte block. The total stays at
    // 1000 bytes, 15 blocks and 40 over, so what varies is the input held between updates, not the
    // final padding.
    for (size_t piece : {1, 7, 55, 56, 63, 64, 65, 128, 999}) {
        Sha1 sha1;
        sha1.reset();
        for (size_t at = 0; at < bytes.size(); at += piece)
            sha1.update(bytes.data() + at, std::min(piece, bytes.size() - at));
        sha1.finalize();
        EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(sha1.getHash()), 20)), util::sha1(bytes))
            << piece;
    }
}

TEST(Sha1Test, ResetStartsOver) {
    Sha1 sha1;
    sha1.reset();
    // Four bytes do not fill a block, so reset must drop pending input too, or the result would be
    // the digest of "junkabc".
    sha1.update("junk", 4);
    sha1.reset();
    sha1.update("abc", 3);
    sha1.finalize();
    EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(sha1.getHash()), 20)),
              "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(Sha1Test, Iterated) {
    // Zero rounds hand the input back unhashed.
    EXPECT_EQ(sha1Iterated("abc", 0), "abc");
    EXPECT_EQ(hex(sha1Iterated("abc", 1)), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(hex(sha1Iterated("abc", 32)), "15B473B36954329A0F8A39464B4BD0B21D5870F3");
}

// One key and message with the upper-case hex expected from each HMAC. A null digest means the row
// has none for that algorithm, and the test must skip it, since comparing a std::string with a
// null pointer is undefined.
struct HmacCase {
    std::string key;
    std::string message;
    const char* sha1;
    const char* sha256;
};

// RFC 2202 and RFC 4231 (their shared keys and messages; the keys of the long-key cases differ in
// length, so each RFC's own form is a row of its own).
const HmacCase hmacCases[] = {
    {std::string(20, '\x0b'), "Hi There", "B617318655057264E28BC0B6FB378C8EF146BE00",
     "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
    {"Jefe", "what do ya want for nothing?", "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79",
     "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
    {std::string(20, '\xaa'), std::string(50, '\xdd'), "125D7342B9AC11CD91A39AF48AA17B4F63F175D3",
     "773EA91E36800E46854DB8EBD09181A72959098B3EF8C122D9635514CED565FE"},
    {keyBytes(1, 25), std::string(50, '\xcd'), "4C9007F4026250C6BC8414F9BF50C86C2D7235DA",
     "82558A389A443C0EA4CC819899F2083A85F0FAA3E578F8077A2E3FF46729665B"},
    {std::string(20, '\x0c'), "Test With Truncation", "4C1A03424B55E07FE7F27BE1D58BB9324A9A5A04", nullptr},
    {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
     "AA4AE5E15272D00E95705637CE8A3B55ED402112", nullptr},
    {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
     "E8E99D0F45237D786D6BBAA7965C7808BBFF1A91", nullptr},
    {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First", nullptr,
     "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
    {std::string(131, '\xaa'),
     "This is a test using a larger than block-size key and a larger than block-size data. The key "
     "needs to be hashed before being used by the HMAC algorithm.",
     nullptr, "9B09FFA71B942FCB27635FBCD5B0E944BFDC63644F0713938A7F51535C3A35E2"},
    // Far past the 4032 bytes a fixed work buffer would take.
    {keyBytes(0, 99), mebibyte(), "816D2A135BFACB79A3E39E2423757A656B80F86F",
     "63595C47EBD5521E2F91F7F65A9FDD3B48D15EF97049A452F807F09FE64158DC"},
};

TEST(HmacTest, PublishedVectorsAndLongMessages) {
    for (const auto& c : hmacCases) {
        const std::string where = hex(c.key.substr(0, 8)) + " / " + std::to_string(c.message.size());
        if (c.sha1) {
            EXPECT_EQ(hex(hmacSha1(c.key, c.message)), c.sha1) << where;
        }
        if (c.sha256) {
            EXPECT_EQ(hex(hmacSha256(c.key, c.message)), c.sha256) << where;
        }
    }
}

TEST(HmacTest, OneComputerServesSeveralMessages) {
    HmacSha1 hmac;
    const std::string first(4033, 'x');
    // compute takes the message before the key, the reverse of hmacSha1. Reading a after the
    // second call shows that its bytes outlive the next message.
    const auto a = hmac.compute(first.data(), first.size(), "k", 1);
    const auto b = hmac.compute("Hi There", 8, std::string(20, '\x0b').data(), 20);
    EXPECT_EQ(hex(std::string(a.begin(), a.end())), hex(hmacSha1("k", first)));
    EXPECT_EQ(hex(std::string(b.begin(), b.end())), "B617318655057264E28BC0B6FB378C8EF146BE00");
}

} // namespace
} // namespace nbx::test
