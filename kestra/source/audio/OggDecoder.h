#pragma once

#include "io/InputStream.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace audio {

// The Vorbis synthesis state of one logical stream.
struct VorbisDecode {
    VorbisDecode();
    ~VorbisDecode();
    VorbisDecode(const VorbisDecode&) = delete;
    VorbisDecode& operator=(const VorbisDecode&) = delete;

    void initForData();

    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    bool initialised = false;
};

// One logical bitstream of an Ogg file.
struct OggStream {
    explicit OggStream(int32_t serial);
    ~OggStream();
    OggStream(const OggStream&) = delete;
    OggStream& operator=(const OggStream&) = delete;

    // The identification, comment and setup headers all arrived: the stream can be decoded.
    bool headersComplete() const { return headerPackets >= 3; }

    ogg_stream_state state;
    int32_t headersDone = 0;
    int32_t headerPackets = 0;
    VorbisDecode vorbis;
};

// Decodes the first complete Vorbis stream of an Ogg file into a window of 16-bit little-endian PCM.
class OggDecoder {
public:
    OggDecoder() = default;
    ~OggDecoder();
    OggDecoder(const OggDecoder&) = delete;
    OggDecoder& operator=(const OggDecoder&) = delete;

    // Reads the headers from the stream's position and chooses the stream to decode.
    void decodeHeader(io::InputStream& stream);
    // Decodes until the cache holds target bytes (all of the rest when target is negative).
    int32_t decodeToCache(io::InputStream& stream, int64_t target);

    int32_t getChannels() const { return m_active->vorbis.info.channels; }
    int32_t getRate() const { return static_cast<int32_t>(m_active->vorbis.info.rate); }
    bool exhausted() const { return !m_syncInitialised; }
    // A decoded sample as 16-bit PCM: rounded to nearest, clamped.
    static int16_t toSample(float x);

    int64_t cacheStart = 0;
    std::vector<uint8_t> cache;

private:
    bool readPage(io::InputStream& stream, ogg_page& page);
    void readHeaders(io::InputStream& stream);
    bool readPacket(io::InputStream& stream, ogg_packet& packet);
    std::shared_ptr<OggStream> addStream(const ogg_page& page);
    OggStream* findStream(const ogg_page& page, const char* message);
    void appendPcm(float** pcm, int frames);
    void endOfData();

    std::map<int32_t, std::shared_ptr<OggStream>> m_streams;
    ogg_sync_state m_sync{};
    std::shared_ptr<OggStream> m_active;
    bool m_syncInitialised = false;
};

} // namespace audio
