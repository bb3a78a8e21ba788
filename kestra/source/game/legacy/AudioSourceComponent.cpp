/*
 * Describes a sound source by its clip name, volume, loop flag and track, and turns the clip name
 * into a clip when the name changes. Sources and listeners both require the audio system, and both
 * classes are registered with the host here.
 */
#include "game/legacy/AudioSourceComponent.h"

#include "audio/AudioClip.h"
#include "game/legacy/AudioListenerComponent.h"
#include "game/legacy/AudioSystemComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/PropertyDescription.h"
#include "game/legacy/ResourceScope.h"

namespace game {

namespace {

// Evaluated during static initialisation. The && means the listener is registered only if
// registering the source returned true.
[[maybe_unused]] const bool g_registered =
    Host::registerComponentClass<AudioSourceComponent>({&AudioSourceComponent::registeredTypeName}) &&
    Host::registerComponentClass<AudioListenerComponent>({&AudioListenerComponent::registeredTypeName});

} // namespace

AudioSourceComponent::AudioSourceComponent() {
    inheritClassProperties<AudioSourceComponent, Component>();
    registerProperty("audioClipName", audioClipName, std::string(), this,
                     &AudioSourceComponent::onAudioClipNameChanged);
    registerProperty("volume", volume);
    volume.set(1.0f);
    registerProperty("loop", loop);
    loop.set(false);
    registerProperty("track", track);
    track.set(0);
    requireSystem(AudioSystemComponent::TYPE_NAME);
}

AudioSourceComponent::~AudioSourceComponent() = default;

util::JSON AudioSourceComponent::describeProperties() {
    util::JSON description;
    describeProperty(description, "audioClipName", "Audio Clip Name", "String", "String");
    describeProperty(description, "volume", "Volume", "Float", "Float");
    describeProperty(description, "loop", "Loop", "Float", "Float");
    describeProperty(description, "track", "Track", "Float", "Float");
    return description;
}

// Looks the clip up in the resource scope nearest to the entity. Without a scope the clip becomes
// null, so a clip from an earlier name is not kept.
void AudioSourceComponent::onAudioClipNameChanged(Property<std::string>& name) {
    ResourceScope* scope = ResourceScope::findNearest(entity);
    clip = scope ? scope->findAudioClip(name.get()) : nullptr;
}

AudioListenerComponent::AudioListenerComponent() {
    requireSystem(AudioSystemComponent::TYPE_NAME);
}

} // namespace game
