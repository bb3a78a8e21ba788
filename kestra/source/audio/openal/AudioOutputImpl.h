#pragma once

#include "audio/AudioFormat.h"
#include "audio/AudioMixer.h"
#include "lang/Mutex.h"
#include "lang/Thread.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace audio {

// Streams a mixer's output to an OpenAL device through a ring of buffers, fed by "AudioThread".
class AudioOutputImpl {
public:
    static constexpr int BUFFER_COUNT = 6;

    explicit AudioOutputImpl(const AudioFormat& format);
    ~AudioOutputImpl();
    AudioOutputImpl(const AudioOutputImpl&) = delete;
    AudioOutputImpl& operator=(const AudioOutputImpl&) = delete;

    bool start();
    void stop();
    // True once the thread has opened its source, until stop.
    bool isRunning() const { return m_running; }
    void setMasterVolume(float volume);
    float getMasterVolume();

    AudioMixer& getMixer() { return m_mixer; }
    const AudioFormat& getFormat() const { return m_format; }
    uint32_t getBufferBytes() const { return m_bufferBytes; }
    ALenum getALFormat() const { return m_alFormat; }

    // About 25 ms of sound, rounded up to a power of two.
    static uint32_t computeBufferBytes(const AudioFormat& format);
    // Outputs whose source is open, over the whole process.
    static int getRunningCount();

private:
    friend struct OutputRegistry;

    // start was called and no stop since: the thread should be feeding.
    bool isStarted();
    void run(uint64_t generation);
    // Under m_lock.
    void openSource();
    bool refill(uint64_t generation);

    AudioFormat m_format;
    AudioMixer m_mixer;
    lang::Thread m_thread;
    lang::Mutex m_lock;
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    ALuint m_buffers[BUFFER_COUNT] = {};
    ALuint m_source = 0;
    ALenum m_alFormat = 0;
    float m_masterVolume = -1.0f;
    float m_maxGain = 1.0f;
    uint32_t m_bufferBytes = 0;
    std::vector<uint8_t> m_buffer;
    std::atomic<bool> m_running{false};
    bool m_started = false;
    // Each start makes a new thread; a thread whose generation is past ends at its next pass.
    uint64_t m_generation = 0;
};

} // namespace audio
