#include "io/MemoryMappedFile.h"

#include "io/IOException.h"
#include "lang/Format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

namespace io {

MemoryMappedFile::MemoryMappedFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        const int e = errno;
        throw IOException(lang::Format("Failed to open {0} with errno {1} ({2})", path, e, std::strerror(e)));
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (size > 0) {
        void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fileno(file), 0);
        if (p == MAP_FAILED) {
            const int e = errno;
            std::fclose(file);
            throw IOException(
                lang::Format("Failed to map {0} with errno {1} ({2})", path, e, std::strerror(e)));
        }
        m_length = static_cast<size_t>(size);
        m_data = static_cast<const uint8_t*>(p);
    }
    std::fclose(file);
}

MemoryMappedFile::~MemoryMappedFile() {
    if (m_data) munmap(const_cast<uint8_t*>(m_data), m_length);
}

} // namespace io
