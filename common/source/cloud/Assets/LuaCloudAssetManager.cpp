/*
 * Joins the cloud asset manager to the game's Lua scripts in both directions through one table,
 * the global NativeCloudAssets. The constructor puts native methods into it for scripts to call,
 * and the scripts put functions of their own there, which the native side looks up at each call.
 * scriptCalls bundles those outward calls for use elsewhere. Methods taking a LuaState read their
 * arguments from the stack and return the number of results they pushed.
 */
#include "cloud/Assets/LuaCloudAssetManager.h"

#include "gamelua/GameLua.h"
#include "lang/Log.h"
#include "lua/LuaException.h"
#include "lua/LuaFunction.h"
#include "lua/StackGuard.h"

#include <cmath>
#include <cstdio>

namespace CloudAssets {

namespace {

const char* const TAG = "CloudAssetManager";

// A script number cut toward zero, saturated to the int range.
int wholeNumber(lua::LuaState* state, int index) {
    state->toNumber(index);
    return lua::detail::numberToInt(lua_tonumber(state->getState(), index));
}

} // namespace

LuaCloudAssetManager::LuaCloudAssetManager(CloudAssetManager* manager, gamelua::GameLua* game)
    : lua::LuaObject(game->getLuaState()), m_manager(manager), m_game(game) {
    setMethod("onInitialized", this, &LuaCloudAssetManager::onInitialized);
    setMethod("onInitDone", this, &LuaCloudAssetManager::onInitDone);
    setMethod("isDownloading", this, &LuaCloudAssetManager::isDownloading);
    setMethod("isProcessing", this, &LuaCloudAssetManager::isProcessing);
    setMethod("isCleaning", this, &LuaCloudAssetManager::isCleaning);
    setMethod("packStep", this, &LuaCloudAssetManager::packStep);
    setMethod("getPackStatus", this, &LuaCloudAssetManager::getPackStatus);
    setMethod("deleteAllCloudData", this, &LuaCloudAssetManager::deleteAllCloudData);
    setMethod("getCloudDataVersionString", this, &LuaCloudAssetManager::getCloudDataVersionString);
    setMethod("cancelPackOperation", this, &LuaCloudAssetManager::cancelPackOperation);
    setMethod("cancelOperations", this, &LuaCloudAssetManager::cancelOperations);
    setMethod("getPackProgress", this, &LuaCloudAssetManager::getPackProgress);
    setMethod("isPackAccessible", this, &LuaCloudAssetManager::isPackAccessible);
    setMethod("isPackInstalled", this, &LuaCloudAssetManager::isPackInstalled);
    setMethod("syncInstallPack", this, &LuaCloudAssetManager::syncInstallPack);
    setMethod("hasUnlockDates", this, &LuaCloudAssetManager::hasUnlockDates);
    setMethod("isUnlockDate", this, &LuaCloudAssetManager::isUnlockDate);
    setMethod("nextUnlockDate", this, &LuaCloudAssetManager::nextUnlockDate);
    setMethod("getCloudConstant", this, &LuaCloudAssetManager::getCloudConstant);
    setMethod("startLoading", this, &LuaCloudAssetManager::startLoading);
    // Published last, when the methods are all in the table.
    getState()->getGlobals()->set("NativeCloudAssets", static_cast<const lua::LuaTable&>(*this));
}

LuaCloudAssetManager::~LuaCloudAssetManager() {
    // Must name the same methods as the constructor. The table can outlive this object if a script
    // still holds it, and a method left in it would then call into freed memory.
    static const char* const METHODS[] = {
        "onInitialized", "onInitDone", "isDownloading", "isProcessing", "isCleaning", "packStep",
        "getPackStatus", "deleteAllCloudData", "getCloudDataVersionString", "cancelPackOperation",
        "cancelOperations", "getPackProgress", "isPackAccessible", "isPackInstalled", "syncInstallPack",
        "hasUnlockDates", "isUnlockDate", "nextUnlockDate", "getCloudConstant", "startLoading"};
    lua_State* L = getState()->getState();
    lua::StackGuard guard(L);
    push();
    for (const char* name : METHODS) {
        lua_pushstring(L, name);
        // Storing nil removes the key. At rawset the nil is at -1, the name at -2 and the table at
        // -3.
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
}

// The functions capture this, so the object must outlive the returned AssetScriptCalls.
AssetScriptCalls LuaCloudAssetManager::scriptCalls() {
    return AssetScriptCalls{
        [this] { return allowNewBackgroundThread(); },
        [this](const std::string& pack) { notifyPackInstalled(pack); },
        [this](bool required) { notifyUpdateAvailable(required); },
        [this] { return deviceProfile(); },
        [this] { return releaseBuild(); },
    };
}

// Zero padding keeps the parts at a fixed width, month 3 becoming 03, so keys with four-digit
// years sort as text in date order. The buffer holds even extreme values: three ints of at most 11
// characters, two underscores and the end mark make 36 of 48.
std::string LuaCloudAssetManager::dateKey(int year, int month, int day) {
    char key[48];
    std::snprintf(key, sizeof key, "%04d_%02d_%02d", year, month, day);
    return key;
}

bool LuaCloudAssetManager::allowNewBackgroundThread() {
    lua::LuaState* state = getState();
    lua::StackGuard guard(state->getState());
    // Asked every frame: fetched afresh, as the scripts may replace it, but with no reference made.
    pushFunction("allowNewBackgroundThread");
    // No arguments and one result, which is then on top of the stack at -1.
    state->call(0, 1);
    return state->toBoolean(-1);
}

void LuaCloudAssetManager::notifyPackInstalled(const std::string& pack) {
    lua::LuaState* state = getState();
    lua::StackGuard guard(state->getState());
    pushFunction("notifyPackInstalled");
    // Passed as begin and end, so the length comes from the string and not from a zero byte.
    state->pushString(pack.data(), pack.data() + pack.size());
    state->call(1, 0);
}

// The script's handler is optional: it is looked up by hand and tested, so a missing one costs a
// log line instead of a failed call.
void LuaCloudAssetManager::notifyUpdateAvailable(bool required) {
    lua::LuaState* state = getState();
    lua_State* L = state->getState();
    lua::StackGuard guard(L);
    push();
    lua_pushstring(L, "notifyUpdateAvailable");
    // rawget replaces the key with the value found, so the candidate is at -1 with the table below
    // it. It also passes by metamethods.
    lua_rawget(L, -2);
    if (!lua_isfunction(L, -1)) {
        KESTRA_LOG(TAG, lang::log::WARNING, "NativeCloudAssets.notifyUpdateAvailable is not defined: the notice is dropped");
        return;
    }
    state->pushBoolean(required);
    state->call(1, 0);
}

std::string LuaCloudAssetManager::deviceProfile() {
    lua::LuaState* state = getState();
    lua_State* L = state->getState();
    lua::StackGuard guard(L);
    // _G.platform.Profiles.getDefaultProfile(): width and height.
    const lua::LuaTable profiles = state->getGlobals()->getTable("platform").getTable("Profiles");
    lua::detail::pushFunction(L, profiles.getFunction("getDefaultProfile"));
    state->call(0, 2);
    // The two results lie in call order, width at -2 and height at -1, so 480 and 320 give
    // 480x320.
    return std::to_string(wholeNumber(state, -2)).append("x").append(std::to_string(wholeNumber(state, -1)));
}

bool LuaCloudAssetManager::releaseBuild() {
    return m_game->isTrue("releaseBuild");
}

// Called without exactly one argument it answers IDLE and does not ask the manager.
int LuaCloudAssetManager::getPackStatus(lua::LuaState* state) {
    std::string text = "IDLE";
    if (state->getTop() == 1) {
        const char* pack = state->toString(1);
        // The length is taken from Lua, so a pack name containing a zero byte is not cut short.
        text = CloudAsset::stateText(m_manager->getPackStatus(std::string(pack, lua_objlen(state->getState(), 1))));
    }
    state->pushString(text.data(), text.data() + text.size());
    return 1;
}

std::string LuaCloudAssetManager::dateKeyOf(lua::LuaState* state) {
    return dateKey(wholeNumber(state, 1), wholeNumber(state, 2), wholeNumber(state, 3));
}

// A wrong number of arguments gives nil, which a script can tell from the false of a date that
// unlocks nothing.
int LuaCloudAssetManager::isUnlockDate(lua::LuaState* state) {
    if (state->getTop() != 3) {
        state->pushNil();
        return 1;
    }
    state->pushBoolean(m_manager->isUnlockDate(dateKeyOf(state)));
    return 1;
}

// Returns year, month and day as three results, or a single nil. The argument count is tested
// first, so dateKeyOf runs only when all three values are there.
int LuaCloudAssetManager::nextUnlockDate(lua::LuaState* state) {
    int year = 0, month = 0, day = 0;
    if (state->getTop() != 3 ||
        std::sscanf(m_manager->nextUnlockDate(dateKeyOf(state)).c_str(), "%d_%d_%d", &year, &month, &day) != 3) {
        state->pushNil();
        return 1;
    }
    state->pushInteger(year);
    state->pushInteger(month);
    state->pushInteger(day);
    return 3;
}

bool LuaCloudAssetManager::startLoading(std::string, std::string) {
    m_manager->startLoading();
    return false;
}

} // namespace CloudAssets
