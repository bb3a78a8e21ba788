/*
 * Reads a file into memory with plain system calls, reporting failures as errno values, and saves
 * one through the app data stream, where failures are exceptions.
 */
#include "Files.h"

#include "io/AppDataOutputStream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pf::linux {

int readWholeFile(const std::string& path, std::vector<char>& bytes, size_t limit, bool followLinks) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) return errno;
    char buffer[4096];
    // Bytes already in the vector count towards limit. A file longer than the limit is cut there
    // and still gives 0.
    while (bytes.size() < limit) {
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Taken before close, which may change errno.
            const int e = errno;
            ::close(fd);
            return e;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    return 0;
}

void saveAppDataFile(const std::string& name, const void* data, size_t size) {
    io::AppDataOutputStream out(name);
    out.write(data, size);
    out.close();
}

} // namespace pf::linux
