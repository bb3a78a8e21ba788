/*
 * Checks AesCipher against the FIPS 197 vectors, against OpenSSL and against itself. A second
 * cipher with the same key and PAD_MODE_NOPAD gives a view of the padding: it decrypts padded
 * output to show the fill bytes, and encrypts hand-made blocks that the padding cipher must then
 * accept or refuse. One object serves repeated calls in both directions, so no chaining state may
 * pass from one call to the next.
 */
#include "util/AesCipher.h"
#include "util/BaseN.h"

#include "lang/Exception.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>

using util::AesCipher;

namespace {

// Letters must be upper case, since Base16::decode throws on lower-case digits.
std::vector<uint8_t> hex(const std::string& text) {
    const std::string bytes = util::Base16::decode(text);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Wraps at 256: counting(3, 254) gives 254, 255, 0.
std::vector<uint8_t> counting(size_t size, uint8_t from = 0) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(from + i);
    return bytes;
}

// Plain CBC with a zero IV and no padding, for comparison.
std::vector<uint8_t> opensslCbc(const std::vector<uint8_t>& key, const std::vector<uint8_t>& input,
                                bool encrypt) {
    // Any key that is not 16 or 24 bytes long is taken as a 256-bit one, so callers must pass
    // exactly 32 bytes otherwise.
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                               : key.size() == 24 ? EVP_aes_192_cbc()
                                                  : EVP_aes_256_cbc();
    const uint8_t iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0);
    // OpenSSL pads by default and would add a whole block to input that already ends on a block
    // boundary.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // Leaves a spare block for EVP_CipherUpdate; the final resize cuts the vector to the bytes
    // written.
    std::vector<uint8_t> out(input.size() + 16);
    int length = 0, last = 0;
    EVP_CipherUpdate(ctx, out.data(), &length, input.data(), static_cast<int>(input.size()));
    EVP_CipherFinal_ex(ctx, out.data() + length, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(length + last));
    return out;
}

TEST(AesCipher, Fips197Vectors) {
    const struct {
        size_t keySize;
        int selector;
        const char* cipherText;
    } cases[] = {
        {16, AesCipher::KEY_LENGTH_128, "69C4E0D86A7B0430D8CDB78070B4C55A"},
        {24, AesCipher::KEY_LENGTH_192, "DDA97CA4864CDFE06EAF70A0EC0D7191"},
        {32, AesCipher::KEY_LENGTH_256, "8EA2B7CA516745BFEAFC49904B496089"},
    };
    const std::vector<uint8_t> plain = hex("00112233445566778899AABBCCDDEEFF");
    for (const auto& c : cases) {
        // Each key is tried with its length named and with the length taken from the key, and both
        // must give the same block.
        for (int selector : {c.selector, int(AesCipher::KEY_LENGTH_FROM_KEY)}) {
            // With a zero IV the first CBC block is the bare block cipher, so single-block vectors
            // apply to it.
            AesCipher cipher(counting(c.keySize), selector, AesCipher::PAD_MODE_NOPAD);
            std::vector<uint8_t> encrypted, decrypted;
            cipher.encrypt(plain, encrypted);
            EXPECT_EQ(encrypted, hex(c.cipherText)) << c.keySize;
            EXPECT_TRUE(cipher.decrypt(encrypted, decrypted));
            EXPECT_EQ(decrypted, plain);
        }
    }
}

TEST(AesCipher, CbcMatchesOpenSsl) {
    for (size_t keySize : {16, 24, 32}) {
        const std::vector<uint8_t> key = counting(keySize, 0x40);
        // The bytes repeat after 256, so block 16 equals block 0. Without chaining the two would
        // encrypt alike and differ from OpenSSL's output.
        const std::vector<uint8_t> plain = counting(16 * 37, 7);
        AesCipher cipher(key, AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_NOPAD);
        std::vector<uint8_t> encrypted, decrypted;
        cipher.encrypt(plain, encrypted);
        EXPECT_EQ(encrypted, opensslCbc(key, plain, true));
        EXPECT_TRUE(cipher.decrypt(encrypted, decrypted));
        EXPECT_EQ(decrypted, plain);
    }
}

