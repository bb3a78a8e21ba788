#pragma once

#include "lang/Log.h"
#include "lua/LuaState.h"
#include "objects/GameObject.h"
#include "particles/GameLuaInterface.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace particle::test {

// The Lua API as the particles and teleporters see it: a Lua state, an object map it does not own and
// scores; script callbacks run the functions of the Lua table `gamelua` when it has them and are recorded.
class GameFake : public GameLuaInterface {
public:
    lua::LuaState* getLuaState() override { return &state; }
    GameObject* getObject(const std::string& name) override {
        auto it = objects.find(name);
        return it == objects.end() ? nullptr : it->second;
    }
    void removeObject(const std::string& name) override {
        removed.push_back(name);
        objects.erase(name);
    }
    void callObjectFunction(const char* function, const std::string& objectName) override {
        calls.emplace_back(function, objectName);
        const std::string script =
            "if gamelua and gamelua." + std::string(function) + " then gamelua." + function + "(...) end";
        lua_State* L = state.getState();
        if (luaL_loadbuffer(L, script.data(), script.size(), "callback") != 0) return;
        lua_pushlstring(L, objectName.data(), objectName.size());
        state.call(1, 0);
    }
    int getPerformanceScore() const override { return performance; }
    int getMemoryScore() const override { return memory; }

    void run(const std::string& script) { state.doBuffer(script.data(), script.size(), "test", nullptr); }

    lua::LuaState state;
    std::map<std::string, GameObject*> objects;
    std::vector<std::string> removed;
    std::vector<std::pair<std::string, std::string>> calls;
    int performance = 2, memory = 2;
};

// The messages logged while it lives: (tag, message) in order.
class LogCapture : public lang::log::Listener {
public:
    LogCapture() { lang::log::addListener(this); }
    ~LogCapture() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& record) override { records.emplace_back(record.tag, record.message); }
    std::vector<std::pair<std::string, std::string>> records;
};

} // namespace particle::test
