#pragma once

#include "lang/Object.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace io {

// A whole file mapped read-only; an empty file has no data.
class MemoryMappedFile : public lang::Object {
public:
    explicit MemoryMappedFile(const std::string& path);
    ~MemoryMappedFile() override;
    MemoryMappedFile(const MemoryMappedFile&) = delete;
    MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;

    size_t length() const { return m_length; }
    const uint8_t* data() const { return m_data; }

private:
    size_t m_length = 0;
    const uint8_t* m_data = nullptr;
};

} // namespace io
