#pragma once

#include "lua/LuaObject.h"

#include <string>

namespace gamelua {

class GameLua;

// Game objects: creation, shapes and their properties, z-layer entries, removal.
class Objects {
public:
    explicit Objects(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // Removes the object with its body, its joints and its draw entry; no object, nothing happens.
    void removeObject(const std::string& name);
};

} // namespace gamelua
