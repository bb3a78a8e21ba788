/*
 * Implements file and folder operations directly on POSIX calls and turns their failures into
 * IOException. Type queries go through getFileMode, where a missing path is mode 0 and not an
 * error, so they can be asked before anything exists. createDirectory climbs through missing
 * parents by recursion, copy descends through enumerate, and enumerate itself works through a
 * queue of folders. remove gets the cause of a failed tree walk back through a per-thread
 * variable.
 */
#include "io/BasicFileSystem.h"

#include "io/FileInputStream.h"
#include "io/FileOutputStream.h"
#include "io/FileSystemAdapter.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/Format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ftw.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace io {

namespace {

// The error number is passed in, so it is read before the formatting here can change errno.
// Patterns take the path as {0}, the number as {1} and its text as {2}.
[[noreturn]] void fail(const char* pattern, const std::string& path, int e) {
    throw IOException(lang::Format(pattern, path, e, std::strerror(e)));
}

void statOrThrow(const std::string& path, struct stat& st) {
    if (::stat(path.c_str(), &st) != 0) fail("Failed to stat file '{0}' with errno {1} ({2})", path, errno);
}

std::string parentOf(const std::string& path) {
    return PathName(path).getParent().path();
}

// An empty parent means that the path names no folder to create.
void createParentFolders(const std::string& path) {
    const std::string parent = parentOf(path);
    if (!parent.empty() && !BasicFileSystem::isDirectory(parent))
        BasicFileSystem::createDirectory(parent, true);
}

// Carries the errno of a failed removal out of nftw, whose callback has no user argument and whose
// own cleanup may change errno. One per thread, so parallel removals do not mix.
thread_local int g_removeErrno = 0;

// A nonzero result makes nftw stop at once, so the first failure is the one reported.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    if (::remove(path) == 0) return 0;
    g_removeErrno = errno;
    return -1;
}

// Closes the descriptor on every way out of copy, also when it throws.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::vector<std::string> patternComponents(const std::string& pattern) {
    std::vector<std::string> parts;
    if (pattern.empty()) return parts;
    size_t start = 0;
    for (size_t slash; (slash = pattern.find('/', start)) != std::string::npos; start = slash + 1)
        if (slash > start) parts.push_back(pattern.substr(start, slash - start));
    parts.push_back(pattern.substr(start));
    return parts;
}

// A folder waiting in enumerate's queue. relative is the prefix of reported names, and level picks
// the pattern component for its entries. The handle is opened only when the folder reaches the
// front and closed when it is popped, so one walk holds at most one open directory.
struct Folder {
    std::string absolute;
    std::string relative;
    size_t level;
    std::unique_ptr<DIR, int (*)(DIR*)> handle{nullptr, &closedir};
    bool opened = false;
};

} // namespace

// Created on first use and shared by all callers, who do not own it.
FileSystem* BasicFileSystem::fileSystem() {
    static FileSystemAdapter<BasicFileSystem> adapter;
    return &adapter;
}

lang::Ptr<InputStream> BasicFileSystem::createInputStream(const std::string& path) {
    return new FileInputStream(path);
}

lang::Ptr<OutputStream> BasicFileSystem::createOutputStream(const std::string& path, bool createParents) {
    if (createParents) createParentFolders(path);
    return new FileOutputStream(path);
}

lang::Ptr<MemoryMappedFile> BasicFileSystem::openMemoryMappedFile(const std::string& path) {
    return new MemoryMappedFile(path);
}

bool BasicFileSystem::exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Mode 0 matches no file type, so isFile and isDirectory answer false for a missing path. Other
// errors, such as a denied folder on the way, throw. Links are followed.
unsigned BasicFileSystem::getFileMode(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return st.st_mode;
    if (errno == ENOENT) return 0;
    fail("call to stat({0}) failed with errno {1} ({2})", path, errno);
}

bool BasicFileSystem::isFile(const std::string& path) {
    return S_ISREG(getFileMode(path));
}

bool BasicFileSystem::isDirectory(const std::string& path) {
    return S_ISDIR(getFileMode(path));
}

int64_t BasicFileSystem::getSize(const std::string& path) {
    struct stat st;
    statOrThrow(path, st);
    return st.st_size;
}

int64_t BasicFileSystem::getLastAccessTime(const std::string& path) {
    struct stat st;
    statOrThrow(path, st);
    return st.st_atime;
}

int64_t BasicFileSystem::getLastModifiedTime(const std::string& path) {
    struct stat st;
    statOrThrow(path, st);
    return st.st_mtime;
}

int64_t BasicFileSystem::getCreationTime(const std::string& path) {
    if (exists(path)) return 0;
    throw IOException(lang::Format("File does not exist: '{0}'", path));
}

// A null time sets access and modification time to now. Only a missing file leads to creation; if
// its folder is missing too, open fails and this throws.
void BasicFileSystem::touch(const std::string& path) {
    if (::utime(path.c_str(), nullptr) == 0) return;
    if (errno != ENOENT) fail("utime() failed for file '{0}' with errno {1} ({2})", path, errno);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd < 0) fail("open() failed for file '{0}' with errno {1} ({2})", path, errno);
    if (::close(fd) != 0) fail("close() failed for file '{0}' with errno {1} ({2})", path, errno);
}

