#include "io/FileOutputStream.h"

#include "BufferedFile.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/Format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace io {

namespace detail {

size_t writeBuffered(FILE* file, const void* data, size_t count, const std::string& path) {
    const size_t n = std::fwrite(data, 1, count, file);
    if (n == count) return count;
    if (!std::ferror(file)) return 0;
    throw IOException(lang::Format("Failed to write {0} bytes to {1}", static_cast<double>(count), path));
}

} // namespace detail

struct FileOutputStream::Impl {
    std::string path;
    FILE* file = nullptr;

    Impl(const std::string& p, const char* mode) : path(p) {
        file = std::fopen(path.c_str(), mode);
        if (!file) {
            const int e = errno;
            throw IOException(lang::Format("Failed to open {0} for writing with errno {1} ({2})", path, e,
                                           std::strerror(e)));
        }
    }
    ~Impl() { std::fclose(file); }
};

FileOutputStream::FileOutputStream(const std::string& path) : FileOutputStream(path, false) {}

FileOutputStream::FileOutputStream(const std::string& path, bool append)
    : m_impl(std::make_unique<Impl>(PathName(path).path(), append ? "ab" : "wb")) {}

FileOutputStream::~FileOutputStream() = default;

size_t FileOutputStream::write(const void* data, size_t count) {
    return detail::writeBuffered(m_impl->file, data, count, m_impl->path);
}

std::string FileOutputStream::toString() {
    return m_impl->path;
}

} // namespace io