TEST(AesCipher, Pkcs7Padding) {
    const std::vector<uint8_t> key = counting(32);
    AesCipher cipher(key, AesCipher::KEY_LENGTH_256, AesCipher::PAD_MODE_PKCS7);
    AesCipher raw(key, AesCipher::KEY_LENGTH_256, AesCipher::PAD_MODE_NOPAD);
    // The two edges of the padding: 15 bytes take one byte of value 1, and 16 bytes take a whole
    // further block of sixteen 16s.
    for (size_t size : {15, 16}) {
        const std::vector<uint8_t> plain = counting(size);
        std::vector<uint8_t> encrypted, again, inner, decrypted;
        cipher.encrypt(plain, encrypted);
        ASSERT_EQ(encrypted.size(), size == 15 ? 16u : 32u);
        // The same input must encrypt alike again, so the first call leaves nothing behind in the
        // cipher.
        cipher.encrypt(plain, again);
        EXPECT_EQ(encrypted, again);
        ASSERT_TRUE(raw.decrypt(encrypted, inner));
        std::vector<uint8_t> expected = plain;
        expected.insert(expected.end(), encrypted.size() - size,
                        static_cast<uint8_t>(encrypted.size() - size));
        EXPECT_EQ(inner, expected);
        EXPECT_TRUE(cipher.decrypt(encrypted, decrypted));
        EXPECT_EQ(decrypted, plain);
    }
}

TEST(AesCipher, RandomPadding) {
    const std::vector<uint8_t> key = counting(32);
    AesCipher cipher(key, AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_RANDOM);
    AesCipher raw(key, AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_NOPAD);
    const std::vector<uint8_t> plain = counting(10);
    std::vector<uint8_t> encrypted, inner, decrypted;
    std::srand(1);
    cipher.encrypt(plain, encrypted);
    ASSERT_EQ(encrypted.size(), 16u);
    ASSERT_TRUE(raw.decrypt(encrypted, inner));
    // 16 - 10 = 6: the last byte carries the length of the fill, and the five before it are
    // arbitrary.
    EXPECT_EQ(inner[15], 6);
    for (size_t i = 10; i < 15; ++i)
        EXPECT_LT(inner[i], 255);
    EXPECT_TRUE(cipher.decrypt(encrypted, decrypted));
    EXPECT_EQ(decrypted, plain);

    std::vector<uint8_t> other;
    // Another seed must lead to another fill, and so to another ciphertext for the same plaintext.
    std::srand(2);
    cipher.encrypt(plain, other);
    EXPECT_NE(other, encrypted);
}

TEST(AesCipher, OnlyTheLastFillByteIsRead) {
    // Data filled at random reads back under PKCS#7 too, as stored files and peers expect; so do fills
    // whose other bytes disagree.
    const std::vector<uint8_t> key = counting(32);
    AesCipher random(key, AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_RANDOM);
    AesCipher pkcs7(key, AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_PKCS7);
    AesCipher raw(key, AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_NOPAD);
    std::srand(3);
    // Covers fills of 15, 6 and 1 bytes, a whole block of fill, and data longer than one block.
    for (size_t size : {1u, 10u, 15u, 16u, 31u}) {
        const std::vector<uint8_t> plain = counting(size);
        std::vector<uint8_t> sealed, opened;
        random.encrypt(plain, sealed);
        ASSERT_TRUE(pkcs7.decrypt(sealed, opened)) << size;
        EXPECT_EQ(opened, plain);
    }
    // The first tail ends in 3 and leaves 13 bytes although the byte before says 2; the second
    // ends in 16 and leaves nothing.
    for (const std::vector<uint8_t>& tail : {std::vector<uint8_t>{3, 2, 3}, std::vector<uint8_t>{1, 16}}) {
        std::vector<uint8_t> padded(16, 7), sealed, opened;
        std::copy(tail.begin(), tail.end(), padded.end() - static_cast<long>(tail.size()));
        raw.encrypt(padded, sealed);
        ASSERT_TRUE(pkcs7.decrypt(sealed, opened));
        EXPECT_EQ(opened.size(), 16u - tail.back());
    }
}

