/*
 * Keeps track of the audio listener and sources and owns the audio output, whose format comes from
 * three serialised settings. The output is created on first demand, normally when the application
 * activates audio, and is stopped when audio is deactivated.
 */
#include "game/legacy/AudioSystemComponent.h"

#include "audio/AudioFormat.h"
#include "audio/AudioOutput.h"
#include "framework/App.h"
#include "game/legacy/AudioListenerComponent.h"
#include "game/legacy/AudioSourceComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/PropertyDescription.h"
#include "lang/event/EventProcessor.h"

#include <algorithm>
#include <string_view>

namespace game {

namespace {

[[maybe_unused]] const bool g_registered =
    Host::registerComponentClass<AudioSystemComponent>({&AudioSystemComponent::registeredTypeName});

// Compares the text of the type names, so a derived class with its own name does not match. The
// static casts in addComponent rely on this test.
bool isA(const Component* component, const char* typeName) {
    return std::string_view(component->getTypeName()) == typeName;
}

} // namespace

AudioSystemComponent::AudioSystemComponent() {
    links.push_back(lang::event::EventProcessor::getDefault()->doListen(
        framework::App::EVENT_ACTIVATE_AUDIO, [this](bool active) { onActivateAudio(active); }, true));
}

AudioSystemComponent::~AudioSystemComponent() = default;

util::JSON AudioSystemComponent::describeProperties() {
    util::JSON description;
    describeProperty(description, "channels", "Channels", "Int", "Int");
    describeProperty(description, "bitsPerSample", "Bits Per Sample", "Int", "Int");
    describeProperty(description, "samplesPerSecond", "Samples Per Second", "Int", "Int");
    return description;
}

util::JSON AudioSystemComponent::serialize() {
    util::JSON settings;
    settings["channels"] = channels;
    settings["bitsPerSample"] = bitsPerSample;
    settings["samplesPerSecond"] = samplesPerSecond;
    return settings;
}

// A missing key or a value that is not a number leaves the current setting alone. An output that
// already exists keeps its format; new settings apply when createAudioOutput next runs.
void AudioSystemComponent::deserialize(const util::JSON& data) {
    for (auto [key, field] : {std::pair{"channels", &channels}, std::pair{"bitsPerSample", &bitsPerSample},
                              std::pair{"samplesPerSecond", &samplesPerSecond}})
        if (auto value = data.find(key); value && value->getType() == util::JSON::Number)
            *field = int32_t(value->getInt());
}

// There is one listener, and a later one replaces it. Other component types are ignored. Sources
// are not checked for duplicates, but removeComponent erases all matching entries.
void AudioSystemComponent::addComponent(Component* component) {
    if (isA(component, AudioListenerComponent::TYPE_NAME))
        listener = static_cast<AudioListenerComponent*>(component);
    else if (isA(component, AudioSourceComponent::TYPE_NAME))
        sources.emplace_back(static_cast<AudioSourceComponent*>(component));
}

void AudioSystemComponent::removeComponent(Component* component) {
    // Detached components leave the lists, so no entity outlives its place here.
    if (listener.get() == component) listener = nullptr;
    std::erase_if(sources, [&](const lang::Ptr<AudioSourceComponent>& s) { return s.get() == component; });
}

// Activation may create the output; deactivation does not create one just to stop it.
void AudioSystemComponent::onActivateAudio(bool active) {
    if (active) {
        if (audioEnabled) getAudioOutput()->start();
    } else if (output) {
        output->stop();
    }
}

void AudioSystemComponent::createAudioOutput() {
    // The old output is let go before the new one is constructed, so this object does not hold two
    // at once.
    output = nullptr;
    output =
        lang::Ptr<audio::AudioOutput>(new audio::AudioOutput({channels, bitsPerSample, samplesPerSecond}));
}

audio::AudioOutput* AudioSystemComponent::getAudioOutput() {
    if (!output) createAudioOutput();
    return output.get();
}

} // namespace game
