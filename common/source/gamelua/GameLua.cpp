/*
 * Builds the native side of the script environment: it creates the feature groups, publishes their
 * functions and fields, and forwards physics, notification and URL events. Construction follows
 * dependencies: save key and script loader, options, groups, API, physics world, save tables, then
 * listeners. Groups such as Joints work directly on this object's world, object map, joint lists
 * and script tables. Game logic comes in through updateValues, and native code calls script
 * functions by name. Teardown removes the notification listener first and destroys bodies before
 * their world.
 */
#include "gamelua/GameLua.h"

#include "audio/AudioOutput.h"
#include "data/DataFiles.h"
#include "framework/App.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "gamelua/Camera.h"
#include "gamelua/Contacts.h"
#include "gamelua/DatesInput.h"
#include "gamelua/DebugConsole.h"
#include "gamelua/Downloads.h"
#include "gamelua/Effects.h"
#include "gamelua/Forces.h"
#include "gamelua/Joints.h"
#include "gamelua/LevelEffects.h"
#include "gamelua/Levels.h"
#include "gamelua/Login.h"
#include "gamelua/Notifications.h"
#include "gamelua/Objects.h"
#include "gamelua/PhysicsEffects.h"
#include "gamelua/Platform.h"
#include "gamelua/Scores.h"
#include "gamelua/ScreenDrawing.h"
#include "gamelua/ScriptFiles.h"
#include "gamelua/TablesJson.h"
#include "gamelua/Themes.h"
#include "gamelua/VeltraCloudManager.h"
#include "gamelua/WorldDrawing.h"
#include "gr/Context.h"
#include "io/AppDataFileSystem.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaException.h"
#include "lua/NativeGuard.h"
#include "native/LocalDate.h"
#include "native/TextResources.h"
#include "objects/Physics.h"
#include "particles/Manager.h"
#include "particles/PlatformScore.h"
#include "pf/Accelerometer.h"
#include "pf/AppSettings.h"
#include "pf/DeviceID.h"
#include "pf/InstallationID.h"
#include "pf/WebViewLuaInterface.h"
#include "render/internal/ImageMaskRenderer.h"
#include "veltra/core/Lifecycle.h"
#include "veltra/social/Social.h"

#include <cstring>

