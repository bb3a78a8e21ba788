/*
 * Copies one stream into another until a read returns nothing, and returns the number of bytes
 * read. The chunk is what the input first reports as available, at most 10240 bytes; up to 1024
 * fit on the stack. Nothing available means nothing is copied.
 */
#include "io/copyStream.h"

#include <algorithm>
#include <memory>

namespace io {

uint64_t copyStream(InputStream& in, OutputStream& out) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(in.available(), 10240));
    if (chunk == 0) return 0;
    uint8_t stackBuffer[1024];
    std::unique_ptr<uint8_t[]> heapBuffer;
    uint8_t* buffer = stackBuffer;
    if (chunk > sizeof(stackBuffer)) {
        heapBuffer.reset(new uint8_t[chunk]);
        buffer = heapBuffer.get();
    }
    uint64_t total = 0;
    size_t count = chunk;
    while (count != 0) {
        count = in.read(buffer, chunk);
        total += count;
        out.write(buffer, count);
    }
    return total;
}

} // namespace io
