/*
 * Serves the audio data of a stream or a memory block. An AudioReader built over the source
 * delivers the bytes and answers the format queries. The place reached is kept in the caller's
 * cursor, not in the clip, so several playbacks can share one clip.
 */
#include "audio/AudioClip.h"

#include "io/ByteArrayInputStream.h"
#include "lang/Exception.h"
#include "lang/Format.h"

namespace audio {

namespace {

lang::Ptr<io::InputStream> copyBytes(const void* data, int32_t size) {
    // A null pointer passes only with size 0; refusing negative sizes keeps the cast below from
    // making a huge size_t.
    if (size < 0 || (size > 0 && !data))
        throw lang::Exception(lang::Format("Invalid audio data of {0} bytes", size));
    return new io::ByteArrayInputStream(data, static_cast<size_t>(size));
}

} // namespace

AudioClip::AudioClip(const lang::Ptr<io::InputStream>& stream, io::FileFormat kind)
    : m_stream(stream), m_reader(new AudioReader(stream, kind)) {}

// m_reader is built from m_stream, so m_stream must stay declared ahead of it.
AudioClip::AudioClip(const void* data, int32_t size, const AudioFormat& format)
    : m_stream(copyBytes(data, size)), m_reader(new AudioReader(m_stream, format)) {}

AudioClip::~AudioClip() = default;

int32_t AudioClip::read(void* destination, int32_t count, AudioClipCursor& cursor) {
    const int32_t n = m_reader->readData(destination, cursor.position, count);
    cursor.position += n;
    return n;
}

int32_t AudioClip::getAudioEncoding() const {
    return m_reader->getAudioEncoding();
}

int32_t AudioClip::getChannels() const {
    return m_reader->getChannels();
}

int32_t AudioClip::getSampleRate() const {
    return m_reader->getSampleRate();
}

int32_t AudioClip::getByteRate() const {
    return m_reader->getByteRate();
}

int32_t AudioClip::getBlockAlign() const {
    return m_reader->getBlockAlign();
}

int32_t AudioClip::getBitsPerSample() const {
    return m_reader->getBitsPerSample();
}

int32_t AudioClip::getDataSize() const {
    return m_reader->getDataSize();
}

bool AudioClip::isEmpty() const {
    return !m_reader;
}

} // namespace audio
