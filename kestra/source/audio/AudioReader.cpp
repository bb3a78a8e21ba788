/*
 * Turns a WAV, Ogg Vorbis, MP3 or headerless PCM stream into PCM bytes that can be read at any
 * byte position. The constructor picks the kind, and its setup method fills in the format fields
 * and leaves the stream where reading can go on. After that readData() dispatches on m_kind: WAV
 * and raw data are sought directly, while Ogg and MP3 go through a decoder whose cached window
 * moves forward with the reads. Reader, decoder and stream share one stream position, so a decoded
 * stream must not be moved by others between reads.
 */
#include "audio/AudioReader.h"

#include "Mp3Decoder.h"
#include "OggDecoder.h"

#include "io/IOException.h"
#include "lang/Exception.h"
#include "lang/Format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace audio {

namespace {

// Stands in for an Ogg stream's format until setDecodedFormat() puts in what the Vorbis header
// says.
constexpr AudioFormat kDefaultFormat{2, 16, 44100};
// The part of a "fmt " chunk that is looked at; longer chunks are skipped past.
constexpr uint32_t kFormatBufferBytes = 128;
// The fields read by setupWav(): tag 2, channels 2, rate 4, byte rate 4, block align 2 and bits 2
// make 16 bytes.
constexpr uint32_t kFormatFieldBytes = 16;
// Consumed Ogg bytes are dropped once the cache holds this many.
constexpr size_t kCacheDropBytes = 8000;
constexpr size_t kCacheReserveBytes = 16000;
// A jump forward is decoded in steps of this size, so the skipped PCM is never held at once.
constexpr int64_t kSkipStepBytes = 1 << 16;

// The low byte comes first: 0x44 0xAC gives 0xAC44, which is 44100.
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would
// otherwise move into the sign bit of an int.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Clamps instead of wrapping, so a length of 3,000,000,000 becomes 2,147,483,647 and not a
// negative size.
int32_t toInt32(uint64_t value) {
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

// A single read may give fewer bytes than asked for, so it is repeated until the count is met or a
// read returns 0. The result is short only in that last case.
size_t readFully(io::InputStream& stream, void* buffer, size_t count) {
    size_t got = 0;
    while (got < count) {
        const size_t n = stream.read(static_cast<uint8_t*>(buffer) + got, count - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

void readExactly(io::InputStream& stream, void* buffer, size_t count) {
    if (readFully(stream, buffer, count) != count)
        throw io::IOException(lang::Format("Failed to read {0} bytes from {1}", count, stream.toString()));
}

// Running out of stream ends the skip silently; setupWav() notices through available(). The cap of
// 1 << 30 per step keeps the count within a 32-bit size_t.
void skipFully(io::InputStream& stream, uint64_t count) {
    while (count > 0) {
        const size_t n = stream.skip(static_cast<size_t>(std::min<uint64_t>(count, 1u << 30)));
        if (n == 0) return;
        count -= n;
    }
}

// The cached window of a decoder whose PCM is made while it is read: position and count are the
// caller's, a jump forward decodes and drops what lies between.
template <class D>
int32_t readCached(D& d, io::InputStream& stream, void* destination, int32_t position, int32_t count) {
    // Position in the whole PCM just past the cached bytes, worked out anew on each call because
    // both parts change below.
    auto cacheEnd = [&d] { return d.cacheStart + static_cast<int64_t>(d.cache.size()); };
    // For position 200000 with an empty cache at 0, and steps that come out exact, three steps of
    // 65536 reach 196608 and a fourth decodes the last 3392. A step that yields nothing means the
    // position lies past the end of the sound.
    while (position > cacheEnd()) {
        d.cacheStart = cacheEnd();
        d.cache.clear();
        if (d.decodeToCache(stream, std::min(position - d.cacheStart, kSkipStepBytes)) == 0) return 0;
    }
    if (position == cacheEnd()) {
        d.cache.clear();
        // The loop above and the callers' restart leave position inside the window, so the erased
        // range never runs past the cache. Waiting for kCacheDropBytes avoids moving the remaining
        // bytes on each small read.
        d.cacheStart = position;
    } else if (d.cache.size() >= kCacheDropBytes && position > d.cacheStart) {
        d.cache.erase(d.cache.begin(), d.cache.begin() + (position - d.cacheStart));
        d.cacheStart = position;
    }
    // Summed in 64 bits, as position plus count may exceed an int32_t.
    const int64_t wantedEnd = static_cast<int64_t>(position) + count;
    if (cacheEnd() < wantedEnd) {
        if (d.cache.capacity() < kCacheReserveBytes) d.cache.reserve(kCacheReserveBytes);
        // The target is a cache size, not a position. With 4000 bytes cached from 10000 on, a read
        // of 3000 at 13000 ends at 16000, so the target is 4000 + 2000 = 6000.
        d.decodeToCache(stream, static_cast<int64_t>(d.cache.size()) + (wantedEnd - cacheEnd()));
    }
    const int64_t offset = position - d.cacheStart;
    // Decoding may stop short at the end of the sound, so only what the cache really holds is
    // copied.
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(d.cache.size()) - offset);
    if (n <= 0) return 0;
    std::memcpy(destination, d.cache.data() + offset, static_cast<size_t>(n));
    return static_cast<int32_t>(n);
}

// MPEG-2 and 2.5 frames, which the file-format table does not know, are MP3 too.
io::FileFormat detectKind(io::InputStream& stream) {
    const io::FileFormat kind = io::detectFileFormat(stream);
    if (kind != io::FILEFORMAT_UNKNOWN) return kind;
    uint8_t head[4];
    const int64_t start = stream.tell();
    const size_t got = readFully(stream, head, sizeof head);
    // The setup methods parse from the start of the header, so the peeked bytes must be given
    // back.
    stream.seek(start, SEEK_SET);
    return Mp3Decoder::isFrameHeader(head, got) ? io::FILEFORMAT_MP3 : io::FILEFORMAT_UNKNOWN;
}

[[noreturn]] void unsupported(io::InputStream* stream) {
    throw io::IOException(lang::Format("Unsupported audio file format while reading {0}",
                                       stream ? stream->toString() : std::string("(null)")));
}

} // namespace

AudioReader::AudioReader(const lang::Ptr<io::InputStream>& stream, io::FileFormat kind) : m_stream(stream) {
    if (!m_stream) unsupported(nullptr);
    // Content of no known kind is refused rather than played as noise.
    if (kind == io::FILEFORMAT_UNKNOWN) kind = detectKind(*m_stream);
    switch (kind) {
    case io::FILEFORMAT_WAV:
        setupWav();
        break;
    case io::FILEFORMAT_OGG:
        setupRaw(kDefaultFormat);
        setupOggVorbis();
        break;
    case io::FILEFORMAT_MP3:
        setupMp3();
        break;
    default:
        unsupported(m_stream.get());
    }
}

// Takes the stream as bare samples in the given format, with no header looked for.
AudioReader::AudioReader(const lang::Ptr<io::InputStream>& stream, const AudioFormat& format)
    : m_stream(stream) {
    if (!m_stream) unsupported(nullptr);
    setupRaw(format);
}

AudioReader::~AudioReader() = default;

// Treats whatever the stream still holds as samples. The kind is set to WAV so that readDataWav()
// serves it, with data starting at offset 0. For 2 channels of 16 bits at 44100, the block is 4
// bytes and the byte rate 176400.
void AudioReader::setupRaw(const AudioFormat& format) {
    m_audioEncoding = 1;
    m_channels = format.channels;
    m_sampleRate = format.samplesPerSecond;
    m_bitsPerSample = format.bitsPerSample;
    m_blockAlign = m_channels * m_bitsPerSample / 8;
    m_byteRate = m_sampleRate * m_blockAlign;
    m_dataSize = toInt32(m_stream->available());
    m_dataStart = 0;
    m_kind = io::FILEFORMAT_WAV;
}

// Walks the RIFF chunks until "data", which must come after "fmt "; chunks behind the data are not
// looked at.
void AudioReader::setupWav() {
    io::InputStream& in = *m_stream;
    // Taken before anything is read, so that total minus what is left gives the offset of the
    // data. readDataWav() seeks to it from the start of the stream, so the stream has to stand
    // there on entry.
    const uint64_t total = in.available();
    uint8_t header[12];
    readExactly(in, header, sizeof header);
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        throw lang::Exception("Only RIFF/WAVE sounds are currently supported");

    bool formatSeen = false;
    while (in.available() != 0) {
        uint8_t chunk[8];
        readExactly(in, chunk, sizeof chunk);
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[kFormatBufferBytes] = {};
            const uint32_t kept = std::min(size, kFormatBufferBytes);
            readExactly(in, fmt, kept);
            if (kept < kFormatFieldBytes)
                throw lang::Exception(lang::Format("Invalid fmt chunk size {0} in wav file", size));
            const uint16_t tag = le16(fmt);
            if (tag != 1)
                throw lang::Exception(
                    lang::Format("WAV was not PCM! RIFF AudioEncoding TwoCC value: 0x{0,x}", tag));
            m_audioEncoding = tag;
            m_channels = le16(fmt + 2);
            m_sampleRate = static_cast<int32_t>(le32(fmt + 4));
            m_byteRate = static_cast<int32_t>(le32(fmt + 8));
            m_blockAlign = le16(fmt + 12);
            m_bitsPerSample = le16(fmt + 14);
            skipFully(in, size - kept);
            formatSeen = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!formatSeen) throw lang::Exception("Missing fmt chunk before data chunk in wav file");
            const uint64_t left = in.available();
            m_dataStart = static_cast<int64_t>(total - left);
            // A file cut short inside its data plays what is there.
            m_dataSize = toInt32(std::min<uint64_t>(size, left));
            m_kind = io::FILEFORMAT_WAV;
            return;
        } else {
            skipFully(in, size);
        }
        // Chunks of odd size are followed by a pad byte.
        if (size & 1) skipFully(in, 1);
    }
    throw lang::Exception("Missing data chunk in wav file");
}

// Also serves as the restart for a backward read. The length is unknown before decoding, hence -1.
// The decoder is stored only once its header has been read, so after a failure m_decoder is null
// and readDataOggVorbis() throws.
void AudioReader::setupOggVorbis() {
    m_dataSize = -1;
    m_dataStart = 0;
    m_kind = io::FILEFORMAT_OGG;
    m_audioEncoding = 1;
    m_decoder.reset();
    auto decoder = std::make_unique<OggDecoder>();
    decoder->decodeHeader(*m_stream);
    m_decoder = std::move(decoder);
    setDecodedFormat(m_decoder->getChannels(), m_decoder->getRate());
}

void AudioReader::setupMp3() {
    m_dataSize = -1;
    m_dataStart = 0;
    m_kind = io::FILEFORMAT_MP3;
    m_audioEncoding = 1;
    m_mp3.reset();
    auto decoder = std::make_unique<Mp3Decoder>();
    decoder->decodeHeader(*m_stream);
    m_mp3 = std::move(decoder);
    setDecodedFormat(m_mp3->getChannels(), m_mp3->getRate());
}

// Both decoders deliver 16-bit samples, so only channels and rate vary. The block size must be set
// before the byte rate that uses it.
void AudioReader::setDecodedFormat(int32_t channels, int32_t rate) {
    m_channels = channels;
    m_sampleRate = rate;
    m_bitsPerSample = 16;
    m_blockAlign = m_channels * m_bitsPerSample / 8;
    m_byteRate = m_blockAlign * m_sampleRate;
}

int32_t AudioReader::readData(void* destination, int32_t position, int32_t count) {
    switch (m_kind) {
    case io::FILEFORMAT_WAV:
        return readDataWav(destination, position, count);
    case io::FILEFORMAT_OGG:
        return readDataOggVorbis(destination, position, count);
    case io::FILEFORMAT_MP3:
        return readDataMp3(destination, position, count);
    default:
        unsupported(m_stream.get());
    }
}

// Seeks on each call, so reads may come in any order. With 1000 bytes of data, asking for 300 at
// 900 gives 100; a position at or past the end gives 0.
int32_t AudioReader::readDataWav(void* destination, int32_t position, int32_t count) {
    if (position < 0 || count <= 0 || position >= m_dataSize) return 0;
    const int32_t wanted = std::min(count, m_dataSize - position);
    if (!m_stream->seek(m_dataStart + position, SEEK_SET)) return 0;
    return static_cast<int32_t>(readFully(*m_stream, destination, static_cast<size_t>(wanted)));
}

int32_t AudioReader::readDataOggVorbis(void* destination, int32_t position, int32_t count) {
    if (!m_decoder) throw io::IOException("AudioReader::readData_ogg_vorbis() OggDecoder not initialized");
    if (position < 0 || count <= 0) return 0;
    if (position < m_decoder->cacheStart) {
        // Only a restart goes back: decode afresh from the first page.
        m_stream->seek(0, SEEK_SET);
        setupOggVorbis();
    }
    return readCached(*m_decoder, *m_stream, destination, position, count);
}

int32_t AudioReader::readDataMp3(void* destination, int32_t position, int32_t count) {
    if (!m_mp3) throw io::IOException("AudioReader::readDataMp3() Mp3Decoder not initialized");
    if (position < 0 || count <= 0) return 0;
    // Bytes before cacheStart are gone, while a position still inside the window is served without
    // a restart.
    if (position < m_mp3->cacheStart) {
        // Only a restart goes back: decode afresh from the first frame.
        m_stream->seek(0, SEEK_SET);
        // The new decoder's window starts at 0, so readCached() now decodes forward to the
        // position and drops what comes before.
        setupMp3();
    }
    return readCached(*m_mp3, *m_stream, destination, position, count);
}

} // namespace audio
