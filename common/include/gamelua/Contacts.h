#pragma once

#include "lua/LuaObject.h"

#include <box2d/box2d.h>

namespace gamelua {

class GameLua;

// Contact filtering and routing by collider type, collision damage.
class Contacts {
public:
    explicit Contacts(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    void beginContact(b2Contact* contact);
    void endContact(b2Contact* contact);
    void preSolve(b2Contact* contact, const b2Manifold* oldManifold);
    bool shouldCollide(b2Fixture* a, b2Fixture* b);
};

} // namespace gamelua
