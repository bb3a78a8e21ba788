#pragma once

#include "game/legacy/SystemComponent.h"
#include "lang/Ptr.h"
#include "lang/event/Link.h"

#include <cstdint>
#include <vector>

namespace audio {
class AudioOutput;
}

namespace game {

class AudioListenerComponent;
class AudioSourceComponent;

// Owns the scene's audio output, follows the application's audio activation and keeps the audio
// components attached to it.
class AudioSystemComponent : public SystemComponent {
public:
    static constexpr const char TYPE_NAME[] = "game::AudioSystemComponent";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    AudioSystemComponent();
    ~AudioSystemComponent() override;

    util::JSON describeProperties() override;
    util::JSON serialize() override;
    void deserialize(const util::JSON& data) override;
    void onActivate() override { createAudioOutput(); }
    const char* getTypeName() const override { return TYPE_NAME; }

    void addComponent(Component* component) override;
    void removeComponent(Component* component) override;

    void onActivateAudio(bool active);
    // A new, stopped output in the stored format, replacing the current one.
    void createAudioOutput();
    // The output, made first when there is none.
    audio::AudioOutput* getAudioOutput();
    // The output as it is, null before the first one is made.
    audio::AudioOutput* peekAudioOutput() const { return output.get(); }

    // While off, activation leaves the output stopped. On by default.
    void setAudioEnabled(bool enabled) { audioEnabled = enabled; }
    bool isAudioEnabled() const { return audioEnabled; }

    int32_t getChannels() const { return channels; }
    int32_t getBitsPerSample() const { return bitsPerSample; }
    int32_t getSamplesPerSecond() const { return samplesPerSecond; }
    AudioListenerComponent* getListener() const { return listener.get(); }
    const std::vector<lang::Ptr<AudioSourceComponent>>& getSources() const { return sources; }

private:
    int32_t channels = 1;
    int32_t bitsPerSample = 16;
    int32_t samplesPerSecond = 16000;
    lang::Ptr<audio::AudioOutput> output;
    lang::Ptr<AudioListenerComponent> listener;
    std::vector<lang::Ptr<AudioSourceComponent>> sources;
    std::vector<lang::Ptr<lang::event::Link>> links;
    bool audioEnabled = true;
};

} // namespace game
