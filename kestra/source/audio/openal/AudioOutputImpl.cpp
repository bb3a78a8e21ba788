#include "AudioOutputImpl.h"

#include "../FormatCheck.h"

#include "audio/AudioOutput.h"
#include "audio/openal/AudioSession.h"
#include "lang/Exception.h"
#include "lang/Log.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace audio {

// The process-wide state of the outputs; taken before any output's lock.
struct OutputRegistry {
    lang::Mutex lock;
    std::set<AudioOutputImpl*> all;
    // The outputs that were started when an interruption began: only these start again when it ends.
    std::set<AudioOutputImpl*> interrupted;
    bool sessionSetUp = false;
    // The running count and the session's activity change together.
    std::mutex activationLock;
    int running = 0;

    static OutputRegistry& get() {
        // Never destroyed: an output may outlive the statics of the process.
        static OutputRegistry* registry = new OutputRegistry();
        return *registry;
    }

    static void beginInterruption() {
        OutputRegistry& r = get();
        lang::MutexLock lock(r.lock);
        for (AudioOutputImpl* output : r.all) {
            if (output->isStarted()) r.interrupted.insert(output);
            output->stop();
        }
    }

    static void endInterruption() {
        OutputRegistry& r = get();
        lang::MutexLock lock(r.lock);
        for (AudioOutputImpl* output : r.all)
            if (r.interrupted.count(output)) output->start();
        r.interrupted.clear();
    }

    void add(AudioOutputImpl* output) {
        lang::MutexLock guard(lock);
        all.insert(output);
        if (sessionSetUp) return;
        std::string error;
        if (!openal::AudioSession::shared().setCategory(openal::AudioSession::CATEGORY_AMBIENT, error))
            KESTRA_LOG("AudioSession", lang::log::ERROR, "setCategory failed: %s", error.c_str());
        openal::AudioSession::shared().setInterruptionHandlers(&beginInterruption, &endInterruption);
        sessionSetUp = true;
    }

    void remove(AudioOutputImpl* output) {
        lang::MutexLock guard(lock);
        all.erase(output);
        interrupted.erase(output);
    }

    void outputRuns(bool runs) {
        std::lock_guard<std::mutex> guard(activationLock);
        running += runs ? 1 : -1;
        if (runs || running == 0) openal::AudioSession::shared().activate(runs);
    }
};

namespace {

// OpenAL's current context is one per process; each output makes its own current only on the
// calling thread, so that several outputs on several threads never reach each other's objects.
class ContextScope {
public:
    explicit ContextScope(ALCcontext* context) : m_previous(alcGetThreadContext()) {
        alcSetThreadContext(context);
    }
    ~ContextScope() { alcSetThreadContext(m_previous); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ALCcontext* m_previous;
};

ALenum chooseALFormat(const AudioFormat& format) {
    if (format.channels == 1) return format.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return format.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Opening the default device tries each sound system in turn, and on a machine without one each
// failure prints lines of its own, OpenAL Soft's and ALSA's, before the game says it once. A user who
// sets OpenAL Soft's log level or log file asked for them.
void quietSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("ALSOFT_LOGLEVEL") || std::getenv("ALSOFT_LOGFILE")) return;
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        // ALSA prints through a handler of its own; the library stays loaded, the one OpenAL Soft opens.
        if (void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL)) {
            using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
            if (auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
                setHandler(&ignoreAlsaError);
        }
    });
}

// Best effort: without the right to raise it, the thread keeps the priority it has.
void raiseCurrentThreadPriority(int steps) {
    const auto tid = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno != 0) return;
    setpriority(PRIO_PROCESS, tid, std::max(nice - steps, -20));
}

} // namespace

uint32_t AudioOutputImpl::computeBufferBytes(const AudioFormat& format) {
    const uint32_t frameBytes = static_cast<uint32_t>(format.channels * format.bitsPerSample / 8);
    uint32_t bytes = frameBytes * static_cast<uint32_t>(format.samplesPerSecond) / 40;
    bytes = (bytes + frameBytes - 1) / frameBytes * frameBytes;
    uint32_t power = 1;
    while (power < bytes)
        power <<= 1;
    return power;
}

int AudioOutputImpl::getRunningCount() {
    OutputRegistry& r = OutputRegistry::get();
    std::lock_guard<std::mutex> guard(r.activationLock);
    return r.running;
}

AudioOutputImpl::AudioOutputImpl(const AudioFormat& format) : m_format(format) {
    checkDeviceFormat(format, "AudioOutput");
    OutputRegistry& registry = OutputRegistry::get();
    registry.add(this);
    quietSoundLibraries();
    m_device = alcOpenDevice(nullptr);
    if (!m_device) {
        registry.remove(this);
        throw NoAudioDeviceException("Failed to open OpenAL device.");
    }
    m_context = alcCreateContext(m_device, nullptr);
    if (!m_context) {
        alcCloseDevice(m_device);
        registry.remove(this);
        throw lang::Exception("Failed to create OpenAL context.");
    }
    m_alFormat = chooseALFormat(format);
    m_bufferBytes = computeBufferBytes(format);
    m_buffer.assign(m_bufferBytes, 0);
}