namespace gamelua {

namespace {

// Points into the LuaResources of the GameLua built last; null before the first one and again once
// that one is destroyed.
game::Resources* processResources = nullptr;

// A function-local static is built on first use, so the domain can be set during static
// initialisation without depending on the order of source files.
std::string& cloudDomainSetting() {
    static std::string domain;
    return domain;
}

// Stands in for a name until a group publishes the real function. The name travels as upvalue 1,
// so one C function serves them all and the script error still tells which call was made.
int notBuilt(lua_State* L) {
    throw lua::LuaException(
        lang::Format("gamelua.{0} is not built yet", lua_tostring(L, lua_upvalueindex(1))));
}

} // namespace

// Call this before a GameLua is constructed: publishFields copies the value into the script table,
// and a later change does not reach that copy.
void setCloudDomain(const std::string& domain) {
    cloudDomainSetting() = domain;
}

const std::string& cloudDomain() {
    return cloudDomainSetting();
}

game::Resources* GameLua::gameResources() {
    return processResources;
}

// luaResources must not be null, as it is dereferenced at once. The tables made in the initialiser
// list become visible to scripts only at the set calls below, after the native functions are in
// place.
GameLua::GameLua(framework::App* app, lang::Ptr<game::LuaResources> luaResources, lua::LuaState* state,
                 gr::Context* context, const GameLuaConfig& config)
    : lua::LuaObject(state), state(state), context(context), app(app), resources(std::move(luaResources)),
      keyPressed(state), keyReleased(state), keyHold(state), cursor(state), multitouchSweep(state),
      multitouchZoom(state), objectsTable(state), clippedText(state),
      imageMaskRenderer(std::make_unique<internal::ImageMaskRenderer>(context)),
      webViewLua(std::make_unique<pf::WebViewLuaInterface>(state)),
      platformScore(std::make_unique<PlatformScore>(state)) {
    processResources = &resources->getResources();
    // ScriptFiles takes the key at construction and createCloudServices later passes on the same
    // one, so it is fixed before either runs.
    saveKey = saveDataKey();
    scriptFiles = std::make_unique<ScriptFiles>(state, *this, saveKey);
    debugConsole = std::make_unique<DebugConsole>(*this);

    // Options run before any native function exists, in an environment of their own.
    {
        lua::LuaTable options(state);
        loadLuaFileToObject(config.scriptPath + "/options.lua", options, "_", true);
    }
    registerCloudDataDirs();

    // All groups must exist before registerApi, which calls publish through each of these
    // pointers.
    platform = std::make_unique<Platform>(*this);
    objectsApi = std::make_unique<Objects>(*this);
    jointsApi = std::make_unique<Joints>(*this);
    forces = std::make_unique<Forces>(*this);
    physicsEffects = std::make_unique<PhysicsEffects>(*this);
    camera = std::make_unique<Camera>(*this);
    contacts = std::make_unique<Contacts>(*this);
    levelEffects = std::make_unique<LevelEffects>(*this);
    levels = std::make_unique<Levels>(*this);
    tablesJson = std::make_unique<TablesJson>(*this);
    worldDrawing = std::make_unique<WorldDrawing>(*this);
    screenDrawing = std::make_unique<ScreenDrawing>(*this);
    effects = std::make_unique<Effects>(*this);
    datesInput = std::make_unique<DatesInput>(*this);
    themes = std::make_unique<Themes>(*this);
    login = std::make_unique<Login>(*this);
    scores = std::make_unique<Scores>(*this);
    downloads = std::make_unique<Downloads>(*this);
    notifications = std::make_unique<Notifications>(*this);
    registerApi();

    set("uniqueDeviceId", pf::DeviceID().getUniqueDeviceId());
    set("uniqueInstallationId", pf::getInstallationID());
    set("screenWidth", context->getWidth());
    set("screenHeight", context->getHeight());
    set("keyPressed", keyPressed);
    set("keyReleased", keyReleased);
    set("keyHold", keyHold);
    set("cursor", cursor);
    set("multitouchSweep", multitouchSweep);
    set("multitouchZoom", multitouchZoom);
    multitouchZoom.set("zoomCoolingTime", -1);
    set("clippedText", clippedText);
    set("objects", objectsTable);

    // Gravity of 20 pulls towards positive y. The last argument allows resting bodies to sleep;
    // renewWorld passes the old world's sleep flag in the same place.
    world = physics::createWorld(0, 20, true);
    // Box2D's callbacks are forwarded to the contacts group, which therefore has to be made before
    // the world can step.
    world->SetContactListener(this);
    world->SetContactFilter(this);

    set("highscores", scriptFiles->loadSaveTable("highscores.lua"));
    set("settings", scriptFiles->loadSaveTable("settings.lua"));
    set("bi_data", scriptFiles->loadSaveTable("bi_data.lua"));
    set("uid_data", scriptFiles->loadSaveTable("uid_data.lua"));
    if (!io::AppDataFileSystem::exists("playerDataCache"))
        io::AppDataFileSystem::createDirectory("playerDataCache", false);

    particles = std::make_unique<particle::Manager>(state, this, processResources, context);
    videoPlayer = new pf::VideoPlayer();
    appSettings = new pf::AppSettings();
    localNotifications = new pf::LocalNotifications();
    // From here on a notification can reach onLocalNotification, which uses the group made above.
    // Both the catch below and the destructor undo this registration.
    pf::LocalNotifications::addListener(this);
    try {
        trailSpriteNames = {"TRAIL_WHITE_1", "TRAIL_WHITE_2", "TRAIL_WHITE_3", "PROJECTILE_SPECIAL"};
        accelerometer = std::make_unique<pf::Accelerometer>();
        publishFields(config);
        localDate = new LocalDate(state);
        // -1 means no override; 0 is a real value and is applied.
        if (config.performanceScoreOverride != -1) {
            KESTRA_LOG("PlatformScore", lang::log::WARNING, "Overriding performance score! with %d",
                       config.performanceScoreOverride);
            platformScore->setPerformanceScore(config.performanceScoreOverride);
        }
        if (config.memoryScoreOverride != -1) {
            KESTRA_LOG("PlatformScore", lang::log::WARNING, "Overriding memory score! with %d",
                       config.memoryScoreOverride);
            platformScore->setMemoryScore(config.memoryScoreOverride);
        }
        // Launch URLs go to the cloud library and the video channel, never to the scripts.
        eventLinks.push_back(lang::event::EventProcessor::getDefault()->doListen(
            framework::App::EVENT_LOAD_FROM_URL,
            [this](const std::string& url, const std::string& sourceApplication) {
                // The channel service is looked up for each URL because createCloudServices can
                // build or replace the manager after this listener exists. When the lookup gives
                // nothing, the first handler alone gets the URL.
                nbx::handleOpenUrl(url, sourceApplication);
                // 0 by 0 is the screen's size, for a game without a context.
                if (const auto channel = VeltraCloudManager::getService<ChannelService>().lock())
                    channel->openChannelViewWithLink(url, this->context ? this->context->getWidth() : 0,
                                                     this->context ? this->context->getHeight() : 0);
            },
            true));
    } catch (...) {
        // A constructor that throws never gets its destructor run, so without this the listener
        // list would keep a dangling pointer.
        pf::LocalNotifications::removeListener(this);
        throw;
    }
}

// Unregisters first, so that no notification arrives while members are being taken down. The
// script call comes next, while the world and the objects it may ask about still exist.
GameLua::~GameLua() {
    pf::LocalNotifications::removeListener(this);
    // A script error here must not end the program: nothing is saved in teardown anyway.
    try {
        callFunction("calculatePlaytime");
    } catch (const std::exception& e) {
        KESTRA_LOG("", lang::log::ERROR, "calculatePlaytime failed in teardown: %s", e.what());
    }
    // Bodies are released through the world, so this has to come before the world is reset.
    destroyObjects();
    world.reset();
    particles.reset();
    textResources.reset();
    debugConsole.reset();
    // A GameLua built later may have put its own resources here, and that pointer must outlive
    // this teardown.
    if (processResources == &resources->getResources()) processResources = nullptr;
}

// Empties the native object state but keeps the world. Call it outside a step, because Box2D does
// not allow bodies to be destroyed while the world is locked. DestroyBody also frees the joints
// attached to a body, so the joint lists are simply cleared and their pointers must not be used.
// The script's joint tables and count are not changed here.
void GameLua::destroyObjects() {
    for (auto& [name, object] : objects) {
        if (object->body) world->DestroyBody(object->body);
        object->body = nullptr;
    }
    objects.clear();
    zLayers.clear();
    teleporters.clear();
    keptVelocityObjects.clear();
    joints.clear();
    linkJoints.clear();
    pendingWelds.clear();
}

// Replaces the world with an empty one that has the same gravity, sleep setting and solver flags.
// Bodies and joints are not carried over: pointers to them are dead after the final assignment, so
// destroy the objects beforehand and do not call this from a contact callback.
void GameLua::renewWorld() {
    const b2Vec2 gravity = world->GetGravity();
    std::unique_ptr<b2World> fresh = physics::createWorld(gravity.x, gravity.y, world->GetAllowSleeping());
    fresh->SetWarmStarting(world->GetWarmStarting());
    fresh->SetContinuousPhysics(world->GetContinuousPhysics());
    fresh->SetSubStepping(world->GetSubStepping());
    fresh->SetAutoClearForces(world->GetAutoClearForces());
    // Listener and filter belong to a world, so a fresh one would report no contacts to the game
    // until they are set again.
    fresh->SetContactListener(this);
    fresh->SetContactFilter(this);
    world = std::move(fresh);
}

// Fills every API name with a stub that throws, then lets the groups overwrite the names they
// implement. The order matters: stubs written last would hide the real functions.
void GameLua::registerApi() {
    lua_State* L = state->getState();
    for (const char* name : apiNames()) {
        if (std::strcmp(name, "addNotificationAfter") == 0) set("iapEnabled", true);
        lua::StackGuard guard(L);
        push();
        lua_pushstring(L, name);
        // The name is pushed twice: the lower copy is the table key, the upper one becomes the
        // closure's upvalue. After lua_pushcclosure the stack holds table, key, closure, which is
        // why the table is at -3.
        lua_pushstring(L, name);
        lua_pushcclosure(L, &lua::guarded<&notBuilt>, 1);
        lua_rawset(L, -3);
    }
    scriptFiles->publish(*this);
    platform->publish(*this);
    objectsApi->publish(*this);
    jointsApi->publish(*this);
    forces->publish(*this);
    physicsEffects->publish(*this);
    camera->publish(*this);
    contacts->publish(*this);
    levelEffects->publish(*this);
    levels->publish(*this);
    tablesJson->publish(*this);
    worldDrawing->publish(*this);
    screenDrawing->publish(*this);
    effects->publish(*this);
    datesInput->publish(*this);
    themes->publish(*this);
    login->publish(*this);
    scores->publish(*this);
    debugConsole->publish(*this);
    downloads->publish(*this);
    notifications->publish(*this);
}

// Does nothing unless g_cloudDataDirs is a table. Entries are read from index 1; one with pack "a"
// and path "b" registers pack "a" at "data_cloud/b".
void GameLua::registerCloudDataDirs() {
    if (getType("g_cloudDataDirs") != LUA_TTABLE) return;
    const lua::LuaTable dirs = getTable("g_cloudDataDirs");
    for (int i = 1; i <= dirs.getSize(); ++i) {
        const lua::LuaTable dir = dirs.getTable(i);
        addCloudDataDir(dir.get<std::string>("pack"), "data_cloud/" + dir.get<std::string>("path"));
    }
}

void GameLua::publishFields(const GameLuaConfig& config) {
    set("cloudDomain", cloudDomain());
    set("cloudFeaturesEnabled", true);
    set("imagePath", config.imagePath);
    set("fontPath", config.fontPath);
    set("audioPath", config.audioPath);
    set("localizationPath", config.localizationPath);
    set("levelPath", config.levelPath);
    set("scriptPath", config.scriptPath);
    set("commonScriptPath", config.commonScriptPath);
    set("deviceModel", config.deviceModel);
    set("isHDVersion", config.isHDVersion);
    // Left unset otherwise, so scripts see nil and not false.
    if (config.gfxLowQualityOverride) set("gfxLowQualityOverride", true);
}

// Can be called again to rebuild the services. The explicit reset matters, since assigning
// make_shared directly would construct the new manager while the old one was still alive. A
// numeric customerString is accepted and read as text; another type gives an empty customer.
void GameLua::createCloudServices(const GameLuaConfig& config) {
    const int type = getType("customerString");
    const std::string customer =
        type == LUA_TSTRING || type == LUA_TNUMBER ? get<std::string>("customerString") : std::string();
    // One manager at a time: the services and the configuration are process-wide.
    cloudManager.reset();
    cloudManager =
        std::make_shared<VeltraCloudManager>(this, processResources, config.audioPath, saveKey, customer);
    textResources = std::make_unique<TextResources>(state);
}

std::string GameLua::loadLuaFileToObject(const std::string& path, const lua::LuaTable& target,
                                         const std::string& name, bool logErrors) {
    return scriptFiles->loadLuaFileToObject(path, target, name, logErrors);
}

// Runs the file with this object as its environment, then calls the updateValues function it is
// expected to define. gameLogicLoaded is set only after both succeed. A lang::Exception is kept in
// gameLogicError and logged, not passed on, so callers have to look at these members to learn of a
// failure.
void GameLua::updateValues(const std::string& path) {
    try {
        const std::vector<uint8_t> bytes = readDataFile(path);
        state->doBuffer(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path, this);
        callFunction("updateValues");
        gameLogicLoaded = true;
        gameLogicError.clear();
    } catch (const lang::Exception& e) {
        // Without the game logic every later script call fails on a nil function; this names the file.
        gameLogicError = lang::Format("Unable to load lua file {0}: {1}", path, e.what()).format();
        KESTRA_LOG("", lang::log::ERROR, "%s", gameLogicError.c_str());
    }
}

// Needs the scriptPath field, so publishFields must have run. With scriptPath "scripts" it reads
// "scripts/blocks.lua", and the member then refers to the loaded table without a lookup by name.
void GameLua::loadBlockTable() {
    loadLuaFileToObject(get<std::string>("scriptPath") + "/blocks.lua", *this, "blockTable", true);
    blockTable = getTable("blockTable");
}

void GameLua::createStartUpAssets() {
    callFunction("createStartUpAssets");
    // Without an audio output the limits are skipped. Otherwise track 1 gets 4 voices, track 2
    // gets 6, and tracks 3 to 5 get 3 each.
    if (audio::AudioOutput* output = processResources ? processResources->getAudioOutput() : nullptr) {
        output->setTrackVoiceLimit(1, 4);
        output->setTrackVoiceLimit(2, 6);
        for (int track = 3; track <= 5; ++track)
            output->setTrackVoiceLimit(track, 3);
    }
}

void GameLua::notifyEventManager(const std::string& eventName, const lua::LuaTable& parameters) {
    callFunction("notifyEventManager", eventName, parameters);
}

// Leaves exactly one new value on the stack. The key goes on top, pushFieldAt adds the value above
// it, and removing index -2 takes the key out from underneath.
void GameLua::pushField(const char* function) {
    lua_State* L = state->getState();
    lua_pushstring(L, function);
    pushFieldAt(lua_gettop(L));
    lua_remove(L, -2);
}

// keyIndex must be absolute: push() puts the table on top first, so a relative -1 would then mean
// the table and not the key. lua_rawget swaps the key copy for the value without running
// metamethods, nil if the field is absent, and the table is then removed.
void GameLua::pushFieldAt(int keyIndex) {
    lua_State* L = state->getState();
    push();
    lua_pushvalue(L, keyIndex);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void GameLua::BeginContact(b2Contact* contact) {
    contacts->beginContact(contact);
}

// Box2D also calls this outside a step, when a body with a touching contact is destroyed.
// destroyObjects can therefore end up here, so contacts has to be alive during teardown.
void GameLua::EndContact(b2Contact* contact) {
    contacts->endContact(contact);
}

void GameLua::PreSolve(b2Contact* contact, const b2Manifold* oldManifold) {
    contacts->preSolve(contact, oldManifold);
}

bool GameLua::ShouldCollide(b2Fixture* a, b2Fixture* b) {
    return contacts->shouldCollide(a, b);
}

void GameLua::onLocalNotification(const std::string& eventName) {
    notifications->onLocalNotification(eventName);
}

GameObject* GameLua::getObject(const std::string& name) {
    return objects.get(name);
}

void GameLua::removeObject(const std::string& name) {
    objectsApi->removeObject(name);
}

void GameLua::callObjectFunction(const char* function, const std::string& objectName) {
    callFunction(function, objectName);
}

int GameLua::getPerformanceScore() const {
    return platformScore->getPerformanceScore();
}

int GameLua::getMemoryScore() const {
    return platformScore->getMemoryScore();
}

} // namespace gamelua
