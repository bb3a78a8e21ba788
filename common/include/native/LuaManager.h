#pragma once

#include "lua/LuaObject.h"

#include <set>
#include <string>
#include <vector>

namespace lua {
class LuaState;
}

// The scripts' global "native": loads further scripts by name from the script folders and writes to
// the engine log. Other native modules hang their tables into it.
class LuaManager : public lua::LuaObject {
public:
    // Runs "commands.lua" last; its failures (missing, compile or run errors) reach the caller.
    LuaManager(lua::LuaState* state, const std::vector<std::string>& folders);

    // folder + "/" + name for the first folder, in byte order, whose bundle holds the file; throws
    // io::IOException "Cannot find script {0} in script paths." otherwise.
    std::string findScript(const std::string& name) const;
    // Reads the script as a data file and runs it as source under its path.
    void loadScript(const std::string& name);

private:
    // Engine failures come back to the script as one string instead of an error.
    int loadLuaScript(lua::LuaState* state);
    void logError(std::string text);
    void logWarning(std::string text);
    void ignore(std::string) {}

    lua::LuaState* state;
    std::set<std::string> scriptPaths;
};
