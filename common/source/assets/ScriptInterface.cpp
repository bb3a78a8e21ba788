/*
 * Exposes the handler to Lua scripts. registerScriptMethods ties script names to member functions,
 * and the wrappers turn Lua arguments into C++ values before passing them to the handler's own
 * methods. Each wrapper returns the number of results it leaves on the Lua stack: 0 for the
 * commands, 1 for the two memory figures.
 */
#include "assets/DynamicHandler.h"

#include "lang/Log.h"
#include "lua/LuaState.h"

namespace {

const char* const TAG = "DynamicHandler";

// Only the first argument counts: nil, a name or a table of names.
std::vector<std::string> names(lua::LuaState* state) {
    // A single name becomes a list of one and nil an empty list, so the wrappers need no cases of
    // their own.
    return DynamicHandler::readNameList(state, 1);
}

} // namespace

// Scripts depend on the quoted names, so a C++ method can be renamed freely but a changed string
// breaks its callers.
void DynamicHandler::registerScriptMethods() {
    setMethod("load", this, &DynamicHandler::loadMethod);
    setMethod("isLoadgroupLoaded", this, &DynamicHandler::isLoadgroupLoaded);
    setMethod("queueAllThemes", this, &DynamicHandler::queueAllThemesMethod);
    setMethod("queueInGame", this, &DynamicHandler::queueInGameMethod);
    setMethod("queueAssets", this, &DynamicHandler::queueAssetsMethod);
    setMethod("releaseAssetGroup", this, &DynamicHandler::releaseAssetGroupMethod);
    setMethod("queue", this, &DynamicHandler::queueMethod);
    setMethod("release", this, &DynamicHandler::releaseMethod);
    setMethod("delayrelease", this, &DynamicHandler::delayReleaseMethod);
    setMethod("releaseAvatarSheets", this, &DynamicHandler::releaseAvatarSheets);
    setMethod("loadAvatarSheets", this, &DynamicHandler::loadAvatarSheets);
    setMethod("addAvatarToSheet", this, &DynamicHandler::addAvatarToSheet);
    setMethod("clear", this, &DynamicHandler::clear);
    setMethod("delayclear", this, &DynamicHandler::delayClear);
    setMethod("reload", this, &DynamicHandler::reload);
    setMethod("printloaded", this, &DynamicHandler::printLoaded);
    setMethod("totalmemory", this, &DynamicHandler::totalMemoryMethod);
    setMethod("maxmemory", this, &DynamicHandler::maxMemoryMethod);
}

int DynamicHandler::loadMethod(lua::LuaState* state) {
    load(names(state));
    return 0;
}

int DynamicHandler::queueAllThemesMethod(lua::LuaState*) {
    queueImplAllThemes();
    return 0;
}

int DynamicHandler::queueInGameMethod(lua::LuaState* state) {
    queueImplInGame(names(state), true);
    return 0;
}

// The second argument names the group. A table there is logged and refused, a missing or nil group
// is ignored silently, and a number is taken as its text.
int DynamicHandler::queueAssetsMethod(lua::LuaState* state) {
    lua_State* L = state->getState();
    if (lua_istable(L, 2)) {
        KESTRA_LOG(TAG, lang::log::ERROR, "loadAssets: ids can't be a table");
        return 0;
    }
    const std::vector<std::string> ids = names(state);
    if (!lua_isstring(L, 2)) return 0;
    size_t length = 0;
    const char* group = lua_tolstring(L, 2, &length);
    // The explicit length keeps a name with an embedded zero byte whole.
    queueAssets(ids, std::string(group, length));
    return 0;
}

int DynamicHandler::releaseAssetGroupMethod(lua::LuaState* state) {
    lua_State* L = state->getState();
    // Anything but a string or number is ignored without a message.
    if (!lua_isstring(L, 1)) return 0;
    size_t length = 0;
    const char* name = lua_tolstring(L, 1, &length);
    // The second argument is read, but the release is always delayed.
    (void)lua_toboolean(L, 2);
    releaseImplAssetGroup(std::string(name, length), true);
    return 0;
}

int DynamicHandler::queueMethod(lua::LuaState* state) {
    queue(names(state));
    return 0;
}

int DynamicHandler::releaseMethod(lua::LuaState* state) {
    release(names(state));
    return 0;
}

int DynamicHandler::delayReleaseMethod(lua::LuaState* state) {
    delayRelease(names(state));
    return 0;
}

// Doubles hold every byte count exactly up to 2^53.
int DynamicHandler::totalMemoryMethod(lua::LuaState* state) {
    // The cast turns the byte count into Lua's own number type.
    lua_pushnumber(state->getState(), static_cast<lua_Number>(totalMemory()));
    return 1;
}

int DynamicHandler::maxMemoryMethod(lua::LuaState* state) {
    lua_pushnumber(state->getState(), static_cast<lua_Number>(maxMemory()));
    return 1;
}
