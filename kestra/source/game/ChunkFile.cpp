/*
 * Checks a chunk file's magic, length and skips against the bytes it still holds.
 */
#include "ChunkFile.h"

#include "io/IOException.h"
#include "lang/Format.h"

namespace game::detail {

int32_t MemoryFile::readMagic() {
    return left() < 4 ? 0 : m_in.readInt();
}

void MemoryFile::checkLength(const char* pattern) {
    const uint32_t length = static_cast<uint32_t>(m_in.readInt());
    if (length > left()) throw io::IOException(lang::Format(pattern, name()));
}

bool MemoryFile::skip(int32_t size) {
    // Widening through uint32_t keeps -1 at 4294967295 bytes; a direct cast to uint64_t would
    // sign-extend it.
    const uint64_t count = static_cast<uint32_t>(size);
    return m_in.skip(count) == count;
}

} // namespace game::detail
