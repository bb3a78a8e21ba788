#include "io/FileInputStream.h"

#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/Format.h"
#include "lang/Log.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace io {

struct FileInputStream::Impl {
    std::string path;
    FILE* file = nullptr;

    explicit Impl(const std::string& p) : path(p) {
        // A folder name is refused before the file system sees it.
        if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
            throw IOException(lang::Format("Failed to open {0} with errno {1}", path, EINVAL));
        file = std::fopen(path.c_str(), "rb");
        // A folder opens as a file here but has no size to read; it fails like a failed open.
        struct stat st;
        if (file && fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fclose(file);
            file = nullptr;
            errno = EISDIR;
        }
        if (!file) {
            const int e = errno;
            lang::log::log("io", "io/std/FileInputStream", "Impl", __LINE__, lang::log::WARNING,
                           "Failed to open %s with errno %08x (%s)", path.c_str(), e, std::strerror(e));
            throw IOException(
                lang::Format("Failed to open {0} with errno {1} ({2})", path, e, std::strerror(e)));
        }
    }
    ~Impl() { std::fclose(file); }
};

FileInputStream::FileInputStream(const std::string& path)
    : m_impl(std::make_unique<Impl>(PathName(path).path())) {}

FileInputStream::~FileInputStream() = default;

size_t FileInputStream::read(void* buffer, size_t count) {
    const size_t n = std::fread(buffer, 1, count, m_impl->file);
    if (n < count && std::ferror(m_impl->file))
        throw IOException(
            lang::Format("Failed to read {0} bytes from {1}", static_cast<double>(count), m_impl->path));
    return n;
}

size_t FileInputStream::skip(size_t count) {
    // A count beyond the range of fseek would turn negative and move backwards.
    if (count > static_cast<size_t>(LONG_MAX) ||
        std::fseek(m_impl->file, static_cast<long>(count), SEEK_CUR) != 0)
        throw IOException(
            lang::Format("Failed to skip {0} bytes from {1}", static_cast<double>(count), m_impl->path));
    return count;
}

bool FileInputStream::seek(int64_t offset, int origin) {
    return std::fseek(m_impl->file, static_cast<long>(offset), origin) == 0;
}

int64_t FileInputStream::tell() {
    return std::ftell(m_impl->file);
}

uint64_t FileInputStream::available() {
    FILE* f = m_impl->file;
    const long here = std::ftell(f);
    const bool atEnd = here >= 0 && std::fseek(f, 0, SEEK_END) == 0;
    const long end = atEnd ? std::ftell(f) : -1;
    const bool back = here >= 0 && std::fseek(f, here, SEEK_SET) == 0;
    if (std::ferror(f) || end < 0 || !back)
        throw IOException(lang::Format("Failed to seek {0}", m_impl->path));
    return end > here ? static_cast<uint64_t>(end - here) : 0;
}

std::string FileInputStream::toString() {
    return m_impl->path;
}

} // namespace io
