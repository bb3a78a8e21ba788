#pragma once

#include "game/legacy/Component.h"
#include "lang/Ptr.h"
#include "util/JSON.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace audio {
class AudioClip;
}

namespace game {

class Entity;
class IFont;
class Sprite;
class SpriteSheet;
class SystemComponent;

// The resources of one scene: systems it registers, and sheets, composite indexes, fonts and audio
// clips it loads from its description and owns for its lifetime. Found from below in the tree.
class ResourceScope : public Component {
public:
    static constexpr const char TYPE_NAME[] = "game::ResourceScope";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    ResourceScope();
    ~ResourceScope() override;

    util::JSON describeProperties() override;
    util::JSON serialize() override { return description; }
    void deserialize(const util::JSON& data) override;
    const char* getTypeName() const override { return TYPE_NAME; }

    // The Host's system of that name, made from its factory and registered when missing.
    SystemComponent* getOrCreateSystem(const std::string& name);
    // From the sheet whose key sorts first among those holding the name.
    Sprite* findSprite(const std::string& name) const;
    audio::AudioClip* findAudioClip(const std::string& id) const;
    // The first scope of the entity or of its nearest ancestor that has one.
    static ResourceScope* findNearest(Entity* entity);
    // A colour array of a font entry: 0xFF, then each element's low byte shifted in from the right,
    // read as 0xAARRGGBB; opaque white when the entry has no such array.
    static uint32_t readColor(const util::JSON& entry, const char* key);

    const std::map<std::string, lang::Ptr<SpriteSheet>>& getSheets() const { return sheets; }
    const std::map<std::string, lang::Ptr<IFont>>& getFonts() const { return fonts; }
    const std::map<std::string, lang::Ptr<audio::AudioClip>>& getAudioClips() const { return audioClips; }
    const std::map<std::string, std::shared_ptr<util::JSON>>& getComposites() const { return composites; }

private:
    void loadSystems(const util::JSON& list);
    void loadSheets(const util::JSON& list);
    void loadComposites(const util::JSON& list);
    void loadFonts(const util::JSON& list);
    void loadAudioClips(const util::JSON& list);
    void loadFont(const util::JSON& entry);
    void loadAudioClip(const std::string& id, bool stream, const std::string& file);

    std::map<std::string, lang::Ptr<SpriteSheet>> sheets;
    std::map<std::string, lang::Ptr<IFont>> fonts;
    std::map<std::string, lang::Ptr<audio::AudioClip>> audioClips;
    std::map<std::string, std::shared_ptr<util::JSON>> composites;
    util::JSON description;
};

} // namespace game
