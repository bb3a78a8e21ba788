#pragma once

#include "flash/FlashAnimation.h"
#include "gamelua/GameLuaConfig.h"
#include "gamelua/ObjectMap.h"
#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "level/ObjectTeleporter.h"
#include "level/WaterSettings.h"
#include "lua/LuaObject.h"
#include "lua/LuaState.h"
#include "lua/LuaTable.h"
#include "lua/StackGuard.h"
#include "objects/GameObject.h"
#include "particles/GameLuaInterface.h"
#include "pf/LocalNotifications.h"
#include "pf/VideoPlayer.h"
#include "theme/ThemeData.h"

#include <box2d/box2d.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace framework {
class App;
}
namespace game {
class LuaResources;
class Resources;
} // namespace game
namespace gr {
class Context;
}
namespace internal {
class ImageMaskRenderer;
}
namespace particle {
class Manager;
}
namespace pf {
class Accelerometer;
class AppSettings;
class WebViewLuaInterface;
} // namespace pf
class LocalDate;
class PlatformScore;
class TextResources;

namespace gamelua {

class VeltraCloudManager;
// The API areas: each owns its state and registers its script functions on `gamelua`.
class Camera;
class Contacts;
class DatesInput;
class DebugConsole;
class Downloads;
class Effects;
class Forces;
class Joints;
class LevelEffects;
class Levels;
class Login;
class Notifications;
class Objects;
class PhysicsEffects;
class Platform;
class Scores;
class ScreenDrawing;
class ScriptFiles;
class TablesJson;
class Themes;
class WorldDrawing;

// An entry of a z-layer's draw list: what the object is drawn from (its sprite's sheet or its
// composite sprite), and its name.
struct zLayerEntry {
    const void* key = nullptr;
    std::string name;
    // The object of the name as last looked up, valid while the object map's generation is the same.
    mutable GameObject* object = nullptr;
    mutable uint64_t generation = 0;
};

struct JointRecord {
    std::string name;
    std::string end1;
    std::string end2;
    // None for link joints.
    b2Joint* joint = nullptr;
    int coordType = 2;
    // A distance joint's spring as the script set it; Box2D keeps only what it derives from them.
    float frequency = 0;
    float dampingRatio = 0;
};

// The native API of the game's scripts, published as the global `gamelua` by GameApp. Owner of the
// level: the world, its objects and joints, the save tables and the platform services the scripts use.
// Main thread only, but for the URL download maps under their mutexes.
class GameLua : public lua::LuaObject,
                public b2ContactListener,
                public b2ContactFilter,
                public pf::VideoPlayerListener,
                public pf::LocalNotificationsListener,
                public GameLuaInterface {
public:
    // Names of the API functions in registration order; each is a function of `gamelua` after
    // construction ("gamelua.{0} is not built yet" for those that have none).
    static const std::vector<const char*>& apiNames();
    // The game's resources, for drawing and audio code that has no GameLua at hand.
    static game::Resources* gameResources();

    GameLua(framework::App* app, lang::Ptr<game::LuaResources> resources, lua::LuaState* state,
            gr::Context* context, const GameLuaConfig& config);
    ~GameLua() override;

    GameLua(const GameLua&) = delete;
    GameLua& operator=(const GameLua&) = delete;

    void createCloudServices(const GameLuaConfig& config);
    const std::shared_ptr<VeltraCloudManager>& getCloudManager() const { return cloudManager; }

    std::string loadLuaFileToObject(const std::string& path, const lua::LuaTable& target,
                                    const std::string& name, bool logErrors);
    void updateValues(const std::string& path);
    void loadBlockTable();
    void createStartUpAssets();

    // The frame's share of the game: physics steps and the per-frame script values.
    void update(float dt);
    // Replaces the world, which must be empty, by a new one with its settings (gravity, sleeping, solver
    // switches) and this object as its contact listener and filter.
    void renewWorld();
    void notifyActivation(bool active);

    // The object must exist.
    GameObject* findObject(const std::string& name) { return objects.find(name)->second.get(); }
    // The object of a draw entry, or null when its name names none.
    GameObject* objectOf(const zLayerEntry& entry) const {
        if (entry.generation != objects.generation()) {
            entry.object = objects.get(entry.name);
            entry.generation = objects.generation();
        }
        return entry.object;
    }
    bool hasObject(const std::string& name) const { return objects.count(name) != 0; }
    void notifyEventManager(const std::string& eventName, const lua::LuaTable& parameters);
    int getBackgroundColor() const { return backgroundColor; }
    bool isLoadingScreenActive() const { return loadingScreenActive; }
    bool isSafeToQuit() const { return safeToQuit; }

    // Calls gamelua[function](args...) with a raw lookup, protected, no results; a script error is
    // raised here as lua::LuaException.
    template <class... A> void callFunction(const char* function, const A&... args);
    // The same with the function's name already on the stack at the absolute index (a loop that calls one
    // function for each object pushes it once).
    template <class... A> void callFunctionAt(int index, const A&... args);

    // Contacts and the filter of the world, routed by collider type.
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
    // Box2D 2.4 no longer asks the filter about rays; the answer stays what it always was.
    bool RayCollide(void*, b2Fixture*) { return false; }

    void onLocalNotification(const std::string& eventName) override;

    // What the particles and teleporters use.
    lua::LuaState* getLuaState() override { return state; }
    GameObject* getObject(const std::string& name) override;
    void removeObject(const std::string& name) override;
    void callObjectFunction(const char* function, const std::string& objectName) override;
    int getPerformanceScore() const override;
    int getMemoryScore() const override;

    lua::LuaState* state;
    std::vector<std::pair<b2Body*, b2Body*>> pendingWelds;
    gr::Context* context;
    framework::App* app;
    lang::Ptr<game::LuaResources> resources;
    std::unique_ptr<particle::Manager> particles;
    lua::LuaTable keyPressed, keyReleased, keyHold, cursor, multitouchSweep, multitouchZoom;
    bool captureScreenRequested = false;
    std::string captureScreenPath;
    int backgroundColor = -1;
    int snapshotIndex = 0;
    std::unique_ptr<b2World> world;
    float levelTime = 0;
    std::map<std::string, float> rollingSoundVolumes;
    ObjectMap objects;
    std::map<int, std::vector<zLayerEntry>> zLayers;
    std::map<std::string, std::unique_ptr<ObjectTeleporter>> teleporters;
    std::vector<GameObject*> keptVelocityObjects;
    std::vector<JointRecord> joints;
    std::vector<JointRecord> linkJoints;
    lua::LuaTable objectsTable;
    lua::LuaTable worldTable;
    lua::LuaTable deadBlocks;
    lua::LuaTable blockTable;
    lua::LuaTable clippedText;
    float physicsSimulationScale = 1.0f;
    bool physicsEnabled = false;
    bool levelLoading = false;
    bool editing = false;
    bool gameLogicLoaded = false;
    // Why the game logic did not load (the file and the reason), while it has not.
    std::string gameLogicError;
    float physicsTimeAccumulator = 0;
    float cameraScaleX = 0, cameraScaleY = 0, cameraX = 0, cameraY = 0;
    float minWorldScale = 1.0f;
    std::vector<std::string> trailSpriteNames;
    std::unique_ptr<internal::ImageMaskRenderer> imageMaskRenderer;
    // Left, right, vertical.
    std::array<int, 3> levelLimits{};
    int velocityIterations = 10;
    int positionIterations = 10;
    std::vector<uint8_t> saveKey;
    std::string facebookUserId;
    std::string facebookUserName;
    bool facebookLoginRequested = false;
    std::vector<lang::Ptr<lang::event::Link>> eventLinks;
    std::unique_ptr<TextResources> textResources;
    lang::Ptr<pf::VideoPlayer> videoPlayer;
    lang::Ptr<pf::AppSettings> appSettings;
    lang::Ptr<pf::LocalNotifications> localNotifications;
    std::string notificationCallback;
    // The script class WebView.
    std::unique_ptr<pf::WebViewLuaInterface> webViewLua;
    std::recursive_mutex urlThreadsMutex;
    std::recursive_mutex urlResponsesMutex;
    bool safeToQuit = false;
    std::unique_ptr<pf::Accelerometer> accelerometer;
    bool accelerometerActive = false;
    float filteredAccelerationX = 0;
    bool active = true;
    bool updating = true;
    std::unique_ptr<PlatformScore> platformScore;
    std::shared_ptr<VeltraCloudManager> cloudManager;
    int64_t gameTimer = 0;
    bool particleEditorActive = false;
    lang::Ptr<LocalDate> localDate;
    bool loadingScreenActive = false;
    WaterSettings waterSettings;
    WaterBodyFlags waterBodyFlags;
    // The tagged flash animations that scripts play and objects are drawn as.
    FlashAnimation flashAnimations;
    // The current theme and the one fading out; either may be absent.
    lang::Ptr<ThemeData> theme;
    lang::Ptr<ThemeData> previousTheme;

    // The areas, in registration order; each reaches the shared members above through its GameLua.
    std::unique_ptr<ScriptFiles> scriptFiles;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Objects> objectsApi;
    std::unique_ptr<Joints> jointsApi;
    std::unique_ptr<Forces> forces;
    std::unique_ptr<PhysicsEffects> physicsEffects;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<Contacts> contacts;
    std::unique_ptr<LevelEffects> levelEffects;
    std::unique_ptr<Levels> levels;
    std::unique_ptr<TablesJson> tablesJson;
    std::unique_ptr<WorldDrawing> worldDrawing;
    std::unique_ptr<ScreenDrawing> screenDrawing;
    std::unique_ptr<Effects> effects;
    std::unique_ptr<DatesInput> datesInput;
    std::unique_ptr<Themes> themes;
    std::unique_ptr<Login> login;
    std::unique_ptr<Scores> scores;
    std::unique_ptr<DebugConsole> debugConsole;
    std::unique_ptr<Downloads> downloads;
    std::unique_ptr<Notifications> notifications;

private:
    void registerApi();
    void publishFields(const GameLuaConfig& config);
    void registerCloudDataDirs();
    void destroyObjects();

    void pushArg(const std::string& value) { state->pushString(value.data(), value.data() + value.size()); }
    void pushArg(const char* value) { pushArg(std::string(value)); }
    void pushArg(float value) { state->pushNumber(value); }
    void pushArg(int value) { state->pushInteger(value); }
    void pushArg(bool value) { state->pushBoolean(value); }
    void pushArg(const lua::LuaTable& value) { lua::detail::pushTable(state->getState(), value); }
    void pushField(const char* key);
    void pushFieldAt(int keyIndex);
};

template <class... A> void GameLua::callFunction(const char* function, const A&... args) {
    lua::StackGuard guard(state->getState());
    pushField(function);
    (pushArg(args), ...);
    state->call(int(sizeof...(A)), 0);
}

template <class... A> void GameLua::callFunctionAt(int index, const A&... args) {
    lua::StackGuard guard(state->getState());
    pushFieldAt(index);
    (pushArg(args), ...);
    state->call(int(sizeof...(A)), 0);
}

} // namespace gamelua
