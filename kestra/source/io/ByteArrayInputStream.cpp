#include "io/ByteArrayInputStream.h"

#include "MemoryCursor.h"

#include <cstring>
#include <utility>

namespace io {

ByteArrayInputStream::ByteArrayInputStream() = default;

ByteArrayInputStream::ByteArrayInputStream(const void* data, size_t size) {
    setData(data, size);
}

ByteArrayInputStream::ByteArrayInputStream(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

ByteArrayInputStream::ByteArrayInputStream(std::vector<uint8_t>&& bytes) : m_bytes(std::move(bytes)) {}

ByteArrayInputStream::ByteArrayInputStream(InputStream* source)
    : m_bytes(InputStream::readAll(*source)), m_name(source->toString()) {}

void ByteArrayInputStream::setData(const void* data, size_t size) {
    m_bytes.resize(size);
    if (data && size) std::memcpy(m_bytes.data(), data, size);
    m_position = 0;
}

size_t ByteArrayInputStream::read(void* buffer, size_t count) {
    return detail::readAt(m_bytes.data(), m_bytes.size(), m_position, buffer, count);
}

size_t ByteArrayInputStream::skip(size_t count) {
    return detail::skipAt(m_bytes.size(), m_position, count);
}

bool ByteArrayInputStream::seek(int64_t offset, int origin) {
    detail::seekTo(m_position, m_bytes.size(), offset, origin);
    return true;
}

int64_t ByteArrayInputStream::tell() {
    return static_cast<int64_t>(m_position);
}

uint64_t ByteArrayInputStream::available() {
    return detail::remaining(m_position, m_bytes.size());
}

std::string ByteArrayInputStream::toString() {
    return m_name.empty() ? "ByteArrayInputStream" : m_name;
}

} // namespace io
