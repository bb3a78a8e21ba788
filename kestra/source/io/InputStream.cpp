/*
 * Forwards every stream operation to whichever stream stream() returns, and answers with zero,
 * false or an empty string when it returns null. The static readers drain a stream into a vector
 * or string through one shared template. That template asks available() once, checks the answer
 * against the limit, then calls read() until the announced bytes are in or the stream ends.
 */
#include "io/InputStream.h"

#include "io/IOException.h"
#include "lang/Format.h"

#include <cstdint>

namespace io {

InputStream::InputStream(const lang::Ptr<InputStream>& source) : m_source(source), m_target(this) {}

InputStream::InputStream(InputStream* target) : m_target(target) {}

InputStream::~InputStream() = default;

// A stream with nothing behind it behaves as an empty one rather than dereferencing null.
size_t InputStream::read(void* buffer, size_t count) {
    InputStream* s = stream();
    return s ? s->read(buffer, count) : 0;
}

size_t InputStream::skip(size_t count) {
    InputStream* s = stream();
    return s ? s->skip(count) : 0;
}

bool InputStream::seek(int64_t offset, int origin) {
    InputStream* s = stream();
    return s ? s->seek(offset, origin) : false;
}

int64_t InputStream::tell() {
    InputStream* s = stream();
    return s ? s->tell() : 0;
}

uint64_t InputStream::available() {
    InputStream* s = stream();
    return s ? s->available() : 0;
}

std::string InputStream::toString() {
    InputStream* s = stream();
    return s ? s->toString() : std::string();
}

namespace {

// Reads up to the announced size; a short read is read on, and what never came is cut off.
template <class Container> Container readRest(InputStream& stream, uint64_t limit = UINT64_MAX) {
    Container out;
    // The announced size is a ceiling: bytes beyond it stay unread, and a stream announcing 0
    // gives an empty result without a read.
    const uint64_t n = stream.available();
    // Checked before the buffer grows, so an oversized announcement costs no memory. With limit
    // 10, n = 10 passes and 11 throws.
    if (n > limit)
        throw IOException(lang::Format("{0} is too large: {1} bytes, limit {2}", stream.toString(),
                                       std::to_string(n), std::to_string(limit)));
    if (n == 0) return out;
    out.resize(static_cast<size_t>(n));
    size_t got = 0;
    while (got < out.size()) {
        // With 10 announced and reads of 4, 4 and 0 bytes, got ends at 8 and the result is cut to
        // 8.
        const size_t k = stream.read(&out[got], out.size() - got);
        if (k == 0) break;
        got += k;
    }
    out.resize(got);
    return out;
}

} // namespace

std::vector<uint8_t> InputStream::readAll(InputStream& stream) {
    return readRest<std::vector<uint8_t>>(stream);
}

std::string InputStream::readAllAsString(InputStream& stream) {
    return readRest<std::string>(stream);
}

std::vector<uint8_t> InputStream::readAll(InputStream& stream, uint64_t limit) {
    return readRest<std::vector<uint8_t>>(stream, limit);
}

std::string InputStream::readAllAsString(InputStream& stream, uint64_t limit) {
    return readRest<std::string>(stream, limit);
}

} // namespace io
