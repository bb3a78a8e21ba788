#pragma once

#include "lua/LuaTable.h"
#include "lua/StackGuard.h"
#include "objects/GameObject.h"
#include "objects/Physics.h"

#include <box2d/box2d.h>

#include <optional>
#include <string>
#include <utility>

// What the contact handlers share: the two objects of a contact and lenient reads of their script tables.
namespace gamelua::contact {

// The game objects of fixture A and fixture B; null where a fixture carries none.
inline std::pair<GameObject*, GameObject*> objectsOf(b2Contact* contact) {
    return {physics::getUserObject<GameObject>(contact->GetFixtureA()),
            physics::getUserObject<GameObject>(contact->GetFixtureB())};
}

// An object's entry in objects.world, empty when there is none (or no world table yet). Reads follow the
// scripts' rules: numbers pass the Lua number test (numeric strings too), a flag counts only as true.
class Fields {
public:
    Fields() = default;
    Fields(const lua::LuaTable& worldTable, const std::string& name) {
        if (!worldTable.isEmpty() && worldTable.getType(name.c_str()) == LUA_TTABLE)
            table = worldTable.getTable(name);
    }
    explicit Fields(lua::LuaTable table) : table(std::move(table)) {}

    bool exists() const { return !table.isEmpty(); }
    const lua::LuaTable& get() const { return table; }

    std::optional<double> number(const char* key) const {
        if (!exists()) return std::nullopt;
        lua_State* L = table.getState()->getState();
        lua::StackGuard guard(L);
        table.push();
        lua_pushstring(L, key);
        lua_rawget(L, -2);
        if (!lua_isnumber(L, -1)) return std::nullopt;
        return lua_tonumber(L, -1);
    }
    bool flag(const char* key) const { return exists() && table.isTrue(key); }
    int type(const char* key) const { return exists() ? table.getType(key) : LUA_TNIL; }
    std::string string(const char* key) const { return exists() ? table.get<std::string>(key) : ""; }
    // The sub-table under key, empty when the value is no table.
    Fields sub(const std::string& key) const { return exists() ? Fields(table, key) : Fields(); }

    template <class V> void set(const char* key, const V& value) const {
        if (exists()) table.set(key, value);
    }

private:
    lua::LuaTable table;
};

} // namespace gamelua::contact
