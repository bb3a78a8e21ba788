#pragma once

#include "io/InputStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace io {

// Serves bytes that it owns.
class ByteArrayInputStream : public InputStream {
public:
    ByteArrayInputStream();
    // With null data the bytes are size zeros.
    ByteArrayInputStream(const void* data, size_t size);
    explicit ByteArrayInputStream(const std::vector<uint8_t>& bytes);
    explicit ByteArrayInputStream(std::vector<uint8_t>&& bytes);
    // Takes everything that remains in source and its name; source is not kept.
    explicit ByteArrayInputStream(InputStream* source);

    // Resizes to size (leading bytes kept, new ones zero), copies data over them, rewinds.
    void setData(const void* data, size_t size);
    const uint8_t* data() const { return m_bytes.data(); }

    size_t read(void* buffer, size_t count) override;
    size_t skip(size_t count) override;
    bool seek(int64_t offset, int origin) override;
    int64_t tell() override;
    uint64_t available() override;
    std::string toString() override;

private:
    std::vector<uint8_t> m_bytes;
    std::string m_name;
    uint64_t m_position = 0;
};

} // namespace io
