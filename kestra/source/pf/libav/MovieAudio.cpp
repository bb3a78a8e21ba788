/*
 * Plays a movie's 16-bit stereo sound through an OpenAL context of its own, next to the game's.
 * Samples passed to queue gather in m_pending, are cut into fixed-size buffers and stream through
 * one source, with buffer names cycling between m_free and the source. Each method that calls
 * OpenAL makes the movie's context current and then puts the earlier one back. Without a context,
 * queue drops its samples.
 */
#include "pf/libav/MovieAudio.h"

#include "lang/Log.h"
#include "pf/libav/MovieSource.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace pf::libav {

namespace {
// Together about 0.8 seconds of sound; whatever exceeds that waits in m_pending.
constexpr int BUFFERS = 8;
// About a tenth of a second per buffer.
constexpr size_t BUFFER_SAMPLES = MovieSource::SAMPLE_RATE / 10 * 2;
} // namespace

MovieAudio::MovieAudio() {
    // The movie's own context, made current only while it is used, beside the game's audio.
    ALCcontext* previous = alcGetCurrentContext();
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        KESTRA_LOG("VideoPlayer", lang::log::WARNING, "No audio device: the movie plays without sound");
        return;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        return;
    }
    m_device = device;
    m_context = context;
    alcMakeContextCurrent(context);
    alGenSources(1, &m_source);
    m_all.resize(BUFFERS);
    alGenBuffers(BUFFERS, m_all.data());
    m_free = m_all;
    alcMakeContextCurrent(previous);
}

MovieAudio::~MovieAudio() {
    if (!m_context) return;
    ALCcontext* previous = alcGetCurrentContext();
    alcMakeContextCurrent(static_cast<ALCcontext*>(m_context));
    alSourceStop(m_source);
    // Detaching the queue first matters, because OpenAL refuses to delete buffers still attached
    // to a source.
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
    alDeleteBuffers(BUFFERS, m_all.data());
    alcMakeContextCurrent(previous == m_context ? nullptr : previous);
    alcDestroyContext(static_cast<ALCcontext*>(m_context));
    alcCloseDevice(static_cast<ALCdevice*>(m_device));
}

void MovieAudio::queue(const std::vector<int16_t>& samples) {
    if (!m_context) return;
    m_pending.insert(m_pending.end(), samples.begin(), samples.end());
    ALCcontext* previous = alcGetCurrentContext();
    alcMakeContextCurrent(static_cast<ALCcontext*>(m_context));
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    // Played buffers must leave the queue before the restart below, or a source that ran dry would
    // play them again.
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        m_free.push_back(buffer);
    }
    while (!m_free.empty() && m_pending.size() >= BUFFER_SAMPLES) {
        const ALuint buffer = m_free.back();
        m_free.pop_back();
        // The size is in bytes, two for each 16-bit sample.
        alBufferData(buffer, AL_FORMAT_STEREO16, m_pending.data(), static_cast<ALsizei>(BUFFER_SAMPLES * 2),
                     MovieSource::SAMPLE_RATE);
        alSourceQueueBuffers(m_source, 1, &buffer);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(BUFFER_SAMPLES));
        // Counts left-right pairs, hence half the samples.
        m_queued += static_cast<int64_t>(BUFFER_SAMPLES / 2);
    }
    if (m_playing) {
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // Covers the first start, a resume after pause and a source that stopped because it ran
        // dry.
        if (state != AL_PLAYING) alSourcePlay(m_source);
    }
    alcMakeContextCurrent(previous);
}

void MovieAudio::play() {
    // Only sets the flag; the source starts at the next queue call.
    m_playing = true;
}

void MovieAudio::pause() {
    m_playing = false;
    if (!m_context) return;
    ALCcontext* previous = alcGetCurrentContext();
    alcMakeContextCurrent(static_cast<ALCcontext*>(m_context));
    alSourcePause(m_source);
    alcMakeContextCurrent(previous);
}

} // namespace pf::libav
