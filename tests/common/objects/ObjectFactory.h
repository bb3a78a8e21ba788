/*
 * Builds game objects for tests in three stages: shared defaults first, then the shape's own
 * measurements, then the body and the Lua side. Each create function runs prepare, sets its size,
 * radius or vertices, and ends in finish, so the body is made only once the shape is complete.
 */
#pragma once

#include "lua/LuaTable.h"
#include "objects/GameObject.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace objects::test {

// What the Lua API's create functions do: fill the record, make its body (all but non-physical objects)
// and its Lua table in the world table; the factory owns the objects like the Lua API's object map.
class ObjectFactory {
public:
    ObjectFactory(b2World* world, lua::LuaTable worldTable)
        : m_world(world), m_table(std::move(worldTable)) {}

    GameObject& createBox(const std::string& name, float x, float y, float width, float height,
                          float density) {
        GameObject& o = prepare(name, GameObject::SHAPE_BOX, x, y, density);
        o.setSize(width, height);
        return finish(o, true);
    }
    GameObject& createCircle(const std::string& name, float x, float y, float radius, float density) {
        GameObject& o = prepare(name, GameObject::SHAPE_CIRCLE, x, y, density);
        o.setRadius(radius);
        return finish(o, true);
    }
    GameObject& createPolygon(const std::string& name, float x, float y,
                              const std::vector<std::pair<float, float>>& vertices, float density) {
        GameObject& o = prepare(name, GameObject::SHAPE_POLYGON, x, y, density);
        o.setVertices(vertices);
        return finish(o, true);
    }
    GameObject& createNonPhysical(const std::string& name, float x, float y, float width, float height) {
        GameObject& o = prepare(name, GameObject::SHAPE_BOX, x, y, 0);
        // Overrides the 0 that prepare has just set, so this line must stay after the prepare
        // call.
        o.colliderType = -1;
        o.setSize(width, height);
        return finish(o, false);
    }

private:
    GameObject& prepare(const std::string& name, int shape, float x, float y, float density) {
        // The name is the key: a second object of the same name destroys the first, and references
        // handed out for it dangle. Adding other names leaves earlier references valid, since the
        // map holds pointers.
        auto& slot = m_objects[name];
        slot = std::make_unique<GameObject>(m_world);
        GameObject& o = *slot;
        o.name = name;
        o.spriteName = name + "-sprite";
        o.setShapeType(shape);
        o.setColliderType(0);
        o.setDensity(density);
        o.setFriction(0.5f);
        o.setRestitution(0.25f);
        o.x = x, o.y = y;
        o.zOrder = 3;
        o.collides = true;
        return o;
    }
    GameObject& finish(GameObject& o, bool physical) {
        if (physical) o.createBody();
        o.toLuaTable(m_table, physical);
        return o;
    }

    // Not owned; it has to outlive the factory, whose objects are built on it.
    b2World* m_world;
    lua::LuaTable m_table;
    std::map<std::string, std::unique_ptr<GameObject>> m_objects;
};

} // namespace objects::test