AudioOutputImpl::~AudioOutputImpl() {
    // Out of the set first, so that no interruption starts the output again while it goes.
    OutputRegistry::get().remove(this);
    stop();
    {
        lang::Thread finished;
        {
            lang::MutexLock lock(m_lock);
            finished.swap(m_thread);
        }
        finished.join();
    }
    if (alcGetCurrentContext() == m_context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_context);
    alcCloseDevice(m_device);
}

bool AudioOutputImpl::isStarted() {
    lang::MutexLock lock(m_lock);
    return m_started;
}

bool AudioOutputImpl::start() {
    // The thread of an earlier start ends at its next pass, which takes the lock: it is joined
    // when `previous` goes, after the lock is released.
    lang::Thread previous;
    lang::MutexLock lock(m_lock);
    if (m_started) return true;
    m_started = true;
    const uint64_t generation = ++m_generation;
    m_mixer.setEnabled(true);
    // The source plays once start returns, so a caller that asks isRunning at once (the game's frame
    // does) finds it running; the thread only keeps its buffers filled.
    openSource();
    lang::Thread thread([this, generation] { run(generation); }, true);
    m_thread.swap(thread);
    previous.swap(thread);
    return true;
}

void AudioOutputImpl::run(uint64_t generation) {
    lang::Thread::setCurrentThreadName("AudioThread");
    raiseCurrentThreadPriority(5);
    while (refill(generation))
        lang::Thread::sleep(10);
}

void AudioOutputImpl::openSource() {
    OutputRegistry::get().outputRuns(true);
    ContextScope scope(m_context);
    alcProcessContext(m_context);
    alGenBuffers(BUFFER_COUNT, m_buffers);
    alGenSources(1, &m_source);
    alGetSourcef(m_source, AL_MAX_GAIN, &m_maxGain);
    if (m_masterVolume == -1.0f) m_masterVolume = m_maxGain;
    alSource3f(m_source, AL_POSITION, 0, 0, 0);
    alSource3f(m_source, AL_VELOCITY, 0, 0, 0);
    alSource3f(m_source, AL_DIRECTION, 0, 0, 0);
    alSourcef(m_source, AL_ROLLOFF_FACTOR, 0);
    alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(m_source, AL_GAIN, m_masterVolume);
    // Silence of the format: unsigned 8-bit samples rest at 128.
    std::fill(m_buffer.begin(), m_buffer.end(), m_format.bitsPerSample == 8 ? 128 : 0);
    const auto size = static_cast<ALsizei>(m_bufferBytes);
    for (ALuint buffer : m_buffers)
        alBufferData(buffer, m_alFormat, m_buffer.data(), size, m_format.samplesPerSecond);
    alSourceQueueBuffers(m_source, BUFFER_COUNT, m_buffers);
    alSourcePlay(m_source);
    m_running = true;
}

bool AudioOutputImpl::refill(uint64_t generation) {
    lang::MutexLock lock(m_lock);
    if (!m_running || generation != m_generation) return false;
    ContextScope scope(m_context);
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    if (processed < 2) return true;
    processed = std::min(processed, BUFFER_COUNT);
    ALuint ids[BUFFER_COUNT] = {};
    alSourceUnqueueBuffers(m_source, processed, ids);
    const auto size = static_cast<ALsizei>(m_bufferBytes);
    for (ALint i = 0; i < processed; ++i) {
        m_mixer.mix(m_format, m_buffer.data(), size);
        alBufferData(ids[i], m_alFormat, m_buffer.data(), size, m_format.samplesPerSecond);
    }
    alSourceQueueBuffers(m_source, processed, ids);
    ALint state = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // It ran dry while the thread was late: play again.
    if (state == AL_STOPPED) alSourcePlay(m_source);
    return true;
}

void AudioOutputImpl::stop() {
    lang::MutexLock lock(m_lock);
    if (!m_started) return;
    m_started = false;
    m_mixer.setEnabled(false);
    if (!m_running) return;
    m_running = false;
    {
        ContextScope scope(m_context);
        alSourceStop(m_source);
        ALint state = AL_PLAYING;
        for (int tries = 0; tries < 1000; ++tries) {
            alGetSourcei(m_source, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING) break;
            lang::Thread::yield();
        }
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteSources(1, &m_source);
        alDeleteBuffers(BUFFER_COUNT, m_buffers);
        m_source = 0;
    }
    alcSuspendContext(m_context);
    OutputRegistry::get().outputRuns(false);
}

void AudioOutputImpl::setMasterVolume(float volume) {
    lang::MutexLock lock(m_lock);
    if (m_running) {
        ContextScope scope(m_context);
        alSourcef(m_source, AL_GAIN, volume);
    }
    m_mixer.setMasterVolume(1.0f);
    m_masterVolume = volume;
}

float AudioOutputImpl::getMasterVolume() {
    lang::MutexLock lock(m_lock);
    return m_masterVolume;
}

} // namespace audio
