#pragma once

#include "framework/App.h"
#include "framework/BundleSettings.h"
#include "framework/Configuration.h"
#include "io/PathName.h"
#include "lang/Ptr.h"
#include "lang/event/Link.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Apprater;
class LuaManager;
class ServerTimeStamp;
namespace game {
class LuaResources;
}
namespace gamerservices {
class GamerService;
}
namespace gr {
class Context;
class Shader;
} // namespace gr
namespace lua {
class LuaState;
}

namespace gamelua {

class GameLua;
class PlayFabWrapper;
class VeltraShelfLua;

// The game's folder names, empty until the configure hook fills them. On this platform the bundle
// root is the game's data folder itself, so the resource root is empty.
struct FolderNames {
    std::string resourceRoot;
    std::string images;
    std::string fonts;
    std::string audio;
    std::string localization;
    std::string levels;
    std::string gameScripts;
    std::string commonScripts;
    std::string effects;
    std::string platform;
};
FolderNames& folderNames();

// The cloud client secret (32 characters); a setting the application installs at start-up. Each call
// hands out a new copy.
void setCloudClientSecret(const std::string& secret);
std::string cloudClientSecret();

// The keys of the build, settings of the application's configuration: the data-file key, the save-table
// key, the registry key, the keychain key and the local-storage key (32 bytes each, 64 hex digits in
// their text form) and the cloud client secret.
struct KeySettings {
    std::vector<uint8_t> dataKey;
    std::vector<uint8_t> saveKey;
    std::string clientSecret;
    std::vector<uint8_t> registryKey;
    std::vector<uint8_t> keychainKey;
    std::vector<uint8_t> storageKey;

    // Each from the environment variable KESTRA_DATA_KEY, KESTRA_SAVE_KEY, KESTRA_CLIENT_SECRET,
    // KESTRA_REGISTRY_KEY, KESTRA_KEYCHAIN_KEY or KESTRA_STORAGE_KEY, else from the field of the same
    // name in the bundle's Info.json text (may be empty). A missing or malformed one throws
    // lang::Exception naming it.
    static KeySettings read(const std::string& infoJson,
                            const std::function<const char*(const char*)>& environment);
    static KeySettings read(const framework::BundleSettings& settings);
    // Reads the bundle's Info.json and the process environment.
    static KeySettings readFromBundle();
    // Installs all six as the process's settings, the stores' keys among them.
    void install() const;
    // Whether the game's three settings hold values of the right length and the stores' keys were
    // installed.
    static bool installed();
};

// The addresses the game's services talk to, settings of the application's configuration as the keys
// are: KESTRA_CLOUD_DOMAIN (the cloud base address), KESTRA_PLAYFAB_BASE_URL (a whole PlayFab base URL
// in place of the title's host) and KESTRA_SOCIAL_GRAPH_ADDRESS (the social picture address). Each may
// be absent; a build that sets none talks to no cloud and keeps the build's PlayFab host.
struct CloudAddresses {
    std::string cloudDomain;
    std::string playFabBaseUrl;
    std::string socialGraphAddress;

    static CloudAddresses read(const framework::BundleSettings& settings);
    // Sets those present; an absent one leaves its setting as it is.
    void install() const;
};

// The game's application object: start-up, the frame with its input and zoom, and activation.
class GameApp : public framework::App {
public:
    using SessionCallback = std::function<void(bool success, const std::string& name)>;
    using LoginCallback = std::function<void(bool success, const std::string& text)>;

    static constexpr int KEY_TYPE_COUNT = framework::KEY_COUNT;

    // The configure hook: folder names, full screen, the gles2 renderer and both landscape orientations.
    static void configure(framework::Configuration& config, framework::OSInterface* os);

    GameApp(gr::Context* context, framework::OSInterface* os);
    ~GameApp() override;

    // Once: the second call does nothing.
    void initGame();

