#pragma once

#include "game/legacy/Component.h"
#include "game/legacy/Property.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <string>

namespace audio {
class AudioClip;
}

namespace game {

// A clip found by name in the nearest resource scope, with the volume, loop flag and track its
// player reads.
class AudioSourceComponent : public Component {
public:
    static constexpr const char TYPE_NAME[] = "game::AudioSourceComponent";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    AudioSourceComponent();
    ~AudioSourceComponent() override;

    PropertyMap& getClassProperties() override { return classPropertiesOf<AudioSourceComponent>(); }
    util::JSON describeProperties() override;
    const char* getTypeName() const override { return TYPE_NAME; }

    audio::AudioClip* getClip() const { return clip.get(); }

    Property<std::string> audioClipName;
    Property<float> volume;
    Property<bool> loop;
    Property<int32_t> track;

private:
    void onAudioClipNameChanged(Property<std::string>& name);

    lang::Ptr<audio::AudioClip> clip;
};

} // namespace game
