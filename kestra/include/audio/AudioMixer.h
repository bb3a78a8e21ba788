#pragma once

#include "audio/AudioClip.h"
#include "audio/AudioClipCursor.h"
#include "audio/AudioFormat.h"
#include "lang/Mutex.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace audio {

// Mixes the playing voices, on eight tracks, into one buffer of output PCM at a time.
// Voices are started and changed from any thread; mix runs on the output's thread.
class AudioMixer : public lang::Object {
public:
    static constexpr int32_t TRACK_COUNT = 8;

    AudioMixer();
    ~AudioMixer() override;
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // The new voice's id, or -1 when disabled, when the track is full or when the clip is empty.
    int32_t play(const lang::Ptr<AudioClip>& clip, bool loop, int32_t track, int32_t repeatCount,
                 float volume, float speed, float delay, float fadeIn, float fadeOut);
    // Voices on the track that are not stopped, paused ones included.
    int32_t getTrackVoiceCount(int32_t track);
    void pause(const lang::Ptr<AudioClip>& clip);
    void pause(int32_t id);
    void resume(const lang::Ptr<AudioClip>& clip);
    void resume(int32_t id);
    void stop(const lang::Ptr<AudioClip>& clip);
    void stop(int32_t id);
    bool isPlaying(const lang::Ptr<AudioClip>& clip);
    bool isPlaying(int32_t id);
    void setVolume(const lang::Ptr<AudioClip>& clip, float volume);
    void stopAll();
    void setTrackVolume(int32_t track, float volume);
    float getTrackVolume(int32_t track);
    void setTrackVoiceLimit(int32_t track, int32_t limit);
    int32_t getTrackVoiceLimit(int32_t track) const;
    void setMasterVolume(float volume);
    void setEnabled(bool enabled);

    // Fills byteCount bytes of destination with the mix in the output format.
    void mix(const AudioFormat& output, void* destination, int32_t byteCount);

private:
    struct Voice {
        Voice() = default;
        Voice(const Voice& other);
        Voice& operator=(const Voice& other);

        lang::Ptr<AudioClip> clip;
        lang::Ptr<AudioClipCursor> cursor;
        // Changed by other threads while a pass reads them.
        std::atomic<float> volume{1.0f};
        float fadeIn = 0;
        float fadeOut = 0;
        float delayLeft = 0;
        float delay = 0;
        float speed = 1;
        int32_t id = 0;
        int32_t track = 0;
        bool loop = false;
        std::atomic<bool> paused{false};
        std::atomic<bool> stopped{false};
        int32_t repeatCount = 0;
        int32_t loopsDone = 0;
        // Bytes read since the clip last started: the position that fades are measured by.
        int64_t clipBytes = 0;
    };

    template <class Match, class Change> void forEachVoice(Match match, Change change);
    void readVoice(Voice& voice, int32_t count, int32_t frameBytes);
    void mixVoice(const AudioFormat& output, Voice& voice, int32_t frames, float dt);
    void writeOutput(const AudioFormat& output, void* destination, size_t samples) const;

    lang::Mutex m_lock;
    std::atomic<float> m_trackVolume[TRACK_COUNT];
    std::atomic<float> m_masterVolume{1.0f};
    std::atomic<int32_t> m_voiceLimit[TRACK_COUNT];
    std::vector<uint8_t> m_readBuffer;
    std::vector<float> m_accumulator;
    std::vector<Voice> m_active;
    std::vector<Voice> m_pending;
    int32_t m_nextId = 0;
    std::atomic<bool> m_enabled{false};
};

} // namespace audio
