#pragma once

#include "io/DataInputStream.h"
#include "io/MemoryAliasInputStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game::detail {

// A four-letter chunk or magic id as the big-endian integer it is read as.
constexpr int32_t fourCC(const char (&id)[5]) {
    return static_cast<int32_t>(uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 |
                                uint32_t(uint8_t(id[2])) << 8 | uint32_t(uint8_t(id[3])));
}

constexpr int32_t MAGIC_VO3Z = fourCC("VO3Z");
constexpr int32_t MAGIC_VLTR = fourCC("VLTR");

// A whole file held in memory and read big-endian; messages name the file by name.
class MemoryFile {
public:
    MemoryFile(std::vector<uint8_t> bytes, const std::string& name)
        : m_bytes(std::move(bytes)), m_memory(m_bytes.data(), m_bytes.size(), name), m_in(&m_memory) {}
    // Everything that remains in the stream, under the stream's name.
    explicit MemoryFile(io::InputStream& stream)
        : MemoryFile(io::InputStream::readAll(stream), stream.toString()) {}

    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    io::DataInputStream& in() { return m_in; }
    uint64_t left() { return m_memory.available(); }
    std::string name() { return m_memory.toString(); }

    // The first four bytes as an integer; 0 for a shorter file.
    int32_t readMagic();
    // Reads the length after the magic and throws io::IOException (pattern, name) when it claims more
    // than the file still holds.
    void checkLength(const char* pattern);
    // Skips size bytes (taken unsigned); false when the file ends first.
    bool skip(int32_t size);

private:
    std::vector<uint8_t> m_bytes;
    io::MemoryAliasInputStream m_memory;
    io::DataInputStream m_in;
};

// The chunk walk: onChunk(id, size) reads the chunk it knows and returns true, or returns false to have
// it skipped by its size. A skip past the end ends the walk.
template <class F> void walkChunks(MemoryFile& file, F&& onChunk) {
    while (file.left() > 0) {
        const int32_t id = file.in().readInt();
        const int32_t size = file.in().readInt();
        if (!onChunk(id, size) && !file.skip(size)) return;
    }
}

// Inside a chunk: reads its version and, when accept refuses it, skips the rest of the chunk.
// Returns the accepted version or 0.
template <class F> int readVersion(MemoryFile& file, int32_t size, F&& accept) {
    const int version = file.in().readShort();
    if (accept(version)) return version;
    file.skip(static_cast<int32_t>(static_cast<uint32_t>(size) - 2u));
    return 0;
}

} // namespace game::detail
