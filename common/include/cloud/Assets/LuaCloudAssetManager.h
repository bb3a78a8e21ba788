#pragma once

#include "cloud/Assets/CloudAssetManager.h"
#include "lua/LuaObject.h"

#include <string>

namespace gamelua {
class GameLua;
}

namespace CloudAssets {

// The scripts' global NativeCloudAssets: its methods forward to the manager that owns it, and the manager
// calls the script functions allowNewBackgroundThread, notifyPackInstalled and notifyUpdateAvailable that
// the scripts keep in its table.
class LuaCloudAssetManager : public lua::LuaObject {
public:
    LuaCloudAssetManager(CloudAssetManager* manager, gamelua::GameLua* game);
    // Takes the methods out of the table: a script that kept it gets a script error, not a call into
    // the manager that is gone.
    ~LuaCloudAssetManager();
    LuaCloudAssetManager(const LuaCloudAssetManager&) = delete;
    LuaCloudAssetManager& operator=(const LuaCloudAssetManager&) = delete;

    // The script calls the manager makes, through this object's table.
    AssetScriptCalls scriptCalls();
    // year_month_day, zero-filled to four, two and two digits.
    static std::string dateKey(int year, int month, int day);

private:
    // Throws lua::LuaException when the member is not a function; script errors come back raised.
    bool allowNewBackgroundThread();
    void notifyPackInstalled(const std::string& pack);
    void notifyUpdateAvailable(bool required);
    std::string deviceProfile();
    bool releaseBuild();

    void onInitialized() {}
    void onInitDone() { m_manager->onInitDone(); }
    bool isDownloading() { return m_manager->isDownloading(); }
    bool isProcessing() { return m_manager->isProcessing(); }
    bool isCleaning() { return m_manager->getState() == CloudAssetManager::CLEANING; }
    void packStep(std::string pack) { m_manager->stepPack(pack); }
    int getPackStatus(lua::LuaState* state);
    void deleteAllCloudData() { m_manager->deleteAllCloudData(); }
    std::string getCloudDataVersionString() { return m_manager->getCloudDataVersionString(); }
    void cancelPackOperation(std::string name) { m_manager->cancelPackOperation(name); }
    void cancelOperations() { m_manager->cancelOperations(); }
    float getPackProgress(std::string pack) { return m_manager->getPackProgress(pack); }
    bool isPackAccessible(std::string pack) { return m_manager->isPackAccessible(pack); }
    bool isPackInstalled(std::string pack) { return m_manager->isPackInstalled(pack); }
    void syncInstallPack(std::string pack) { m_manager->syncInstallPack(pack); }
    bool hasUnlockDates() { return m_manager->hasUnlockDates(); }
    int isUnlockDate(lua::LuaState* state);
    int nextUnlockDate(lua::LuaState* state);
    std::string getCloudConstant(std::string name) { return m_manager->getCloudConstant(name); }
    bool startLoading(std::string, std::string);
    // The date key of the three numbers on the stack.
    static std::string dateKeyOf(lua::LuaState* state);

    CloudAssetManager* m_manager;
    gamelua::GameLua* m_game;
};

} // namespace CloudAssets
