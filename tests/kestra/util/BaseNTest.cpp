/*
 * Checks the Base16 and Base64 codecs and SHA-1. Fixed pairs pin the exact texts and errors, while
 * round trips and OpenSSL cover further lengths. The SHA-1 comparison relies on Base16::encode to
 * write OpenSSL's digest in the upper-case form that util::sha1 returns.
 */
#include "util/BaseN.h"
#include "util/Sha1.h"

#include "lang/Exception.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

using util::Base16;
using util::Base64;

namespace {

std::string decodeError(std::string (*decode)(const std::string&), const std::string& text) {
    try {
        decode(text);
    } catch (const lang::Exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(BaseN, Base16) {
    // The length is given because the leading zero byte would end a plain C string.
    EXPECT_EQ(Base16::encode(std::string("\x00\xAB\xFF", 3)), "00ABFF");
    EXPECT_EQ(Base16::decode("00ABFF"), std::string("\x00\xAB\xFF", 3));
    // The message gives the character's code; 97 is a lower-case a.
    EXPECT_EQ(decodeError(&Base16::decode, "00abff"), "BaseN::decode: Bad character in input: 97");
    EXPECT_EQ(Base16::encode(""), "");
}

TEST(BaseN, Base64UsesUrlSafeAlphabet) {
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"\xFB\xEF\xFF", "--__"}, {"\xFF", "_w=="}, {"abc", "YWJj"},
        {"ab", "YWI="},           {"", ""},         {"abcd", "YWJjZA=="},
    };
    // The first case reaches both special characters: FB EF FF splits into 62, 62, 63, 63, written
    // --__ here and ++// in standard Base64.
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(c.bytes), c.text);
        EXPECT_EQ(Base64::decode(c.text), c.bytes);
    }
    // Decoding skips spaces and line ends and does without the = padding, but refuses + and /.
    EXPECT_EQ(Base64::decode("YW Jj"), "abc");
    EXPECT_EQ(Base64::decode("YWJj\r\n"), "abc");
    EXPECT_EQ(Base64::decode("YQ=="), "a");
    EXPECT_EQ(Base64::decode("YQ"), "a");
    EXPECT_EQ(decodeError(&Base64::decode, "YW+j"), "BaseN::decode: Bad character in input: 43");
    EXPECT_EQ(decodeError(&Base64::decode, "YW/j"), "BaseN::decode: Bad character in input: 47");
}

TEST(BaseN, Base64RoundTripOfAllByteValues) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // Steps of 37 pass through every remainder by 3, so each form of padding occurs.
    for (size_t length = 0; length <= bytes.size(); length += 37)
        EXPECT_EQ(Base64::decode(Base64::encode(bytes.substr(0, length))), bytes.substr(0, length));
}

std::string opensslSha1(const std::string& text) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return Base16::encode(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

TEST(Sha1, KnownDigests) {
    EXPECT_EQ(util::sha1("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(util::sha1(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(util::sha1(std::vector<uint8_t>()), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(util::sha1(std::vector<uint8_t>{'a', 'b', 'c'}), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(Sha1, MatchesOpenSslAcrossBlockBoundaries) {
    std::string text;
    // Passes the 64-byte block ends and the step from 55 to 56 bytes, where SHA-1's own padding
    // needs another block.
    for (size_t length = 0; length < 200; ++length) {
        EXPECT_EQ(util::sha1(text), opensslSha1(text)) << length;
        text += static_cast<char>('a' + length % 26);
    }
    const std::string large(3 << 20, 'x');
    EXPECT_EQ(util::sha1(large), opensslSha1(large));
}

} // namespace