TEST(AesCipher, DecryptFailures) {
    AesCipher cipher(counting(16), AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_PKCS7);
    std::vector<uint8_t> output;
    // 17 bytes are no whole number of blocks, so nothing is decrypted at all.
    EXPECT_FALSE(cipher.decrypt(counting(17), output));
    EXPECT_TRUE(output.empty());

    std::vector<uint8_t> block(16, 0);
    // A fill of 40 cannot fit into 16 bytes. The call fails, yet output holds the decrypted block,
    // so callers must go by the return value and not by whether output is empty.
    block[15] = 40;
    AesCipher raw(counting(16), AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_NOPAD);
    std::vector<uint8_t> encrypted;
    raw.encrypt(block, encrypted);
    EXPECT_FALSE(cipher.decrypt(encrypted, output));
    EXPECT_EQ(output, block);

    std::vector<uint8_t> untouched{1, 2, 3};
    // Empty input leaves the output vector as it was, not even cleared. Encrypting adds no block
    // of fill either, although PKCS#7 padding would call for one.
    EXPECT_TRUE(cipher.decrypt({}, untouched));
    cipher.encrypt({}, untouched);
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));

    // No fill is 0 bytes long.
    std::vector<uint8_t> zeroFill(16, 7), sealed, opened;
    zeroFill[15] = 0;
    raw.encrypt(zeroFill, sealed);
    EXPECT_FALSE(cipher.decrypt(sealed, opened));

    // A truncated ciphertext of whole blocks decrypts to a wrong fill, never out of bounds.
    std::vector<uint8_t> longer, cut;
    cipher.encrypt(counting(100), longer);
    // 100 bytes pad to 112, so cuts of 16 to 96 are tried. The return value is left open because
    // the last plaintext byte is read as a fill: after one block it is 15, which passes and leaves
    // 1 byte; after two it is 31, which does not fit.
    for (size_t size = 16; size < longer.size(); size += 16) {
        cut.clear();
        cipher.decrypt(std::vector<uint8_t>(longer.begin(), longer.begin() + static_cast<long>(size)), cut);
        EXPECT_LE(cut.size(), size);
    }
}

TEST(AesCipher, ConstructionAndEncryptionErrors) {
    // Returns the text of the lang::Exception that f throws. The fallback text equals none of the
    // expected messages, so a missing exception fails the comparison.
    const auto message = [](auto&& f) {
        try {
            f();
        } catch (const lang::Exception& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message([] { AesCipher(counting(20), 0, AesCipher::PAD_MODE_PKCS7); }),
              "Key length (20) is not either 16, 24 or 32 octets");
    // The key is valid in itself but contradicts the selector, which asks for 16 bytes.
    EXPECT_EQ(message([] { AesCipher(counting(32), 1, AesCipher::PAD_MODE_PKCS7); }),
              "Invalid key length for decrypter: 32, expected: 16");
    EXPECT_EQ(message([] { AesCipher(counting(32), 4, AesCipher::PAD_MODE_PKCS7); }),
              "Unexpected KeyLengthBits value");
    AesCipher cipher(counting(16), 0, AesCipher::PAD_MODE_NOPAD);
    std::vector<uint8_t> output;
    EXPECT_EQ(message([&] { cipher.encrypt(counting(15), output); }),
              "Encryption with PadMode = PAD_MODE_NOPAD requires input size to be multiple of BLOCK_SIZE");
}

} // namespace
