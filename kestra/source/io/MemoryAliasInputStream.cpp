/*
 * Serves reads from a block of memory that it points at without copying, so the block must outlive
 * the stream, and keeps its place in m_position.
 */
#include "io/MemoryAliasInputStream.h"

#include "MemoryCursor.h"

namespace io {

MemoryAliasInputStream::MemoryAliasInputStream(const void* data, size_t size, const std::string& name)
    : m_data(static_cast<const uint8_t*>(data)), m_size(size), m_name(name) {}

size_t MemoryAliasInputStream::read(void* buffer, size_t count) {
    return detail::readAt(m_data, m_size, m_position, buffer, count);
}

size_t MemoryAliasInputStream::skip(size_t count) {
    return detail::skipAt(m_size, m_position, count);
}

bool MemoryAliasInputStream::seek(int64_t offset, int origin) {
    // Succeeds for any offset: a position past the end is kept, tell() reports it, and reads give
    // 0 bytes.
    detail::seekTo(m_position, m_size, offset, origin);
    return true;
}

int64_t MemoryAliasInputStream::tell() {
    return static_cast<int64_t>(m_position);
}

uint64_t MemoryAliasInputStream::available() {
    return detail::remaining(m_position, m_size);
}

std::string MemoryAliasInputStream::toString() {
    return m_name.empty() ? "MemoryAliasInputStream" : m_name;
}

} // namespace io
