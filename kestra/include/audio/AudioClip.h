#pragma once

#include "audio/AudioClipCursor.h"
#include "audio/AudioFormat.h"
#include "audio/AudioReader.h"
#include "io/FileFormat.h"
#include "io/InputStream.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <cstdint>

namespace audio {

// A playable sound: a stream and the reader that turns it into PCM.
class AudioClip : public lang::Object {
public:
    // The stream stays open and is read while the clip plays.
    AudioClip(const lang::Ptr<io::InputStream>& stream, io::FileFormat kind);
    // Copies size bytes of raw PCM in the given format; the caller's buffer may go afterwards.
    AudioClip(const void* data, int32_t size, const AudioFormat& format);
    ~AudioClip() override;

    // Reads at the cursor's position and moves it on by what was read.
    virtual int32_t read(void* destination, int32_t count, AudioClipCursor& cursor);
    virtual int32_t getAudioEncoding() const;
    virtual int32_t getChannels() const;
    virtual int32_t getSampleRate() const;
    virtual int32_t getByteRate() const;
    virtual int32_t getBlockAlign() const;
    virtual int32_t getBitsPerSample() const;
    // Bytes of PCM, -1 when unknown.
    virtual int32_t getDataSize() const;
    virtual bool isEmpty() const;

protected:
    AudioClip() = default;

private:
    lang::Ptr<io::InputStream> m_stream;
    lang::Ptr<AudioReader> m_reader;
};

} // namespace audio
