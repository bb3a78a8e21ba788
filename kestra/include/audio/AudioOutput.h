#pragma once

#include "audio/AudioClip.h"
#include "audio/AudioFormat.h"
#include "lang/Exception.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <memory>

namespace audio {

class AudioOutputImpl;

// The platform has no sound device to play on.
KESTRA_EXCEPTION(NoAudioDeviceException, lang::Exception);

// The engine's sound output: a mixer whose mix a thread of its own streams to the device.
class AudioOutput : public lang::Object {
public:
    explicit AudioOutput(const AudioFormat& format);
    ~AudioOutput() override;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    bool start();
    void stop();
    bool isRunning();

    int32_t play(const lang::Ptr<AudioClip>& clip, bool loop, int32_t track, int32_t repeatCount,
                 float volume, float speed, float delay, float fadeIn, float fadeOut);
    void pause(const lang::Ptr<AudioClip>& clip);
    void pause(int32_t id);
    void resume(const lang::Ptr<AudioClip>& clip);
    void resume(int32_t id);
    void stop(const lang::Ptr<AudioClip>& clip);
    void stop(int32_t id);
    bool isPlaying(const lang::Ptr<AudioClip>& clip);
    bool isPlaying(int32_t id);
    void stopAll();
    void setVolume(const lang::Ptr<AudioClip>& clip, float volume);
    void setTrackVolume(int32_t track, float volume);
    float getTrackVolume(int32_t track);
    void setTrackVoiceLimit(int32_t track, int32_t limit);
    int32_t getTrackVoiceLimit(int32_t track);

    void setMasterVolume(float volume);
    // -1 until it was set or the output first started.
    float getMasterVolume();

private:
    std::unique_ptr<AudioOutputImpl> m_impl;
};

} // namespace audio
