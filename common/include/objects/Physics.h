#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The few places where the game's physics code meets Box2D: world creation, user data and the checks a
// polygon must pass before Box2D sees it (its own would assert or silently build a different hull).
namespace physics {

constexpr int MAX_POLYGON_VERTICES = 8;
// Far beyond any level, and small enough that products of coordinates stay exact enough.
constexpr float MAX_COORDINATE = 1e5f;
// The skin of box and polygon fixtures the game's levels were tuned with (Box2D's own is 0.01).
constexpr float POLYGON_SKIN = 0.1f;

std::unique_ptr<b2World> createWorld(float gravityX, float gravityY, bool allowSleeping);

template <class T> T* getUserObject(b2Body* body) {
    return reinterpret_cast<T*>(body->GetUserData().pointer);
}
template <class T> T* getUserObject(b2Fixture* fixture) {
    return reinterpret_cast<T*>(fixture->GetUserData().pointer);
}
template <class T> uintptr_t toUserData(T* object) {
    return reinterpret_cast<uintptr_t>(object);
}

// Why the outline cannot be a Box2D polygon as given (3 to 8 finite points within MAX_COORDINATE,
// convex, counter-clockwise, with area, no two points closer than Box2D welds), or empty when it can.
std::string checkPolygon(const std::vector<b2Vec2>& points);
// The outline in counter-clockwise order: reversed when it winds the other way.
std::vector<b2Vec2> counterClockwise(std::vector<b2Vec2> points);

// Whether a length is usable as a size or radius: finite and above Box2D's linear slop.
bool isUsableLength(float value);

} // namespace physics
