/*
 * Decodes MP3 through libmpg123's feed mode, in which the library never touches the stream itself.
 * decodeHeader() must come first, as it feeds until the format is known and stores it;
 * decodeToCache() then appends PCM to the public cache, which the caller trims while keeping
 * cacheStart in step. Both call feed() whenever the library asks for more input.
 */
#include "Mp3Decoder.h"

#include "io/IOException.h"
#include "lang/Format.h"

#include <mpg123.h>

#include <mutex>

namespace audio {

namespace {

constexpr size_t FEED_BYTES = 16384;
constexpr size_t DECODE_BYTES = 16384;
// Bytes read in search of the first frame before the stream counts as no MP3 (tags included).
constexpr uint64_t MAX_HEADER_SEARCH = 8 << 20;

// A null handle leaves out the library's own error text, for failures that it did not report.
[[noreturn]] void fail(const char* what, io::InputStream& stream, mpg123_handle* handle) {
    const std::string name = stream.toString();
    if (!handle) throw io::IOException(lang::Format("{0} while reading MP3 {1}", what, name));
    throw io::IOException(
        lang::Format("{0} while reading MP3 {1}: {2}", what, name, mpg123_strerror(handle)));
}

} // namespace

Mp3Decoder::Mp3Decoder() {
    // The library is set up once per process, before the first handle, even if decoders are
    // created on several threads.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });
    int error = MPG123_OK;
    m_handle = mpg123_new(nullptr, &error);
    if (!m_handle)
        throw io::IOException(
            lang::Format("Failed to create MP3 decoder: {0}", mpg123_plain_strerror(error)));
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Every rate and channel count, always as 16-bit samples.
    mpg123_format_none(m_handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(m_handle) != MPG123_OK) {
        // The destructor does not run when a constructor throws, so the handle is freed by hand.
        mpg123_delete(m_handle);
        throw io::IOException("Failed to open MP3 decoder");
    }
}

Mp3Decoder::~Mp3Decoder() {
    mpg123_delete(m_handle);
}

// Checks the sync bits, then rules out reserved values. FF FB 90 passes: version 3, layer 1 (the
// code for layer III), bitrate index 9, rate index 0. Bitrate index 0, the free format, is refused
// too.
bool Mp3Decoder::isFrameHeader(const uint8_t* b, size_t size) {
    if (size < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    const int version = (b[1] >> 3) & 3;
    const int layer = (b[1] >> 1) & 3;
    const int bitrate = b[2] >> 4;
    const int rate = (b[2] >> 2) & 3;
    return version != 1 && layer == 1 && bitrate != 0 && bitrate != 15 && rate != 3;
}

bool Mp3Decoder::feed(io::InputStream& stream) {
    if (m_streamEnded) return false;
    uint8_t buffer[FEED_BYTES];
    const size_t got = stream.read(buffer, sizeof buffer);
    if (got == 0) {
        m_streamEnded = true;
        return false;
    }
    if (mpg123_feed(m_handle, buffer, got) != MPG123_OK) fail("Failed to feed", stream, m_handle);
    return true;
}

void Mp3Decoder::decodeHeader(io::InputStream& stream) {
    uint64_t searched = 0;
    for (;;) {
        size_t done = 0;
        uint8_t none[1];
        // A read of zero bytes makes the library parse up to the first frame without handing out
        // PCM, so no samples are lost before decodeToCache().
        const int result = mpg123_read(m_handle, none, 0, &done);
        if (result == MPG123_NEW_FORMAT) break;
        if (result == MPG123_NEED_MORE || result == MPG123_OK) {
            // Each piece counts as a full 16384 bytes even if shorter, so the search gives up
            // after 513 pieces at most.
            if (searched > MAX_HEADER_SEARCH || !feed(stream)) fail("No MPEG audio frame", stream, nullptr);
            searched += FEED_BYTES;
            continue;
        }
        fail("Bad MPEG audio header", stream, m_handle);
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK ||
        encoding != MPG123_ENC_SIGNED_16)
        fail("Unsupported MPEG audio format", stream, m_handle);
    m_rate = int32_t(rate);
    m_channels = channels;
}

// Target is the total cache size, and the result is the number of bytes added. Whole blocks are
// asked for, so the cache may overshoot: an empty cache with target 20000 can end at 32768. A
// result of 0 tells readCached() that nothing more came.
int32_t Mp3Decoder::decodeToCache(io::InputStream& stream, int64_t target) {
    const size_t before = cache.size();
    while (!m_ended && (target < 0 || int64_t(cache.size()) < target)) {
        const size_t offset = cache.size();
        cache.resize(offset + DECODE_BYTES);
        size_t done = 0;
        const int result = mpg123_read(m_handle, cache.data() + offset, DECODE_BYTES, &done);
        // Cut back to what was written, before the result is looked at, because PCM may arrive
        // together with a call for more input.
        cache.resize(offset + done);
        switch (result) {
        case MPG123_OK:
            break;
        case MPG123_NEED_MORE:
            if (!feed(stream)) m_ended = true;
            break;
        case MPG123_NEW_FORMAT: {
            // A stream that changes its format halfway plays up to the change.
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(m_handle, &rate, &channels, &encoding);
            if (rate != m_rate || channels != m_channels) m_ended = true;
            break;
        }
        default:
            // Damage the decoder cannot step over ends the sound where it is.
            m_ended = true;
            break;
        }
    }
    return int32_t(cache.size() - before);
}

} // namespace audio
