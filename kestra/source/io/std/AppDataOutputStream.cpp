#include "io/AppDataOutputStream.h"

#include "../RootedPath.h"
#include "BufferedFile.h"
#include "io/IOException.h"
#include "io/Roots.h"
#include "lang/Format.h"
#include "lang/Log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace io {

namespace {

#define SAVE_ERROR(...)                                                                                      \
    ::lang::log::log("AppDataOutputStream", "io/std/AppDataOutputStream", "~Impl", __LINE__,                 \
                     ::lang::log::ERROR, __VA_ARGS__)

// Temporaries are named "<target>.saving-XXXXXX", the six characters made unique by mkostemp.
constexpr std::string_view TEMPORARY_INFIX = ".saving-";
const size_t UNIQUE_LENGTH = 6;

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isTemporaryOf(const std::string& entry, const std::string& name) {
    const size_t unique = name.size() + TEMPORARY_INFIX.size();
    return entry.size() == unique + UNIQUE_LENGTH && entry.compare(0, name.size(), name) == 0 &&
           entry.compare(name.size(), TEMPORARY_INFIX.size(), TEMPORARY_INFIX) == 0 &&
           std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(unique), entry.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name in folder still refers to the regular file open as fd.
bool stillNamed(int fd, int folder, const char* name) {
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
           fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named);
}

// Every stream locks its temporary for its whole life, and a process that dies loses its locks:
// a temporary that can be locked was left by a save that never finished.
void removeLeftovers(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const int folderFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (!isTemporaryOf(entry->d_name, name)) continue;
        const int fd = openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, folderFd, entry->d_name))
            unlinkat(folderFd, entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

// Creates and locks a new temporary beside the target; -1 with errno set on failure.
int createTemporary(const std::string& target, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = target;
        path.append(TEMPORARY_INFIX).append(UNIQUE_LENGTH, 'X');
        const int fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            close(fd);
            // Locked by another save's sweep, which removes it: make another.
            if (e == EWOULDBLOCK) continue;
            unlink(path.c_str());
            errno = e;
            return -1;
        }
        // A sweep may have removed it between its creation and the lock.
        if (stillNamed(fd, AT_FDCWD, path.c_str())) return fd;
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

} // namespace

struct AppDataOutputStream::Impl {
    std::string targetPath;
    std::string temporaryPath;
    // Holds the temporary's lock until it is renamed or removed; the buffered file uses a duplicate.
    int lockFd = -1;
    FILE* file = nullptr;
    bool failed = false;
    bool committed = false;

    explicit Impl(const std::string& path) : targetPath(detail::joinRoot(getAppDataRoot(), path)) {
        removeLeftovers(folderOf(targetPath), nameOf(targetPath));
        lockFd = createTemporary(targetPath, temporaryPath);
        const int bufferedFd = lockFd < 0 ? -1 : fcntl(lockFd, F_DUPFD_CLOEXEC, 0);
        file = bufferedFd < 0 ? nullptr : fdopen(bufferedFd, "wb");
        if (!file) {
            const int e = errno;
            if (bufferedFd >= 0) ::close(bufferedFd);
            if (lockFd >= 0) discard();
            throw IOException(lang::Format("Failed to open {0} for writing, with errno {1} ({2})", targetPath,
                                           e, std::strerror(e)));
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ~Impl() {
        if (committed) return;
        if (failed) {
            abandon();
            return;
        }
        const std::string error = commit();
        if (!error.empty()) SAVE_ERROR("%s", error.c_str());
    }

    // After a failed write: the target stays as it was.
    void abandon() {
        committed = true;
        std::fclose(file);
        discard();
    }

    // Commits: the target changes only by the final rename, and only when nothing failed; the text
    // of the failure, empty when the target was replaced.
    std::string commit() {
        committed = true;
        std::string error;
        // Always synchronised, so a crash right after the rename cannot leave an empty file.
        if (std::fflush(file) != 0 || fsync(fileno(file)) != 0)
            error = notSaving("Failed to synchronize");
        if (std::fclose(file) != 0 && error.empty()) error = notSaving("Cannot close file");
        if (error.empty() && std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0)
            error = notSaving("Cannot rename file");
        if (!error.empty()) {
            failed = true;
            discard();
            return error;
        }
        ::close(lockFd);
        synchronizeFolder();
        return error;
    }

    std::string notSaving(const char* what) const {
        return std::string(what) + ", not saving " + targetPath + ": " + std::strerror(errno);
    }

    // Removes the temporary while still holding its lock, so no sweep races for it.
    void discard() {
        unlink(temporaryPath.c_str());
        ::close(lockFd);
    }

    // The rename lives in the folder: without this a crash could bring back the old file.
    void synchronizeFolder() {
        const int fd = open(folderOf(targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && fsync(fd) == 0) {
            ::close(fd);
            return;
        }
        SAVE_ERROR("Saved %s, but its folder could not be synchronized: %s", targetPath.c_str(),
                   std::strerror(errno));
        if (fd >= 0) ::close(fd);
    }
};

#undef SAVE_ERROR

AppDataOutputStream::AppDataOutputStream(const std::string& path) : m_impl(std::make_unique<Impl>(path)) {}

// Every save is synchronised, so asking for it changes nothing.
AppDataOutputStream::AppDataOutputStream(const std::string& path, bool /*synchronise*/)
    : m_impl(std::make_unique<Impl>(path)) {}

AppDataOutputStream::~AppDataOutputStream() = default;

void AppDataOutputStream::close() {
    if (m_impl->committed) return;
    if (m_impl->failed) {
        m_impl->abandon();
        throw IOException(lang::Format("Writing to {0} failed, stream state broken", m_impl->targetPath));
    }
    const std::string error = m_impl->commit();
    if (!error.empty()) throw IOException(error.c_str());
}

size_t AppDataOutputStream::write(const void* data, size_t count) {
    if (m_impl->failed || m_impl->committed)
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