    void start() override;
    void update(gr::Context* context, float dt) override;
    void keyDown(framework::KeyType code) override;
    void keyUp(framework::KeyType code) override;
    void onOrientationChanged() override {}
    void onResolutionChanged() override {}
    void onTouch(int x, int y) override;
    void onMouseWheel(int delta) override;
    void activate(bool active) override;
    bool activateAudio(bool active) override;
    bool isSafeToQuit() override;

    // The loading screen's frame, between the dynamic asset handler's loading steps.
    void updateLoading(float dt);
    // Animates to the next of steps zoom values evenly spaced over min..max, after the last to min.
    void toggleZoomStep(int steps, float min, float max);
    // Whether the server date is on or after that day; false without a server time stamp.
    bool isServerDateReached(int year, int month, int day);

    // The PlayFab client and the server time, for the login and score areas.
    std::string getPlayFabPlayerId();
    void getFriendAvatars(std::string accessToken);
    void queueAvatarDownload(std::string id, std::string url);
    void unlinkFacebook();
    // Logs in with the stored unique id, or with a new one (device id and server date) when renew
    // is set or none is stored.
    void startPlayFabSession(SessionCallback callback, bool renew);
    void setUserName(std::string name, std::string id);
    void setUserData(std::string key, std::string value);
    void refreshServerTime();
    void loginWithFacebook(std::string token, LoginCallback callback);
    bool linkFacebook(std::string token);

    bool initialised = false;
    gr::Context* context;
    float zoom = 1.0f;
    bool pinching = false;
    // The wheel continues a running animation only below this zoom.
    float zoomUpperLimit = 100.0f;
    float zoomAnimationStart = 1.0f;
    float zoomAnimationTarget = 1.0f;
    // -1: no animation.
    float zoomAnimationElapsed = -1.0f;
    float zoomAnimationDuration = -1.0f;
    lang::Ptr<gamerservices::GamerService> gamerService;
    // What GameLua's update compares the zoom with.
    float zoomReference = 1.0f;
    bool audioActive = false;
    // The audio output could not be made (no sound device): frames run without sound.
    bool audioUnavailable = false;
    lang::Ptr<lua::LuaState> luaState;
    std::shared_ptr<GameLua> gameLua;
    std::unique_ptr<LuaManager> luaManager;
    std::unique_ptr<ServerTimeStamp> serverTimeStamp;
    std::unique_ptr<PlayFabWrapper> playFab;
    std::unique_ptr<VeltraShelfLua> shelf;
    lang::Ptr<game::LuaResources> luaResources;
    std::vector<lang::Ptr<gr::Shader>> effects;
    std::array<bool, KEY_TYPE_COUNT> keyPressedFlags{};
    std::array<bool, KEY_TYPE_COUNT> keyReleasedFlags{};
    // Controller buttons held: they have no key state of the application's own.
    std::array<bool, KEY_TYPE_COUNT> controllerKeysHeld{};
    std::unique_ptr<Apprater> apprater;
    PathName dataPath;

private:
    void loadEffects();
    void publishKeyTables();
    void setStartVolume();
    void applyLoginStatus();
    void updatePinch();
    void updateZoomAnimation(float dt);
    void reportKeys();
    void applyVolumeKeys();
    void drawStatistics();
    // Audio enabled in the settings while the output is missing or not running: the frame is skipped.
    bool audioBlocksFrame();
    void onServerDateUpdated();

    // The pinch's finger distance and zoom when it began; the time since the last loading frame.
    float pinchDistance = 0;
    float pinchZoom = 1.0f;
    float loadingTimer = 0;
    // Keys beyond the five always reported: those pressed or released since the last frame, and those
    // whose tables held a true value after it, so a frame without key input walks none of them.
    std::vector<framework::KeyType> changedKeys;
    std::vector<framework::KeyType> keysShownTrue;
    std::vector<lang::Ptr<lang::event::Link>> controllerLinks;
    void noteKeyChange(framework::KeyType code);
};

// The game factory: installs the data key for the sheet loaders, makes the GameApp and initialises it.
framework::App* GameAppFactory(framework::OSInterface* os, gr::Context* context);

} // namespace gamelua
