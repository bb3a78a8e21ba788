/*
 * Builds audio in memory, so tests need no sound files. Samples become PCM bytes that are wrapped
 * in RIFF chunks, or go through the Vorbis encoder as Ogg pages that can be joined into a file or
 * handled one by one. The reader class at the end decodes such a file through callbacks over its
 * own copy of the bytes, giving a reference result.
 */
#pragma once

// Sounds written by the tests themselves: WAV files chunk by chunk, Ogg Vorbis through libvorbisenc,
// and libvorbisfile's own decoding to compare with.

#include "audio/AudioReader.h"
#include "io/ByteArrayInputStream.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace audiotest {

using Bytes = std::vector<uint8_t>;

// Lowest byte first, whatever the host's byte order; bits above the given count are dropped.
// 0x1234 in 2 bytes appends 34 12.
inline void putLE(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// UINT32_MAX stands for the body's real size; another value is written as it is, so a header can
// disagree with its data. The id needs at least four characters.
inline Bytes chunk(const char* id, const Bytes& body, uint32_t declaredSize = UINT32_MAX) {
    Bytes out(id, id + 4);
    putLE(out, declaredSize == UINT32_MAX ? static_cast<uint32_t>(body.size()) : declaredSize, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes fmtBody(int channels, int rate, int bits, int tag = 1) {
    Bytes b;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400.
    const int align = channels * bits / 8;
    putLE(b, static_cast<uint32_t>(tag), 2);
    putLE(b, static_cast<uint32_t>(channels), 2);
    putLE(b, static_cast<uint32_t>(rate), 4);
    putLE(b, static_cast<uint32_t>(rate * align), 4);
    putLE(b, static_cast<uint32_t>(align), 2);
    putLE(b, static_cast<uint32_t>(bits), 2);
    return b;
}

// "RIFF", a size, "WAVE" and the chunks as given.
inline Bytes riff(const std::vector<Bytes>& chunks, const char* form = "WAVE") {
    Bytes body(form, form + 4);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes out{'R', 'I', 'F', 'F'};
    // The size counts the form type and the chunks, but not the eight bytes of "RIFF" and the size
    // itself.
    putLE(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes wav(const Bytes& pcm, int channels = 2, int rate = 44100, int bits = 16) {
    return riff({chunk("fmt ", fmtBody(channels, rate, bits)), chunk("data", pcm)});
}

inline Bytes pcm16(const std::vector<int16_t>& samples) {
    Bytes out;
    for (int16_t s : samples)
        putLE(out, static_cast<uint16_t>(s), 2);
    return out;
}

inline std::vector<int16_t> samples16(const Bytes& bytes) {
    // An odd last byte is left out.
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return out;
}

inline lang::Ptr<io::InputStream> memory(const Bytes& bytes) {
    return new io::ByteArrayInputStream(bytes);
}

// Everything from the position on, read in pieces of the given size.
inline Bytes readAll(audio::AudioReader& reader, int32_t piece, int32_t from = 0) {
    Bytes out;
    Bytes buffer(static_cast<size_t>(piece));
    for (int32_t at = from;;) {
        const int32_t n = reader.readData(buffer.data(), at, piece);
        // A short read just moves the position by what came; only 0 ends the loop.
        if (n == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        at += n;
    }
    return out;
}

// Interleaved sines, one frequency per channel, at the given amplitude.
inline std::vector<float> sine(int channels, int rate, int frames, float amplitude = 0.5f) {
    std::vector<float> out(static_cast<size_t>(channels) * frames);
    // Channel 0 gets 440 Hz and channel 1 660 Hz, so swapped channels don't compare equal.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(i) * channels + c] =
                amplitude * std::sin(2.0 * M_PI * (440.0 + 220.0 * c) * i / rate);
    return out;
}

// A sine with deterministic noise over it: it fills many Ogg pages.
inline std::vector<float> noisySine(int channels, int rate, int frames) {
    std::vector<float> out = sine(channels, rate, frames, 0.4f);
    uint32_t state = 12345;
    for (float& v : out) {
        // Unsigned wraparound from a fixed seed yields the same noise on each run. The top 24 bits
        // scale to 0..1, then to about -0.1..0.1, which keeps the sum with the 0.4 sine within
        // about 0.5.
        state = state * 1664525u + 1013904223u;
        v += 0.2f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    return out;
}

// One whole page, header and body together; the flag marks pages that carry the Vorbis header
// packets instead of audio.
struct OggPage {
    Bytes bytes;
    bool header;
};

// The pages of one Vorbis stream of interleaved samples.
inline std::vector<OggPage> vorbisPages(const std::vector<float>& interleaved, int channels, int rate,
                                        int serial) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.5f) != 0)
        throw std::runtime_error("vorbis_encode_init_vbr");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    std::vector<OggPage> pages;
    ogg_page og;
    // Copies the page at once, because og points into the stream state's buffers, which later
    // calls reuse.
    auto keep = [&](bool header) {
        Bytes b(og.header, og.header + og.header_len);
        b.insert(b.end(), og.body, og.body + og.body_len);
        pages.push_back({std::move(b), header});
    };
    ogg_packet id, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &id, &comment, &code);
    ogg_stream_packetin(&os, &id);
    // Vorbis in Ogg wants the identification packet alone on the first page, and audio starting on
    // a fresh page after the other two headers; hence a flush after each step.
    while (ogg_stream_flush(&os, &og))
        keep(true);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    while (ogg_stream_flush(&os, &og))
        keep(true);

    // Moves each block the encoder has ready through to packets and pages. pageout releases a page
    // only once enough data has gathered, so the rest waits in the stream state for a later call.
    auto drain = [&] {
        ogg_packet op;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og))
                    keep(false);
            }
        }
    };
    const int frames = static_cast<int>(interleaved.size() / channels);
    for (int at = 0; at < frames; at += 1024) {
        // 2500 frames go in as 1024, 1024 and 452, split into the encoder's one buffer per
        // channel.
        const int n = std::min(1024, frames - at);
        float** buffer = vorbis_analysis_buffer(&vd, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                buffer[c][i] = interleaved[static_cast<size_t>(at + i) * channels + c];
        vorbis_analysis_wrote(&vd, n);
        drain();
    }
    // Zero frames tell the encoder that the input is over; the drain after it fetches the final
    // blocks, and the flush writes out the last, partly filled page.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    while (ogg_stream_flush(&os, &og))
        keep(false);

    // Reverse order of setup: the block refers to the DSP state, and that to the info, so the info
    // goes last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return pages;
}

