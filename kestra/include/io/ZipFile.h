#pragma once

#include "io/InputStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace io {

// One archive kind. Indexes count the listed entries; directories are never listed.
class ZipFile {
public:
    virtual ~ZipFile() = default;
    // 0 on success, otherwise the kind's error code.
    virtual int open(InputStream* stream) = 0;
    virtual int list(std::vector<std::string>& names) = 0;
    // 0 with the entry's bytes (none for an empty entry), otherwise the kind's error code.
    virtual int extractTo(size_t index, std::vector<uint8_t>& bytes) = 0;
    // Empty when the entry cannot be extracted.
    virtual std::vector<uint8_t> extract(size_t index) = 0;
};

} // namespace io