// For a/b/c with only a present, the recursive call makes a/b first and then this one makes c.
void BasicFileSystem::createDirectory(const std::string& path, bool recursive) {
    if (recursive) {
        const std::string parent = parentOf(path);
        struct stat st;
        if (!parent.empty() && (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            createDirectory(parent, true);
    }
    // EEXIST is accepted because another process may create the folder between the check and this
    // call.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        fail("Failed to create directory {0} with errno {1} ({2})", path, errno);
}

void BasicFileSystem::remove(const std::string& path) {
    // A path that cannot be examined is reported as missing.
    struct stat st;
    // stat follows links, so the type is that of the target, but unlink and the walk below remove
    // the link itself.
    const unsigned mode = ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    int e = 0;
    if (S_ISREG(mode)) {
        if (::unlink(path.c_str()) != 0) e = errno;
    } else if (S_ISDIR(mode)) {
        g_removeErrno = 0;
        // FTW_DEPTH visits contents before their folder, which has to be empty to be removed.
        // FTW_PHYS keeps the walk from following links out of the tree. 64 bounds the descriptors
        // it holds open.
        if (::nftw(path.c_str(), &removeEntry, 64, FTW_DEPTH | FTW_PHYS) != 0)
            e = g_removeErrno ? g_removeErrno : errno;
    } else {
        e = ENOENT;
    }
    if (e) fail("Failed to remove {0} with errno {1} ({2})", path, e);
}

void BasicFileSystem::rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        // Saved first, as building the message may change errno.
        const int e = errno;
        throw IOException(lang::Format("Failed to rename '{0}' to '{1}' with errno {2} ({3})", from, to, e,
                                       std::strerror(e)));
    }
}

// rename cannot replace a folder that has contents, so an existing target folder is removed with
// everything in it. A target file is replaced by the rename itself.
void BasicFileSystem::move(const std::string& from, const std::string& to) {
    if (exists(to) && isDirectory(to)) remove(to);
    rename(from, to);
}

void BasicFileSystem::copy(const std::string& from, const std::string& to, bool createParents) {
    if (createParents) createParentFolders(to);
    // Only direct children are listed, and each folder among them is handled by its own recursive
    // call.
    if (isDirectory(from)) {
        for (const DirEntry& entry :
             enumerate(from, "", DirEntry::TYPE_FILE | DirEntry::TYPE_DIRECTORY, false))
            if (!entry.name.empty()) copy(from + "/" + entry.name, to + "/" + entry.name, createParents);
        return;
    }
    Descriptor in, out;
    in.fd = ::open(from.c_str(), O_RDONLY);
    if (in.fd < 0) fail("Failed to open file '{0}' with errno {1} ({2})", from, errno);
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        fail("Failed to get file information for '{0}' with errno {1} ({2})", from, errno);
    // The mask keeps the permission bits and drops the file type. They apply only if the target is
    // created here, and the umask still reduces them.
    out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 07777);
    if (out.fd < 0) fail("Failed to open file '{0}' with errno {1} ({2})", to, errno);

    const auto copyFailed = [&](int e) {
        throw IOException(lang::Format("Failed to copy '{0}' to '{1}' with errno {2} ({3})", from, to, e,
                                       std::strerror(e)));
    };
    // The whole file is held in memory at the size fstat saw, so bytes appended later are not
    // copied. An empty file skips both loops, but its target has been created already.
    std::vector<char> buffer(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A file that shrank while being read ends the read at its new end.
    while (got < buffer.size()) {
        const ssize_t n = ::read(in.fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) copyFailed(errno);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    // write may take only part of the data, so put moves on by what was accepted.
    for (size_t put = 0; put < got;) {
        const ssize_t n = ::write(out.fd, buffer.data() + put, got - put);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) copyFailed(errno);
        put += static_cast<size_t>(n);
    }
}

std::vector<DirEntry> BasicFileSystem::enumerate(const std::string& path, const std::string& pattern,
                                                 int typeMask, bool recursive) {
    std::vector<DirEntry> result;
    const std::string root = PathName(path).path();
    const std::vector<std::string> components = patternComponents(pattern);

    std::deque<Folder> queue;
    const auto enqueue = [&](const std::string& relative, size_t level) {
        Folder f;
        f.absolute = relative.empty() ? root : root + "/" + relative;
        f.relative = relative;
        f.level = level;
        queue.push_back(std::move(f));
    };
    enqueue("", 0);

    while (!queue.empty()) {
        Folder& folder = queue.front();
        if (!folder.opened) {
            folder.handle.reset(::opendir(folder.absolute.c_str()));
            folder.opened = true;
        }
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // has to be zero beforehand.
        errno = 0;
        const dirent* entry = folder.handle ? ::readdir(folder.handle.get()) : nullptr;
        if (!entry) {
            if (folder.handle && errno != 0) throw IOException(lang::Format("Call to readdir_r() failed"));
            queue.pop_front();
            continue;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = entry->d_type == DT_DIR;
        bool isReg = entry->d_type == DT_REG;
        // Some file systems leave the type unset, so it is looked up by path.
        if (entry->d_type == DT_UNKNOWN) {
            const unsigned mode = getFileMode(folder.absolute + "/" + name);
            isDir = S_ISDIR(mode);
            isReg = S_ISREG(mode);
        }
        if (!isDir && !isReg) continue;

        const std::string relative = folder.relative.empty() ? name : folder.relative + "/" + name;
        const size_t level = folder.level;
        // Queued before the name is matched, so recursion also enters folders that the pattern
        // rejects. Level 0 starts the pattern afresh inside them.
        if (recursive && isDir) enqueue(relative, 0);
        if (level < components.size() &&
            ::fnmatch(components[level].c_str(), name.c_str(), FNM_PATHNAME) != 0)
            continue;
        // The last component, or no pattern at all, decides on a result. The type mask filters
        // only what is reported, so folders are still descended into when just files are wanted.
        if (components.empty() || level + 1 >= components.size()) {
            const DirEntry::Type type = isDir ? DirEntry::TYPE_DIRECTORY : DirEntry::TYPE_FILE;
            if (typeMask & type) result.push_back({relative, type});
        } else if (isDir) {
            enqueue(relative, level + 1);
        }
    }
    return result;
}

} // namespace io
