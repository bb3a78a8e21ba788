#pragma once

#include "lua/LuaObject.h"
#include "lua/LuaTable.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

class GameObject;

namespace gamelua {

class GameLua;

// Game objects: creation, shapes and their properties, z-layer entries, removal. Bad input (numbers
// that are not finite, outlines Box2D cannot take, names in use) is refused with a script error that
// names the object, before anything is made.
class Objects {
public:
    explicit Objects(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    void createBox(const std::string& name, const std::string& sprite, float x, float y, float width,
                   float height, float density, float friction, float restitution, bool collides, bool unused,
                   float z);
    void createNonPhysical(const std::string& name, const std::string& sprite, float x, float y, float width,
                           float height, float z);
    void createCircle(const std::string& name, const std::string& sprite, float x, float y, float radius,
                      float density, float friction, float restitution, bool keepVelocity, float z);
    void createPolygon(const std::string& name, const std::string& sprite, float x, float y,
                       const lua::LuaTable& vertices, float density, float friction, float restitution,
                       bool collides, bool unused, float z);

    void resizeCircle(const std::string& name, float radius);
    void resizeBox(const std::string& name, float width, float height);
    void resizePolygon(const std::string& name, const lua::LuaTable& vertices);
    float getRadius(const std::string& name);
    void setColliderType(const std::string& name, int type);
    void setVisible(const std::string& name, bool visible);
    bool isVisible(const std::string& name);
    void setObjectColor(const std::string& name, float r, float g, float b, float a, const std::string& mode);
    void resetObjectColor(const std::string& name);
    void useAdditiveBlendingForObject(const std::string& name, bool additive);
    void setFilterGroup(const std::string& name, int group);
    void setFilterCategory(const std::string& name, int bits);
    void setFilterMask(const std::string& name, int bits);
    void setSensor(const std::string& name, bool sensor);
    void setGravityEnabled(const std::string& name, bool enabled);
    bool isGravityEnabled(const std::string& name);
    void setFriction(const std::string& name, float value);
    void setRestitution(const std::string& name, float value);
    void setDensity(const std::string& name, float value);
    bool hasBody(const std::string& name);

    // Removes the object with its body, its joints and its draw entry; no object, nothing happens.
    void removeObject(const std::string& name);

    // Enters a draw entry in layer z: before the first entry whose key address is not above the new
    // one. With count, objects.objectCount goes up by one (creators); a move between layers does not.
    void addToZLayer(const void* key, const std::string& name, int z, bool count);

    // The points of a script outline: entries 1, 2, ... while they are tables, fields x and y.
    static std::vector<std::pair<float, float>> readVertices(const lua::LuaTable& vertices);
    // table[key] = its integer part plus delta; a value that is no finite number counts as 0 and
    // never goes below 0 that way.
    static void addToCount(const lua::LuaTable& table, const char* key, int delta);

private:
    struct Shape;

    // Refuses what no object can be made of, then makes and registers it.
    GameObject& create(const std::string& function, const std::string& name, const std::string& sprite,
                       float x, float y, float z, const Shape& shape);
    GameObject* find(const std::string& name);
    // The object when it exists and is physical.
    GameObject* findPhysical(const std::string& name);
    void checkFinite(const std::string& function, const std::string& name,
                     std::initializer_list<std::pair<const char*, float>> values);
    void checkOutline(const std::string& function, const std::string& name,
                      const std::vector<std::pair<float, float>>& points);

    GameLua& game;
    // Objects that raised objectCount, so that only their removal lowers it.
    std::set<const GameObject*> counted;
};

} // namespace gamelua
