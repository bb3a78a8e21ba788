/*
 * Turns an Ogg file, read in chunks from an input stream, into interleaved PCM bytes in a growing
 * cache. Raw bytes pass through libogg's sync layer to become pages, pages go by serial number to
 * their logical streams, and packets of the one chosen stream go through libvorbis to become float
 * samples. decodeHeader has to succeed before decodeToCache, since it sets up the sync state and
 * picks the stream. The sync state doubles as the end marker: once the input runs out it is
 * cleared, and later decode calls return 0.
 */
#include "OggDecoder.h"

#include "io/IOException.h"
#include "lang/Format.h"

#include <algorithm>
#include <cmath>

namespace audio {

namespace {

// The largest Ogg page: header, segment table and 255 full segments.
constexpr long kMaxPageBytes = 27 + 255 + 255 * 255;
// Reserving more than this up front only costs memory; the cache still grows as it must.
constexpr int64_t kMaxReserve = 1 << 20;

[[noreturn]] void fail(const char* message, long code) {
    throw io::IOException(lang::Format(message, code));
}

void check(int result, const char* message) {
    if (result != 0) fail(message, result);
}

} // namespace

int16_t OggDecoder::toSample(float x) {
    // Adding 0.5 and taking the floor rounds to nearest, halves upwards: 0.5 becomes 16383.5, then
    // 16384.
    const float scaled = static_cast<float>(static_cast<double>(x) * 32767.0 + 0.5);
    // The negated test also catches NaN, which compares false with everything and becomes silence.
    // An input of 1.0 scales to 32767.5 and is clamped here.
    if (!(scaled < 32767.0f)) return std::isnan(scaled) ? 0 : 32767;
    // Both limits are tested before the cast, because converting an out-of-range float to an
    // integer is undefined. An input of -1.0 gives -32766.5 and ends as -32767, so -32768 needs an
    // input below -1.0.
    if (scaled <= -32768.0f) return -32768;
    // floor, without a library call: truncation rounds negative values up.
    auto v = static_cast<int32_t>(scaled);
    // For example, -2.5 truncates to -2, which is greater, so it steps down to -3.
    if (static_cast<float>(v) > scaled) --v;
    return static_cast<int16_t>(v);
}

VorbisDecode::VorbisDecode() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
}

