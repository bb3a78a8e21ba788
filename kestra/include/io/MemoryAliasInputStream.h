#pragma once

#include "io/InputStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace io {

// Reads a block of memory that it does not own; the block must outlive the stream.
class MemoryAliasInputStream : public InputStream {
public:
    MemoryAliasInputStream(const void* data, size_t size, const std::string& name);

    size_t read(void* buffer, size_t count) override;
    size_t skip(size_t count) override;
    bool seek(int64_t offset, int origin) override;
    int64_t tell() override;
    uint64_t available() override;
    std::string toString() override;

private:
    const uint8_t* m_data;
    size_t m_size;
    std::string m_name;
    uint64_t m_position = 0;
};

} // namespace io
