#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace io::detail {

// Position arithmetic of the streams over memory. seek stores any position, wrapping like unsigned
// numbers; reads then see only the part of the block at or after it, so none leaves the block.
inline uint64_t remaining(uint64_t position, size_t size) {
    return position < size ? size - position : 0;
}

inline size_t readAt(const uint8_t* data, size_t size, uint64_t& position, void* buffer, size_t count) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(count, remaining(position, size)));
    if (k) std::memcpy(buffer, data + position, k);
    position += k;
    return k;
}

inline size_t skipAt(size_t size, uint64_t& position, size_t count) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(count, remaining(position, size)));
    position += k;
    return k;
}

inline void seekTo(uint64_t& position, size_t size, int64_t offset, int origin) {
    const uint64_t delta = static_cast<uint64_t>(offset);
    switch (origin) {
    case 0:
        position = delta;
        break;
    case 1:
        position += delta;
        break;
    case 2:
        position = size + delta;
        break;
    default:
        break;
    }
}

} // namespace io::detail
