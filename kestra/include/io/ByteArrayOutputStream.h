#pragma once

#include "io/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace io {

// Collects written bytes in memory.
class ByteArrayOutputStream : public OutputStream {
public:
    explicit ByteArrayOutputStream(size_t initialCapacity = 0);

    size_t write(const void* data, size_t count) override;
    std::string toString() override;

    // Empties the buffer and keeps its capacity.
    void reset() { m_bytes.clear(); }
    const std::vector<uint8_t>& buffer() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace io
