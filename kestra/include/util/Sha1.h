#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace util {

// Incremental SHA-1: feed bytes in any pieces, then finalize once. reset starts over.
class Sha1Context {
public:
    Sha1Context() { reset(); }

    void reset();
    void update(const void* data, size_t size);
    // Pads and writes the 20-byte digest; the context must be reset before it takes more bytes.
    void finalize(uint8_t digest[20]);

private:
    uint32_t m_state[5];
    uint64_t m_bitCount;
    uint8_t m_block[64];
};

// The SHA-1 digest as 40 upper-case hexadecimal characters.
std::string sha1(const std::string& text);
std::string sha1(const std::vector<uint8_t>& bytes);

} // namespace util
