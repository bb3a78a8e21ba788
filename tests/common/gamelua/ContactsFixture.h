#pragma once

#include "GameLuaFixture.h"

#include "gamelua/Contacts.h"
#include "lua/StackGuard.h"
#include "objects/GameObject.h"

#include <box2d/box2d.h>

#include <memory>
#include <string>
#include <vector>

namespace gamelua_test {

// A made GameLua on a world without gravity, with the level's script tables (objects.world, deadBlocks,
// blockTable) in place and every script function the contact code calls recording its arguments in
// `calls` as {name = ..., n = argument count, ...}.
class ContactsTest : public GameLuaTest {
protected:
    static constexpr float STEP = 1 / 30.f;

    void SetUp() override {
        GameLuaTest::SetUp();
        make();
        game->world->SetGravity(b2Vec2(0, 0));
        run(R"(
            calls = {}
            for _, name in ipairs{'projectileCollision', 'blockCollision', 'destroyJointDeferred',
                                  'projectileTravellingThroughPortal', 'objectTeleportationAborted',
                                  'hoopTrigger', 'forceCollision', 'trappedInBubble',
                                  'objectExitingThroughPortal', 'onObjectRemoved'} do
                gamelua[name] = function(...) calls[#calls + 1] = {name = name, n = select('#', ...), ...} end
            end
            gamelua.objects.world = {}
            gamelua.objects.joints = {}
            gamelua.deadBlocks = {}
            gamelua.physicsToWorld = 20
            gamelua.blockTable = {damageFactors = {plain = {damageMultiplier = {}, velocityMultiplier = {}}}}
        )");
        game->worldTable = game->objectsTable.getTable("world");
        game->deadBlocks = game->getTable("deadBlocks");
        game->blockTable = game->getTable("blockTable");
    }

    // A box object as the creators make it; density 0 makes it static.
    GameObject& box(const std::string& name, int type, float x, float y, float width = 1, float height = 1,
                    float density = 1) {
        auto object = std::make_unique<GameObject>(game->world.get());
        object->name = name;
        object->colliderType = type;
        object->shapeType = GameObject::SHAPE_BOX;
        object->setSize(width, height);
        object->density = density;
        object->x = x, object->y = y;
        object->collides = true;
        object->createBody();
        object->toLuaTable(game->worldTable, true);
        GameObject& made = *object;
        game->objects[name] = std::move(object);
        return made;
    }

    void step() { game->contacts->stepWorld(STEP); }

    // Every object with its body, teleporter and joint record goes, as between two levels.
    void clearLevel() {
        game->teleporters.clear();
        game->joints.clear();
        for (auto& [name, object] : game->objects)
            game->world->DestroyBody(object->body);
        game->objects.clear();
    }

    // Moves the body (and its drawn pose, unless told otherwise) at once.
    static void moveTo(GameObject& object, float x, float y, bool pose = true) {
        object.body->SetTransform(b2Vec2(x, y), object.body->GetAngle());
        if (pose) object.x = x, object.y = y;
    }

    // Sets the fields of a Lua table constructor's text on the object's script table.
    void fields(const std::string& name, const std::string& text) {
        run("local t = gamelua.objects.world['" + name + "'] for k, v in pairs{" + text +
            "} do t[k] = v end");
    }

    lua::LuaTable table(const std::string& name) { return game->worldTable.getTable(name); }
    bool dead(const std::string& name) { return game->deadBlocks.getType(name.c_str()) == LUA_TTABLE; }

    // The recorded calls of one script function, in order.
    std::vector<lua::LuaTable> calls(const std::string& name) {
        const lua::LuaTable all = state->getGlobals()->getTable("calls");
        std::vector<lua::LuaTable> found;
        for (int i = 1; all.getType(i) == LUA_TTABLE; ++i)
            if (all.getTable(i).get<std::string>("name") == name) found.push_back(all.getTable(i));
        return found;
    }
    int callCount() { return state->getGlobals()->getTable("calls").getSize(); }
    void clearCalls() { run("calls = {}"); }

    b2Contact* contactOf(const GameObject& a, const GameObject& b) {
        for (b2Contact* c = game->world->GetContactList(); c; c = c->GetNext()) {
            const b2Body* ba = c->GetFixtureA()->GetBody();
            const b2Body* bb = c->GetFixtureB()->GetBody();
            if ((ba == a.body && bb == b.body) || (ba == b.body && bb == a.body)) return c;
        }
        return nullptr;
    }
    // The object of fixture A of the pair's contact.
    GameObject* fixtureAOf(const GameObject& a, const GameObject& b) {
        b2Contact* c = contactOf(a, b);
        return c ? reinterpret_cast<GameObject*>(c->GetFixtureA()->GetUserData().pointer) : nullptr;
    }

    bool warned(const std::string& part) const {
        for (const auto& line : log.lines)
            if (line.level == lang::log::WARNING && line.message.find(part) != std::string::npos) return true;
        return false;
    }
};

} // namespace gamelua_test
