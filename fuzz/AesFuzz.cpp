/*
 * One selector byte decides the settings on both sides: its remainder by 3 is the padding mode,
 * and its quotient by 3, taken modulo 3 again, is the key length. The target tries the input as
 * cipher text first, then sends the result through encrypt and decrypt on the same cipher object.
 * The seed writer counts through the nine combinations with matching arithmetic, so a seed
 * decrypts under the settings its own first byte selects.
 */
#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "util/AesCipher.h"

namespace {

// The key depends on the length alone, so the target and the seeds agree on it. The cast keeps the
// low 8 bits: byte 0 is 0x5A, byte 1 is 0x5A ^ 31 = 0x45.
std::vector<uint8_t> keyOf(size_t length) {
    std::vector<uint8_t> key(length);
    for (size_t i = 0; i < length; ++i)
        key[i] = uint8_t(0x5A ^ (i * 31));
    return key;
}

} // namespace

// The first byte chooses the key length and the padding; the rest is decrypted, and what it gives (or
// the rest itself) encrypts and decrypts back to itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t keyLengths[] = {16, 24, 32};
    const auto padMode = util::AesCipher::PadMode(data[0] % 3);
    const std::vector<uint8_t> input(data + 1, data + size);
    // A first byte of 7 gives padding mode 7 % 3 = 1 and index 7 / 3 = 2, a 32-byte key.
    util::AesCipher cipher(keyOf(keyLengths[(data[0] / 3) % 3]), util::AesCipher::KEY_LENGTH_FROM_KEY,
                           padMode);
    std::vector<uint8_t> plain;
    if (!cipher.decrypt(input, plain)) plain = input;
    // Without padding only whole blocks can make the round trip, so a 5-byte text stops here in
    // that mode.
    if (plain.empty() || (padMode == util::AesCipher::PAD_MODE_NOPAD && plain.size() % 16)) return 0;
    std::vector<uint8_t> encrypted, decrypted;
    cipher.encrypt(plain, encrypted);
    fuzz::check(encrypted.size() % util::AesCipher::BLOCK_SIZE == 0, "the encryption is whole blocks");
    fuzz::check(cipher.decrypt(encrypted, decrypted), "our own encryption decrypts");
    fuzz::check(decrypted == plain, "decryption gives back the plain text",
                std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()),
                std::string_view(reinterpret_cast<const char*>(decrypted.data()), decrypted.size()));
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    for (uint8_t selector = 0; selector < 9; ++selector) {
        util::AesCipher cipher(keyOf(16 + 8 * (selector / 3)), util::AesCipher::KEY_LENGTH_FROM_KEY,
                               util::AesCipher::PadMode(selector % 3));
        // Exactly 32 characters, two whole blocks, so the mode without padding can encrypt it too.
        const std::string text = "a registry of some length, 32 b.";
        std::vector<uint8_t> encrypted{selector};
        std::vector<uint8_t> body;
        cipher.encrypt(std::vector<uint8_t>(text.begin(), text.end()), body);
        encrypted.insert(encrypted.end(), body.begin(), body.end());
        seeds.add("mode" + std::to_string(selector), encrypted);
    }
}
