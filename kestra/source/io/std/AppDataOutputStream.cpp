#include "io/AppDataOutputStream.h"

#include "../RootedPath.h"
#include "BufferedFile.h"
#include "io/IOException.h"
#include "io/Roots.h"
#include "lang/Format.h"
#include "lang/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace io {

namespace {

#define SAVE_ERROR(...)                                                                                      \
    ::lang::log::log("AppDataOutputStream", "io/std/AppDataOutputStream", "~Impl", __LINE__,                 \
                     ::lang::log::ERROR, __VA_ARGS__)

} // namespace

struct AppDataOutputStream::Impl {
    std::string targetPath;
    FILE* file = nullptr;
    bool failed = false;

    explicit Impl(const std::string& path) : targetPath(detail::joinRoot(getAppDataRoot(), path)) {
        file = std::fopen((targetPath + ".tmp").c_str(), "wb");
        if (!file) {
            const int e = errno;
            throw IOException(lang::Format("Failed to open {0} for writing, with errno {1} ({2})", targetPath,
                                           e, std::strerror(e)));
        }
    }

    // Commits: the target changes only by the final rename, and only when nothing failed.
    ~Impl() {
        if (failed) {
            std::fclose(file);
            return;
        }
        // Always synchronised, so a crash right after the rename cannot leave an empty file.
        if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
            SAVE_ERROR("Failed to synchronize, not saving %s: %s", targetPath.c_str(), std::strerror(errno));
            failed = true;
        }
        if (std::fclose(file) != 0) {
            SAVE_ERROR("Cannot close file, not saving %s: %s", targetPath.c_str(), std::strerror(errno));
            return;
        }
        if (failed) return;
        if (std::rename((targetPath + ".tmp").c_str(), targetPath.c_str()) != 0)
            SAVE_ERROR("Cannot rename file, not saving %s: %s", targetPath.c_str(), std::strerror(errno));
    }
};

#undef SAVE_ERROR

AppDataOutputStream::AppDataOutputStream(const std::string& path) : m_impl(std::make_unique<Impl>(path)) {}

// Every save is synchronised, so asking for it changes nothing.
AppDataOutputStream::AppDataOutputStream(const std::string& path, bool /*synchronise*/)
    : m_impl(std::make_unique<Impl>(path)) {}

AppDataOutputStream::~AppDataOutputStream() = default;

size_t AppDataOutputStream::write(const void* data, size_t count) {
    if (m_impl->failed)
        throw IOException(lang::Format("Writing to {0} failed, stream state broken", m_impl->targetPath));
    try {
        return detail::writeBuffered(m_impl->file, data, count, m_impl->targetPath);
    } catch (...) {
        m_impl->failed = true;
        throw;
    }
}

std::string AppDataOutputStream::toString() {
    return m_impl->targetPath;
}

} // namespace io
