/*
 * Fills a buffer with random bytes from getrandom, calling it until the whole size is covered.
 */
#include "Random.h"

#include "lang/Exception.h"
#include "lang/Format.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/random.h>

namespace pf::linux {

void fillRandom(void* buffer, size_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t got = ::getrandom(bytes, size, 0);
        if (got < 0) {
            // A signal cut the call short before it gave any bytes, so the same request is
            // repeated.
            if (errno == EINTR) continue;
            throw lang::Exception(
                lang::Format("getrandom failed with errno {0} ({1})", errno, std::strerror(errno)));
        }
        // The kernel may give fewer bytes than asked: after 256 of 300, the next call asks for 44.
        bytes += got;
        size -= static_cast<size_t>(got);
    }
}

} // namespace pf::linux
