#pragma once

#include <cstdint>
#include <vector>

namespace io {

// Bytes that identify a kind of file.
struct FileSignature {
    // From the current position when at or after 0, else back from the end of the stream.
    int64_t offset = 0;
    std::vector<uint8_t> pattern;
    // Content byte j is ANDed with mask[j] before the comparison; bytes past the mask are compared as they
    // are.
    std::vector<uint8_t> mask;
};

} // namespace io
