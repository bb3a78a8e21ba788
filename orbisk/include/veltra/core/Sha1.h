#pragma once

#include "util/Sha1.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nbx {

// SHA-1 over pieces of input; the engine's digest underneath.
class Sha1 {
public:
    void reset();
    void update(const void* data, size_t length);
    void finalize();
    // The 20 bytes of the last finalize.
    const uint8_t* getHash() const { return m_hash; }

private:
    util::Sha1Context m_context;
    uint8_t m_hash[20] = {};
};

// SHA-1 applied count times, each over the previous 20-byte digest; count 0 gives the input.
std::string sha1Iterated(const std::string& bytes, int count);

} // namespace nbx
