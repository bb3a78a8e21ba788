#include "io/ByteArrayOutputStream.h"

namespace io {

ByteArrayOutputStream::ByteArrayOutputStream(size_t initialCapacity) {
    m_bytes.reserve(initialCapacity);
}

size_t ByteArrayOutputStream::write(const void* data, size_t count) {
    if (count == 0) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    return count;
}

std::string ByteArrayOutputStream::toString() {
    return "ByteArrayOutputStream";
}

} // namespace io
