#pragma once

#include "io/ByteArrayInputStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace io {

// The bytes of one archive entry, named after the entry.
class ZipEntryInputStream : public ByteArrayInputStream {
public:
    ZipEntryInputStream(std::vector<uint8_t>&& bytes, const std::string& name);

    std::string toString() override { return m_name; }

private:
    std::string m_name;
};

} // namespace io
