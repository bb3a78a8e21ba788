#pragma once

#include "audio/AudioFormat.h"
#include "io/FileFormat.h"
#include "io/InputStream.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <memory>

namespace audio {

class Mp3Decoder;
class OggDecoder;

// Turns a stream into PCM bytes: RIFF/WAVE, raw PCM, or Ogg Vorbis and MP3 decoded on demand.
class AudioReader : public lang::Object {
public:
    // UNKNOWN detects the kind from the content (or the name); only WAV, OGG and MP3 are read.
    AudioReader(const lang::Ptr<io::InputStream>& stream, io::FileFormat kind);
    // Raw PCM in the given format.
    AudioReader(const lang::Ptr<io::InputStream>& stream, const AudioFormat& format);
    ~AudioReader() override;

    // Copies up to count PCM bytes from the byte position of the decoded data; 0 at the end.
    int32_t readData(void* destination, int32_t position, int32_t count);

    io::FileFormat getKind() const { return m_kind; }
    int32_t getAudioEncoding() const { return m_audioEncoding; }
    int32_t getChannels() const { return m_channels; }
    int32_t getSampleRate() const { return m_sampleRate; }
    int32_t getByteRate() const { return m_byteRate; }
    int32_t getBlockAlign() const { return m_blockAlign; }
    int32_t getBitsPerSample() const { return m_bitsPerSample; }
    // -1 for Ogg Vorbis and MP3: unknown until decoded.
    int32_t getDataSize() const { return m_dataSize; }

private:
    void setupRaw(const AudioFormat& format);
    void setupWav();
    void setupOggVorbis();
    void setupMp3();
    // Decoders hand out 16-bit samples.
    void setDecodedFormat(int32_t channels, int32_t rate);
    int32_t readDataWav(void* destination, int32_t position, int32_t count);
    int32_t readDataOggVorbis(void* destination, int32_t position, int32_t count);
    int32_t readDataMp3(void* destination, int32_t position, int32_t count);

    lang::Ptr<io::InputStream> m_stream;
    io::FileFormat m_kind = io::FILEFORMAT_UNKNOWN;
    int32_t m_audioEncoding = 0;
    int32_t m_channels = 0;
    int32_t m_sampleRate = 0;
    int32_t m_byteRate = 0;
    int32_t m_blockAlign = 0;
    int32_t m_bitsPerSample = 0;
    int32_t m_dataSize = 0;
    int64_t m_dataStart = 0;
    std::unique_ptr<OggDecoder> m_decoder;
    std::unique_ptr<Mp3Decoder> m_mp3;
};

} // namespace audio
