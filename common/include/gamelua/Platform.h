#pragma once

#include "lua/LuaObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DynamicHandler;

namespace gamelua {

class GameLua;

// Test devices, timers, logging, sounds from scripts, device queries, program launching, video and versions.
class Platform {
public:
    explicit Platform(GameLua& game);
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // The process-wide dynamic asset handler; null until the scripts create it.
    static DynamicHandler* dynamicHandler();
    // The physics engine's limit per step is compiled in (2); the level loader puts the stored value
    // back with this.
    void resetMaxTranslation() { maxTranslation = 2.0f; }
    float getMaxTranslation() const { return maxTranslation; }

    // The monotonic clock in milliseconds the timers read; tests replace it.
    std::function<int64_t()> clock;
    // Called between the dynamic handler's loading steps with the seconds spent (GameApp's loading screen).
    std::function<void(float)> loadingProgress;

    bool isRegisteringTestDevice();
    bool isTestDeviceRegistered();
    void registerTestDevice();
    void unregisterTestDevice();
    int getTestDeviceName(lua::LuaState* state);
    void resetTimer();
    int getCurrentTimeInMillis(lua::LuaState* state);
    int getGameTimer(lua::LuaState* state);
    int createAudioFromLua(lua::LuaState* state);
    void requestExit();
    void print(std::string) {}
    void printWarning(std::string text);
    void printError(std::string text);
    void printAutomation(std::string) {}
    void setBGColor(float r, float g, float b);
    void createDynamicHandler(std::string name);
    int releaseInGame(lua::LuaState* state);
    void goToTaskSwitcherLua() {}
    bool checkForFile(std::string path);
    void setOffsetedViewport(float x, float y);
    void loadTableFromFile(std::string file, std::string field);
    void activateDebugConsole(std::string text);
    void deactivateDebugConsole();
    bool openProgram(std::string scheme);
    bool canOpenProgram(std::string scheme);
    std::string getOSName();
    std::string getOSVersion();
    std::string getModel();
    std::string getManufacturer();
    int getFullScreenWidth() { return 0; }
    int getFullScreenHeight() { return 0; }
    void printGlobals() {}
    void playVideo(std::string path);
    void setChannelCountLimit(int track, int limit);
    void setMaxTranslation(float distance);
    void checkForUpdates() {}
    void callVersionUpdater() {}
    void captureMouse(bool capture);
    bool isMouseCaptured();
    void setResolution(float width, float height);
    std::string getClipboardText() { return {}; }
    bool setMousePosition(int x, int y);
    float compareVersions(std::string a, std::string b);
    void setUpdating(bool on);
    void reloadIngameSprites();
    void handleVersionUpdate(std::string from, std::string to);

private:
    // Whether scripts may open or probe the scheme: the web, mail and the application's own schemes.
    bool isAllowedScheme(const std::string& scheme);

    GameLua& game;
    std::unique_ptr<DynamicHandler> handler;
    float maxTranslation = 2.0f;
    bool maxTranslationWarned = false;
    // The bundle's own URL schemes, read on first need.
    std::unique_ptr<std::vector<std::string>> ownSchemes;
};

} // namespace gamelua