VorbisDecode::~VorbisDecode() {
    // block and dsp hold something to free only after initForData succeeded. The info goes last,
    // because the dsp state refers to it.
    if (initialised) {
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
}

// Needs an info already filled by all three header packets.
void VorbisDecode::initForData() {
    check(vorbis_synthesis_init(&dsp, &info),
          "VorbisDecode::initForData() vorbis_synthesis_init() failed with code {0}");
    const int result = vorbis_block_init(&dsp, &block);
    if (result != 0) {
        // initialised is still false, so the destructor would skip the dsp state; it has to be
        // released before the throw.
        vorbis_dsp_clear(&dsp);
        fail("VorbisDecode::initForData() vorbis_block_init() failed with code {0}", result);
    }
    initialised = true;
}

OggStream::OggStream(int32_t serial) {
    // If this throws, ~OggStream does not run, but the vorbis member is already built and is
    // destroyed normally.
    check(ogg_stream_init(&state, serial),
          "OggStream::OggStream() ogg_stream_init() returned error code {0}");
}

OggStream::~OggStream() {
    ogg_stream_clear(&state);
}

OggDecoder::~OggDecoder() {
    endOfData();
    m_active.reset();
    cache = {};
    m_streams.clear();
}

void OggDecoder::decodeHeader(io::InputStream& stream) {
    cache.clear();
    check(ogg_sync_init(&m_sync), "OggDecoder::decodeHeader() ogg_sync_init() returned error code {0}");
    m_syncInitialised = true;
    readHeaders(stream);
    // The map is sorted by serial, so when several streams have all their headers, the lowest
    // serial wins, whatever their order in the file.
    for (const auto& [serial, candidate] : m_streams) {
        if (candidate->headersComplete()) {
            m_active = candidate;
            break;
        }
    }
    if (!m_active) throw io::IOException("OggDecoder::decodeHeader() active vorbis stream not set");
    m_active->vorbis.initForData();
}

// Returns false only when no whole page is buffered and the input is at its end; a partial page
// left over is dropped. The page points into the sync buffer, so it must be handed to a stream
// before the next call.
bool OggDecoder::readPage(io::InputStream& stream, ogg_page& page) {
    for (;;) {
        const int found = ogg_sync_pageout(&m_sync, &page);
        if (found == 1) return true;
        // A negative answer means bytes were skipped to find the next page: ask again.
        if (found < 0) continue;
        if (stream.available() == 0) return false;
        // Room for the largest page, 65307 bytes, is requested each time; a shorter read is fine,
        // as the loop just asks again.
        char* buffer = ogg_sync_buffer(&m_sync, kMaxPageBytes);
        if (!buffer) throw io::IOException("OggDecoder::read_page() ogg_sync_buffer() failed");
        const size_t got = stream.read(buffer, kMaxPageBytes);
        // The stream claimed to have data, so an empty read is an error; carrying on could loop
        // forever.
        if (got == 0) throw io::IOException("OggDecoder::read_page() stream->read() failed");
        check(ogg_sync_wrote(&m_sync, static_cast<long>(got)),
              "OggDecoder::read_page() ogg_sync_wrote() failed with code {0}");
    }
}

// A serial seen before gets a fresh entry. If the replaced stream was the active one, m_active
// still keeps it alive.
std::shared_ptr<OggStream> OggDecoder::addStream(const ogg_page& page) {
    const int32_t serial = ogg_page_serialno(&page);
    auto stream = std::make_shared<OggStream>(serial);
    m_streams[serial] = stream;
    return stream;
}

OggStream* OggDecoder::findStream(const ogg_page& page, const char* message) {
    const int32_t serial = ogg_page_serialno(&page);
    const auto it = m_streams.find(serial);
    if (it == m_streams.end()) fail(message, serial);
    return it->second.get();
}

// Stops at the first packet that follows a Vorbis header in its stream but is no header itself, or
// quietly at the end of the input.
void OggDecoder::readHeaders(io::InputStream& stream) {
    ogg_page page;
    while (readPage(stream, page)) {
        if (ogg_page_bos(&page)) addStream(page);
        OggStream* target = findStream(page, "OggDecoder::read_headers() stream not found {0}");
        check(ogg_stream_pagein(&target->state, &page),
              "OggDecoder::read_headers() ogg_stream_pagein() returned error code {0}");
        ogg_packet packet;
        // Peeking leaves the packet queued, so the one that ends the headers is still there for
        // readPacket.
        while (ogg_stream_packetpeek(&target->state, &packet) == 1) {
            const int result =
                vorbis_synthesis_headerin(&target->vorbis.info, &target->vorbis.comment, &packet);
            // The first audio packet stays in its stream for decoding.
            if (result == OV_ENOTVORBIS && target->headersDone == 1) return;
            if (result == 0) {
                target->headersDone = 1;
                ++target->headerPackets;
            }
            // Reached by accepted headers and by packets of streams that are not Vorbis; removing
            // them lets the next peek advance.
            ogg_stream_packetout(&target->state, &packet);
        }
    }
}

bool OggDecoder::readPacket(io::InputStream& stream, ogg_packet& packet) {
    for (;;) {
        // The active stream is asked before any page is read, since readHeaders may have left
        // packets in it.
        const int result = ogg_stream_packetout(&m_active->state, &packet);
        if (result == 1) return true;
        // A hole in the data is reported once; the packets after it follow.
        if (result < 0) continue;
        ogg_page page;
        if (!readPage(stream, page)) return false;
        // A chained stream that begins after the headers is known, but never decoded.
        if (ogg_page_bos(&page)) addStream(page);
        OggStream* target =
            findStream(page, "OggDecoder::read_packet() ogg_page_serialno() stream not found {0}");
        check(ogg_stream_pagein(&target->state, &page),
              "OggDecoder::read_packet() ogg_stream_pagein() returned error code {0}");
        // Packets of the other streams are dropped at once, so they hold no memory.
        if (target != m_active.get()) {
            ogg_packet unused;
            // Holes return a negative value, so testing against 0 drains past them as well.
            while (ogg_stream_packetout(&target->state, &unused) != 0) {
            }
        }
    }
}

void OggDecoder::appendPcm(float** pcm, int frames) {
    const int channels = m_active->vorbis.info.channels;
    const size_t at = cache.size();
    // Two bytes per sample: 1024 stereo frames add 4096 bytes. The write pointer is taken
    // afterwards, because resizing may move the data.
    cache.resize(at + static_cast<size_t>(frames) * static_cast<size_t>(channels) * 2);
    uint8_t* out = cache.data() + at;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Going through unsigned keeps the bit pattern for the shift: -2 is 0xFFFE and is
            // written as FE, FF.
            const auto v = static_cast<uint16_t>(toSample(pcm[c][i]));
            *out++ = static_cast<uint8_t>(v & 0xFF);
            *out++ = static_cast<uint8_t>(v >> 8);
        }
    }
}

void OggDecoder::endOfData() {
    if (m_syncInitialised) {
        ogg_sync_clear(&m_sync);
        m_syncInitialised = false;
    }
}

// The target counts what the cache already holds, while the result counts only the bytes added.
// Packets are decoded whole, so the cache may end up larger than the target.
int32_t OggDecoder::decodeToCache(io::InputStream& stream, int64_t target) {
    if (!m_syncInitialised) return 0;
    const size_t before = cache.size();
    if (target > 0) cache.reserve(static_cast<size_t>(std::min(target, kMaxReserve)));
    VorbisDecode& vorbis = m_active->vorbis;
    ogg_packet packet;
    while (target < 0 || static_cast<int64_t>(cache.size()) < target) {
        if (!readPacket(stream, packet)) {
            endOfData();
            break;
        }
        check(vorbis_synthesis(&vorbis.block, &packet),
              "OggDecoder::decodeToCache() vorbis_synthesis() returned error code {0}");
        check(vorbis_synthesis_blockin(&vorbis.dsp, &vorbis.block),
              "OggDecoder::decodeToCache() vorbis_synthesis_blockin() returned error code {0}");
        float** pcm = nullptr;
        int frames = 0;
        // A packet may yield no frames, as the first one does. vorbis_synthesis_read marks frames
        // as consumed; without it the same ones would be offered again without end.
        while ((frames = vorbis_synthesis_pcmout(&vorbis.dsp, &pcm)) > 0) {
            appendPcm(pcm, frames);
            check(vorbis_synthesis_read(&vorbis.dsp, frames),
                  "OggDecoder::decodeToCache() vorbis_synthesis_read() returned error code {0}");
        }
    }
    return static_cast<int32_t>(cache.size() - before);
}

} // namespace audio
