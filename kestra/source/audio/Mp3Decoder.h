#pragma once

#include "io/InputStream.h"

#include <cstdint>
#include <vector>

struct mpg123_handle_struct;

namespace audio {

// Decodes an MPEG audio stream (MP3) with libmpg123 into a window of 16-bit little-endian PCM, fed from
// the stream as it is read.
class Mp3Decoder {
public:
    Mp3Decoder();
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Reads from the stream's position until the first frame tells the format; throws io::IOException
    // naming the stream when none comes.
    void decodeHeader(io::InputStream& stream);
    // Decodes until the cache holds target bytes (all of the rest when target is negative).
    int32_t decodeToCache(io::InputStream& stream, int64_t target);

    int32_t getChannels() const { return m_channels; }
    int32_t getRate() const { return m_rate; }

    // Whether the first bytes are the header of an MPEG audio layer III frame.
    static bool isFrameHeader(const uint8_t* bytes, size_t size);

    int64_t cacheStart = 0;
    std::vector<uint8_t> cache;

private:
    // Hands the decoder the next piece of the stream; false at its end.
    bool feed(io::InputStream& stream);

    mpg123_handle_struct* m_handle = nullptr;
    int32_t m_channels = 0;
    int32_t m_rate = 0;
    bool m_streamEnded = false;
    bool m_ended = false;
};

} // namespace audio
