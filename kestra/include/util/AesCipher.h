#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace util {

// AES in CBC mode with an all-zero initialisation vector over whole byte vectors.
class AesCipher {
public:
    enum PadMode : int { PAD_MODE_PKCS7 = 0, PAD_MODE_RANDOM = 1, PAD_MODE_NOPAD = 2 };
    // Key size selector: from the key's length, or 128, 192 or 256 bits.
    enum KeyLengthBits : int {
        KEY_LENGTH_FROM_KEY = 0,
        KEY_LENGTH_128 = 1,
        KEY_LENGTH_192 = 2,
        KEY_LENGTH_256 = 3
    };

    static constexpr size_t BLOCK_SIZE = 16;

    // Throws lang::Exception when the key does not fit the selector.
    AesCipher(const std::vector<uint8_t>& key, int keyLengthBits, PadMode padMode);
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;

    // An empty input leaves the output untouched.
    void encrypt(const std::vector<uint8_t>& input, std::vector<uint8_t>& output);
    // False for a length that is not whole blocks or a bad last fill byte.
    bool decrypt(const std::vector<uint8_t>& input, std::vector<uint8_t>& output);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace util
