/*
 * Gives Lua scripts the global "native" object for loading further scripts and writing to the log.
 * Scripts are looked up by name in a list of folders, read as data files and run in the main Lua
 * state.
 */
#include "native/LuaManager.h"

#include "data/DataFiles.h"
#include "io/IOException.h"
#include "lang/Log.h"
#include "lua/LuaState.h"

LuaManager::LuaManager(lua::LuaState* state, const std::vector<std::string>& folders)
    : lua::LuaObject(state), state(state), scriptPaths(folders.begin(), folders.end()) {
    state->getGlobals()->set("native", *this);
    setMethod("loadLuaScript", this, &LuaManager::loadLuaScript);
    setMethod("logError", this, &LuaManager::logError);
    setMethod("logWarning", this, &LuaManager::logWarning);
    setMethod("logInfo", this, &LuaManager::ignore);
    setMethod("logVerbose", this, &LuaManager::ignore);
    setMethod("logDebug", this, &LuaManager::ignore);
    // Comes last because commands.lua runs right here and may already use "native" and its
    // methods. A failure to load it leaves the constructor as an exception.
    loadScript("commands.lua");
}

std::string LuaManager::findScript(const std::string& name) const {
    // Folders are tried in order, so a script in an earlier folder hides one of the same name in a
    // later folder.
    for (const std::string& folder : scriptPaths) {
        const std::string candidate = folder + "/" + name;
        if (fileExists(getResourcePath(candidate))) return candidate;
    }
    throw io::IOException(lang::Format("Cannot find script {0} in script paths.", name));
}

void LuaManager::loadScript(const std::string& name) {
    const std::string path = findScript(name);
    const std::vector<uint8_t> bytes = readDataFile(path);
    state->doBuffer(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path, nullptr);
}

// Returns nothing to Lua on success and the error message on failure, so a script sees nil when
// the load worked.
int LuaManager::loadLuaScript(lua::LuaState* caller) {
    const std::string name = caller->toString(1);
    try {
        loadScript(name);
    } catch (const lang::Exception& e) {
        const std::string message = e.what();
        caller->pushString(message.data(), message.data() + message.size());
        return 1;
    }
    return 0;
}

void LuaManager::logError(std::string text) {
    // The text goes in as an argument to "%s", so percent signs in it are not taken as format
    // codes.
    lang::log::log("Lua", __FILE__, "lua_logError", __LINE__, lang::log::ERROR, "%s", text.c_str());
}

void LuaManager::logWarning(std::string text) {
    lang::log::log("Lua", __FILE__, "lua_logWarning", __LINE__, lang::log::WARNING, "%s", text.c_str());
}