inline Bytes join(const std::vector<OggPage>& pages) {
    Bytes out;
    for (const OggPage& p : pages)
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    return out;
}

inline Bytes vorbisFile(const std::vector<float>& interleaved, int channels, int rate, int serial = 1) {
    return join(vorbisPages(interleaved, channels, rate, serial));
}

// A plain libvorbisfile decoding of a file in memory: 16-bit little-endian signed PCM.
class VorbisFileReader {
public:
    explicit VorbisFileReader(const Bytes& file) : m_file(file) {
        // No close callback, since the bytes belong to this object.
        const ov_callbacks callbacks{&readBytes, &seekBytes, nullptr, &tellBytes};
        if (ov_open_callbacks(this, &m_vf, nullptr, 0, callbacks) != 0)
            throw std::runtime_error("ov_open_callbacks");
    }
    ~VorbisFileReader() { ov_clear(&m_vf); }
    // The decoder state keeps the address of this object for its callbacks, so a copy would read
    // through the wrong one.
    VorbisFileReader(const VorbisFileReader&) = delete;
    VorbisFileReader& operator=(const VorbisFileReader&) = delete;

    // Decodes everything through out, a buffer of the given size; returns the bytes decoded.
    size_t decodeAll(char* out, int size, Bytes* keep = nullptr) {
        size_t total = 0;
        int section = 0;
        for (;;) {
            // Little-endian, 2-byte, signed samples. Each call overwrites out from its start, so
            // only keep gathers the whole result. Errors are negative and end the loop just as the
            // end of the file does.
            const long n = ov_read(&m_vf, out, size, 0, 2, 1, &section);
            if (n <= 0) break;
            if (keep) keep->insert(keep->end(), out, out + n);
            total += static_cast<size_t>(n);
        }
        return total;
    }

    static Bytes decode(const Bytes& file) {
        VorbisFileReader reader(file);
        Bytes pcm;
        char buffer[4096];
        reader.decodeAll(buffer, sizeof buffer, &pcm);
        return pcm;
    }

private:
    static size_t readBytes(void* ptr, size_t size, size_t count, void* self) {
        auto* r = static_cast<VorbisFileReader*>(self);
        // Reads like fread: at most what is left, and 0 at the end. The subtraction can't wrap
        // because the position never passes the file's size.
        const size_t n = std::min(size * count, r->m_file.size() - r->m_at);
        std::memcpy(ptr, r->m_file.data() + r->m_at, n);
        r->m_at += n;
        return size ? n / size : 0;
    }
    static int seekBytes(void* self, ogg_int64_t offset, int whence) {
        auto* r = static_cast<VorbisFileReader*>(self);
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? int64_t(r->m_at)
                                                  : int64_t(r->m_file.size());
        const int64_t to = base + offset;
        // The end itself is a valid target: in a 100-byte file 100 is accepted and 101 refused,
        // with the position unchanged. Seeking there and asking for the position is how
        // libvorbisfile learns the length.
        if (to < 0 || to > int64_t(r->m_file.size())) return -1;
        r->m_at = static_cast<size_t>(to);
        return 0;
    }
    static long tellBytes(void* self) {
        return static_cast<long>(static_cast<VorbisFileReader*>(self)->m_at);
    }

    Bytes m_file;
    size_t m_at = 0;
    OggVorbis_File m_vf{};
};

} // namespace audiotest
