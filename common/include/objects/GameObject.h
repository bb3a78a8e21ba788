#pragma once

#include "lua/LuaTable.h"

#include <box2d/box2d.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace game {
class CompoSprite;
class Sprite;
} // namespace game

namespace gr {
class Image;
}

// One named object of a level: shape and material, its Box2D body, its sprite, colour mode, water
// contacts, portal bookkeeping and the Lua table through which the scripts see it. A plain record: the
// Lua API sets most fields directly and owns the object; the Box2D world owns the body.
class GameObject {
public:
    enum ShapeType { SHAPE_CIRCLE = 0, SHAPE_BOX = 1, SHAPE_POLYGON = 2 };

    struct PhysicsState {
        float x = 0, y = 0, angle = 0;
    };

    explicit GameObject(b2World* world);
    ~GameObject();

    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    // The density at this moment decides for good whether the body is static (exactly 0) or dynamic.
    void createBody();
    // Null when the shape settings cannot make a Box2D shape; that is logged, naming the object.
    b2Fixture* createFixture();
    void rebuildFixture();
    void toLuaTable(const lua::LuaTable& world, bool physical);

    int32_t getColliderType() const { return colliderType; }
    void setColliderType(int32_t type) { colliderType = type; }
    int32_t getShapeType() const { return shapeType; }
    void setShapeType(int32_t type) { shapeType = type; }
    float getWidth() const { return width; }
    float getHeight() const { return height; }
    // The fixture follows only through rebuildFixture. Values that are not finite are refused (logged).
    void setSize(float width, float height);
    void setRadius(float radius);
    void setVertices(const std::vector<std::pair<float, float>>& vertices) { this->vertices = vertices; }
    std::pair<float, float> getScale() const { return {scaleX, scaleY}; }
    void setScale(float x, float y) { scaleX = x, scaleY = y; }
    bool isVisible() const { return visible; }
    void setVisible(bool value) { visible = value; }
    bool isGravityEnabled() const { return gravityEnabled; }
    void setGravityEnabled(bool value) { gravityEnabled = value; }

    // Stored, then written into every fixture; the body's mass and type do not change. Negative values
    // and values that are not finite are refused (logged).
    void setDensity(float value);
    void setFriction(float value);
    void setRestitution(float value);
    void setSensor(bool sensor);
    void setFilterGroup(int16_t group);
    void setFilterCategory(uint16_t bits);
    void setFilterMask(uint16_t bits);

    bool usesAdditiveBlending() const { return colorMode == 2 || colorMode == 3; }
    void setAdditiveBlending(bool additive);
    // The Lua API's colour calls: mode name "colorize", "colorizeAdditive" or anything else (none).
    void setObjectColor(const std::string& modeName, float r, float g, float b, float a);
    void resetObjectColor();

    void startDestroyTimer(float delay) { destroyPending = true, destroyDelay = delay; }

    void addWaterBody(GameObject* water) { waterBodies.emplace(water->name, water); }
    void removeWaterBody(GameObject* water) { waterBodies.erase(water->name); }
    bool isInWater() const { return !waterBodies.empty(); }
    // (depth below the highest touched surface, that surface's y); y grows downwards.
    std::pair<float, float> getWaterDepth() const;
    int32_t countPortalLoop(const std::string& entryPortal, const std::string& exitPortal);

    b2Body* getBody() const { return body; }

    // What the frame reads of every object, every frame, kept together.
    b2Body* body = nullptr;
    lua::LuaTable luaTable;
    game::Sprite* sprite = nullptr;
    game::CompoSprite* compoSprite = nullptr;
    gr::Image* textureImage = nullptr;
    int32_t colliderType = -1;
    int32_t shapeType = -1;
    bool physical = true;
    bool visible = true;
    bool gravityEnabled = true;
    bool perStepForces = false;
    bool wasAwake = false;
    bool destroyPending = false;
    bool colorized = false;
    PhysicsState physicsStates[2];
    // The body's rotation when its angle was last worked out, and that angle.
    b2Rot measuredRotation{};
    float measuredAngle = 0;
    float x = 0, y = 0;
    float angle = 0;
    float scaleX = 1, scaleY = 1;
    float color[4] = {255, 255, 255, 255};
    int32_t colorMode = 0;
    float destroyDelay = 0;
    float wobblePhase = 0;
    float passThroughTimer = 0;
    std::string animationName;

    float width = -1, height = -1;
    float density = 0, friction = 0, restitution = 0;
    b2World* world;
    std::map<std::string, GameObject*> waterBodies;
    // Body-local outline, kept as given: Box2D's own copy may be reordered.
    std::vector<std::pair<float, float>> vertices;
    std::string lastExitPortal;
    int32_t portalLoopCount = 0;
    std::string rollingSound;
    float pendingVelocityX = 0, pendingVelocityY = 0;
    std::string name;
    std::string spriteName;
    std::string textureSheet;
    int32_t textureMotion = 0;
    float textureSpeedX = 0, textureSpeedY = 0;
    float textureFrequencyX = 0, textureFrequencyY = 0;
    float textureAmplitudeX = 0, textureAmplitudeY = 0;
    float textureOffsetX = 0, textureOffsetY = 0;
    int32_t filterGroup = 0;
    float radius = -1;
    float zOrder = 0;
    int32_t savedColorMode = 0;
    float savedColor[4] = {255, 255, 255, 255};
    bool pendingVelocity = false;
    bool collides = false;
    bool passThrough = false;
    bool inPortal = false;
    GameObject* portalObject = nullptr;
    std::string passThroughParticles;
    std::string passThroughSound;

private:
    bool acceptMaterial(const char* what, float value) const;
    bool acceptLength(const char* what, float value) const;
    template <class F> void updateFilters(F change);
};
