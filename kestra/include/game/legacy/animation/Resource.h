#pragma once

#include "util/JSON.h"

#include <functional>
#include <map>
#include <string>

namespace game {
class ResourceScope;
class Sprite;
class SpriteProvider;
} // namespace game

namespace game::animation {

class Animation;
class Clip;
class TimelineBase;

// The process-wide registry of keyframe readers and writers by timeline type and usage, and the
// sprite lookup that sprite keyframes are read through.
class Resource {
public:
    // Reads one keyframe element into the timeline.
    using Loader = std::function<void(const util::JSON& keyframe, TimelineBase& timeline)>;
    // Fills the "keyframes" value from the timeline.
    using Saver = std::function<void(util::JSON& keyframes, const TimelineBase& timeline)>;
    using SpriteLookup = std::function<game::Sprite*(const std::string& name)>;

    static Resource& get();

    void setLoadHandler(const std::string& usage, const std::string& type, Loader handler);
    void setSaveHandler(const std::string& usage, const std::string& type, Saver handler);
    const Loader* findLoader(const std::string& type, const std::string& usage) const;
    const Saver* findSaver(const std::string& type, const std::string& usage) const;

    // Not kept alive: a scope goes with its scene, and its sheets with it, before the graphics
    // context that made them. Once it is gone, sprite names find nothing.
    void setSpriteProvider(game::ResourceScope* scope);
    // Called by a scope as it is destroyed.
    void forgetSpriteProvider(const game::ResourceScope* scope);
    // The provider must outlive its installation.
    void setSpriteProvider(game::SpriteProvider* provider);
    bool hasSpriteProvider() const { return static_cast<bool>(spriteLookup); }
    game::Sprite* findSprite(const std::string& name) const;

    // The mode of an extrapolation name, or -1.
    int extrapolationByName(const std::string& name) const;
    // The name of a mode; empty for a mode outside the table.
    std::string extrapolationName(int mode) const;

    bool compactKeyframes = true;

private:
    template <class H> struct Handlers {
        std::map<std::string, H> defaults;
        std::map<std::string, std::map<std::string, H>> byUsage;
        const H* find(const std::string& type, const std::string& usage) const;
        void set(const std::string& usage, const std::string& type, H handler);
    };

    Resource();
    void registerHandlers();

    SpriteLookup spriteLookup;
    // The installed scope, if a scope is installed.
    const game::ResourceScope* spriteScope = nullptr;
    Handlers<Loader> loaders;
    Handlers<Saver> savers;
    std::map<std::string, int> modesByName;
    std::map<int, std::string> modeNames;
};

bool loadAnimationJSON(Animation& animation, const util::JSON& json);
bool loadClipJSON(const util::JSON& json, Clip& clip);
bool loadTimelineJSON(const std::string& usage, const util::JSON& json, Clip& clip,
                      const std::string& targetName);
void saveAnimationJSON(util::JSON& json, const Animation& animation);
void saveTimeline(util::JSON& json, const TimelineBase& timeline);

} // namespace game::animation
