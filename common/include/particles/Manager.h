/*
 * Simulates and draws particles grouped by effect: each named Definition holds both its settings
 * and its live particles, in one list per layer. Spawning adds particles under a definition, step
 * advances one layer by dt, and the draw calls take a layer's list to the context. Scripts reach
 * the same work through the lua methods, while the viewport and screen-size events supply the
 * rectangles that the particles are judged against.
 */
#pragma once

#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "lua/LuaObject.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class GameLuaInterface;

namespace game {
class Resources;
class Sprite;
} // namespace game

namespace gr {
class Context;
}

namespace particle {

// LAYERS is the count that sizes Definition::particles, so a layer argument must be 0 or 1; 2
// would index past the array.
enum Layer : uint32_t { SCREEN = 0, WORLD = 1, LAYERS = 2 };
enum Emitter : int32_t { EMITTER_BOX = 0, EMITTER_CIRCLE = 1, EMITTER_BAT = 2 };

struct Particle {
    std::string definition;
    float x = 0, y = 0;
    float velocityX = 0, velocityY = 0;
    float angle = 0;
    float angularVelocity = 0;
    float scaleBegin = 0, scaleEnd = 0;
    float wobbleTimer = 0;
    float wobblePhaseLength = 0;
    bool wobbleOnPhase = false;
    bool wobbleLengthChosen = false;
    float alpha = 1;
    float scaleX = 0, scaleY = 0;
    // Borrowed pointer: a particle does not keep its sprite alive.
    game::Sprite* sprite = nullptr;
    std::string id;
    // Kept apart from the text, so having no id differs from having an empty one.
    bool hasId = false;
    float age = 0;
    bool wasInView = false;
    float lifetime = 0;
    int32_t spriteIndex = 0;
};

// One effect read from the scripts' particleTable; zero-filled until read.
struct Definition {
    std::string name;
    std::vector<std::string> sprites;
    std::string sheet;
    bool animateOverLifetime = false;
    float animationLength = 0;
    bool randomizeBirthPosition = false;
    int32_t emitter = 0;
    float circleSpeedMin = 0, circleSpeedMax = 0;
    float circleAngleMin = 0, circleAngleMax = 0;
    float boxMinVelX = 0, boxMaxVelX = 0, boxMinVelY = 0, boxMaxVelY = 0;
    float acceleration = 0;
    float alphaBegin = 0, alphaEnd = 0;
    float wobbleLow = 0, wobbleHigh = 0;
    bool wobble = false;
    float wobbleOffTime = 0, wobbleOnTime = 0;
    float wobbleOffSpread = 0, wobbleOnSpread = 0;
    float alphaMiddle = 0;
    float alphaMiddleTime = 0;
    float angularVelocityMin = 0, angularVelocityMax = 0;
    float scaleBeginMin = 0, scaleBeginMax = 0;
    float scaleEndMin = 0, scaleEndMax = 0;
    float lifetime = 0;
    float gravityX = 0, gravityY = 0;
    float targetX = 0, targetY = 0;
    float targetFraction = 0;
    float density = 0;
    float referenceWidth = 0, referenceHeight = 0;
    bool hasTarget = false;
    bool looping = false;
    int32_t drawLayer = 0;
    bool cloudMarker = false;
    bool belowGroundMarker = false;
    int32_t colorMode = 0;

    // Indexed by Layer. Particles are stored by value, so adding or removing one can invalidate
    // pointers and references to the others.
    std::vector<Particle> particles[LAYERS];
    bool warnedNoSprites = false;
};

// Holds edges, not sizes: a viewport with its corner at 10, 20, width 100 and height 50 has right
// 110 and bottom 70.
struct Rect {
    float left, top, right, bottom;
};

// The game's particle system, published to the scripts as the global `particles`.
class Manager : public lua::LuaObject {
public:
    // The screen size is read from the context.
    Manager(lua::LuaState* state, GameLuaInterface* game, game::Resources* resources, gr::Context* context);

    // The particles start turned by angle + initialAngle; only angle turns the spread and the box emitter.
    void spawn(uint32_t layer, const std::string& name, int count, bool ignoreLimits, const std::string& id,
               float x, float y, float width, float height, float angle, float initialAngle = 0);
    // Takes a single layer, so advancing both needs two calls.
    void step(uint32_t layer, float dt);
    void clearAll();
    void clearLayer(uint32_t layer);
    void reset();
    void draw(gr::Context* context, uint32_t layer, const float translation[2], const float scale[2],
              int32_t drawLayer);
    void drawWithId(gr::Context* context, uint32_t layer, const float translation[2], const float scale[2],
                    const float partScale[2], const std::string& id, int32_t colorMode);
    // Whether any particle of the layer has an id, so that drawWithId may draw something.
    bool hasParticlesWithId(uint32_t layer) const;

    // The Lua API's camera-viewport event (x, y, width, height) and the screen-size event.
    void onViewportChanged(float x, float y, float width, float height);
    void onScreenSizeChanged(int32_t width, int32_t height);

    void setSoftLimit(int limit, float factor);
    void setHardLimit(int limit);

    // Const, so it cannot add a missing effect. The map does not move its entries, so the pointer
    // outlasts later insertions.
    const Definition* findDefinition(const std::string& name) const;
    const std::map<std::string, Definition>& getDefinitions() const { return definitions; }
    Rect getViewRect() const { return view; }
    size_t countParticles(uint32_t layer) const;

private:
    Definition* loadDefinition(const std::string& name);
    void readDefinition(Definition& d, const lua::LuaTable& table);
    void drawParticle(gr::Context* context, const Particle& p, const float translation[2],
                      const float scale[2], const float partScale[2], int32_t mode);

    void luaAdd(float layer, std::string name, int count, float x, float y, float width, float height,
                float angle, bool ignoreLimits);
    // The flag runs against the enum's numbers: SCREEN is 0, yet true converts to 1, which is
    // WORLD, so choose the layer explicitly and never by a cast.
    void luaAddParticles(std::string name, int count, float x, float y, float width, float height,
                         float angle, bool ignoreLimits, bool screen);
    void luaAddParticlesWithId(std::string name, int count, float x, float y, float width, float height,
                               float angle, bool ignoreLimits, std::string id, bool screen);
    void luaUpdate(float layer, float dt);
    // Takes the raw state, unlike its typed neighbours, so it reads its own arguments and returns
    // the number of results.
    int luaClear(lua::LuaState* state);

    // Neither this object nor the resources are owned; both must outlive the manager.
    GameLuaInterface* game;
    game::Resources* resources;
    std::map<std::string, Definition> definitions;
    float softFactor = 0.5f;
    uint32_t softLimit = 40;
    uint32_t hardLimit = 125;
    int32_t screenWidth = 0, screenHeight = 0;
    // A small rectangle around the origin stands in until the first viewport event.
    Rect view{-1, -1, 1, 1};
    // The event is static and can outlive this manager, so the connection must end with it.
    lang::Ptr<lang::event::Link> viewportLink;
};

} // namespace particle
