#pragma once

#include "util/JSON.h"

#include <map>
#include <string>

namespace gr {
class Context;
}

namespace game {
class CameraComponent;
class Entity;
class Sprite;
class SpriteProvider;
namespace animation {
class StateBase;
}
} // namespace game

// Plays animations exported to the engine's scene and timeline formats, each under a tag chosen by
// the scripts. Every tag is an entity below the scene library's root with its own camera and layer;
// its "scene" child, read from the animation's scene JSON, carries the animation component.
class FlashAnimation {
public:
    FlashAnimation() = default;
    FlashAnimation(const FlashAnimation&) = delete;
    FlashAnimation& operator=(const FlashAnimation&) = delete;

    // Reads an encrypted, archived animation file and keeps it under name; file, archive and JSON
    // errors propagate.
    void preLoad(const std::string& name, const std::string& file);
    // Builds (or rebuilds) the tag's entity from a preloaded document; the resources give the sprites
    // of sprite keyframes, the context draws.
    void load(const std::string& tag, const std::string& preloadName, gr::Context* context,
              game::SpriteProvider* resources);
    void close(const std::string& tag);
    void closeAll();

    // Plays an action in mode "repeat" (or empty) or "once"; answers the time left in it.
    float start(const std::string& tag, const std::string& action, const std::string& mode);
    // Stops one action, or with an empty name every action of the tag.
    void stop(const std::string& tag, const std::string& action);
    void stopAll();
    void seek(const std::string& tag, float step);
    void update(float step);
    void draw(const std::string& tag);
    void pauseToLast(const std::string& tag);
    void replaceImage(const std::string& tag, const std::string& imageName, game::Sprite* sprite);

    void setAnimationParameters(const std::string& tag, float x, float y, float angle, float scaleX,
                                float scaleY);
    void setTranslation(const std::string& tag, float x, float y);
    void setRotation(const std::string& tag, float angle);
    void setScale(const std::string& tag, float scaleX, float scaleY);
    void setShader(const std::string& tag, const std::string& effectName);
    void setSpeed(const std::string& tag, float speed);

    game::Entity* findEntity(const std::string& tag) const;
    game::Entity* findScene(const std::string& tag) const;
    game::CameraComponent* findCamera(const std::string& tag) const;

    // The document under name; a missing name gets a null document.
    const util::JSON& getPreloaded(const std::string& name) { return preloaded[name]; }

private:
    static void applySprite(int reason, game::Entity* entity, game::animation::StateBase* state);
    static void ignoreApply(int reason, game::Entity* entity, game::animation::StateBase* state);

    std::map<std::string, util::JSON> preloaded;
    gr::Context* context = nullptr;
};
