/*
 * Starts the Lua game and drives its frames. GameAppFactory installs the keys, builds GameApp and
 * runs initGame, which turns the shared folder names into a GameLuaConfig, loads the game logic
 * and then creates the services that depend on it. From then on the shell's input hooks latch
 * keys, touches and wheel turns, and update publishes them to Lua tables before the scripts run
 * and draw. Zoom comes from pinch, wheel and stepped animations that share the same fields. Volume
 * and audio follow the scripts' settings table, and account calls pass through to PlayFabWrapper.
 */
#include "gamelua/GameApp.h"

#include "audio/AudioOutput.h"
#include "data/DataFiles.h"
#include "framework/OSInterface.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/SheetLoader.h"
#include "gamelua/AnalyticsServiceListener.h"
#include "gamelua/GameLua.h"
#include "gamelua/GameLuaConfig.h"
#include "gamelua/Login.h"
#include "gamelua/Notifications.h"
#include "gamelua/Platform.h"
#include "gamelua/PlayFabWrapper.h"
#include "gamelua/Scores.h"
#include "gamelua/ScriptFiles.h"
#include "gamelua/VeltraShelfLua.h"
#include "gamerservices/GamerService.h"
#include "gr/Context.h"
#include "gr/Shader.h"
#include "io/AppDataOutputStream.h"
#include "io/FileFormat.h"
#include "io/FileOutputStream.h"
#include "io/Roots.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lang/Time.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaException.h"
#include "playfab/Settings.h"
#include "lua/LuaState.h"
#include "native/Apprater.h"
#include "native/LuaManager.h"
#include "native/ServerTimeStamp.h"
#include "pf/AppSettings.h"
#include "pf/DeviceID.h"
#include "pf/KeychainAccessController.h"
#include "pf/LocalNotifications.h"
#include "render/ColorModeDrawing.h"
#include "util/RegistryAccessor.h"
#include "veltra/core/Lifecycle.h"
#include "veltra/core/LocalStorage.h"
#include "veltra/social/Social.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace gamelua {

namespace {

// Holds the secret in a function-local static, so it is constructed on first use and does not
// depend on the initialisation order of other globals. The setter, the getter and
// KeySettings::installed share this one string.
std::string& clientSecretSetting() {
    static std::string secret;
    return secret;
}

// The keys that the frame reports to the scripts, in this order.
constexpr framework::KeyType REPORTED_KEYS[] = {framework::KEY_LBUTTON, framework::KeyType(86),
                                                framework::KeyType(87), framework::KeyType(82),
                                                framework::KeyType(83)};
// Both volume codes also stand in REPORTED_KEYS. applyVolumeKeys reads the keyPressed table rather
// than the raw flags, so it relies on reportKeys refreshing these two each frame.
constexpr framework::KeyType KEY_VOLUME_UP = framework::KeyType(82);
constexpr framework::KeyType KEY_VOLUME_DOWN = framework::KeyType(83);

constexpr float MIN_ZOOM = 0.01f;
constexpr float MAX_ZOOM = 100.0f;
// Seconds between loading screen frames, which gives at most 40 a second.
constexpr float LOADING_FRAME_INTERVAL = 0.025f;

const char* const START_EFFECTS[] = {
    "composite-additiveBlending", "2d-sprite-alpha-masked", "2d-sprite", "2d-sprite-alpha",
    "2d-vertexcolor-alpha",       "2d-vertexcolor"};

// Remembers whether the registry, keychain and storage keys were installed at full length.
// KeySettings::installed reads the other keys back through their getters, but uses this flag for
// these three.
bool& storeKeysInstalled() {
    static bool installed = false;
    return installed;
}

// gamelua.settings when it is a table.
bool settingsTable(GameLua& game, lua::LuaTable& settings) {
    // On false the caller's table is left as it was, so callers test the result before they read
    // from it.
    if (game.getType("settings") != LUA_TTABLE) return false;
    settings = game.getTable("settings");
    return true;
}

// The background is 0xRRGGBB (-1 while unset, which stays white); the context takes ARGB, and a frame
// cleared to alpha 0 would be captured transparent.
uint32_t opaque(int rgb) {
    return 0xFF000000u | uint32_t(rgb);
}

float distance(const framework::TouchEvent& a, const framework::TouchEvent& b) {
    const float dx = float(a.x - b.x), dy = float(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// One process-wide set of names: configure fills it, initGame reads it and resets part of it, and
// the destructor clears the resource root. Callers get a reference, so a change is seen everywhere
// at once.
FolderNames& folderNames() {
    static FolderNames names;
    return names;
}

void setCloudClientSecret(const std::string& secret) {
    clientSecretSetting() = secret;
}

std::string cloudClientSecret() {
    return clientSecretSetting();
}

KeySettings KeySettings::read(const std::string& infoJson,
                              const std::function<const char*(const char*)>& environment) {
    return read(framework::BundleSettings(infoJson, environment));
}

// Collects the keys without installing them, so a setting that throws here leaves the process-wide
// keys unchanged.
KeySettings KeySettings::read(const framework::BundleSettings& settings) {
    KeySettings keys;
    keys.dataKey = settings.key("KESTRA_DATA_KEY");
    keys.saveKey = settings.key("KESTRA_SAVE_KEY");
    keys.clientSecret = settings.text("KESTRA_CLIENT_SECRET");
    if (keys.clientSecret.size() != 32)
        throw lang::Exception("Setting KESTRA_CLIENT_SECRET must be 32 characters");
    keys.registryKey = settings.key("KESTRA_REGISTRY_KEY");
    keys.keychainKey = settings.key("KESTRA_KEYCHAIN_KEY");
    keys.storageKey = settings.key("KESTRA_STORAGE_KEY");
    return keys;
}

KeySettings KeySettings::readFromBundle() {
    return read(framework::BundleSettings::fromBundle());
}

// Spreads the keys over the process-wide holders of the modules that use them. This has to happen
// before initGame, which passes the data key on to GamerService.
void KeySettings::install() const {
    setDataDecryptionKey(dataKey);
    setSaveDataKey(saveKey);
    setCloudClientSecret(clientSecret);
    util::RegistryAccessor::setKey(registryKey);
    pf::KeychainAccessController::setKey(keychainKey);
    nbx::LocalStorage::setKey(storageKey);
    storeKeysInstalled() = registryKey.size() == 32 && keychainKey.size() == 32 && storageKey.size() == 32;
}

// True only when each key has 32 bytes. GameAppFactory skips reading the bundle in that case, so
// keys installed beforehand are kept.
bool KeySettings::installed() {
    return dataDecryptionKey().size() == 32 && saveDataKey().size() == 32 &&
           clientSecretSetting().size() == 32 && storeKeysInstalled();
}

namespace {

// Turns the exception for a setting that cannot be read into an empty string, which
// CloudAddresses::install takes as "leave the current address alone".
std::string optionalSetting(const framework::BundleSettings& settings, const char* name) {
    try {
        return settings.text(name);
    } catch (const lang::Exception&) {
        return {};
    }
}

} // namespace

CloudAddresses CloudAddresses::read(const framework::BundleSettings& settings) {
    return {optionalSetting(settings, "KESTRA_CLOUD_DOMAIN"), optionalSetting(settings, "KESTRA_PLAYFAB_BASE_URL"),
            optionalSetting(settings, "KESTRA_SOCIAL_GRAPH_ADDRESS")};
}

void CloudAddresses::install() const {
    if (!cloudDomain.empty()) setCloudDomain(cloudDomain);
    if (!playFabBaseUrl.empty()) {
        // Copies the current settings and changes only the base URL, so that the other PlayFab
        // settings survive the call to setSettings.
        playfab::Settings current = playfab::settings();
        current.baseUrl = playFabBaseUrl;
        playfab::setSettings(current);
    }
    if (!socialGraphAddress.empty()) setSocialGraphAddress(socialGraphAddress);
}

// Leaves the folder names in the shared folderNames() for initGame to pick up, so it must run
// before initGame to have an effect there.
void GameApp::configure(framework::Configuration& config, framework::OSInterface*) {
    FolderNames& names = folderNames();
    names.resourceRoot = "";
    names.images = "images";
    names.fonts = "fonts";
    names.audio = "audio";
    names.localization = "localization";
    names.levels = "levels";
    names.gameScripts = "scripts";
    names.commonScripts = "scripts";
    names.effects = "shaders";
    names.platform = "iphone";
    config.fullscreen = true;
    config.renderer.push_back(gr::Context::GLES2);
    config.autoOrientations.push_back(gr::Context::LANDSCAPE_RIGHT);
    config.autoOrientations.push_back(gr::Context::LANDSCAPE_LEFT);
}

GameApp::GameApp(gr::Context* context, framework::OSInterface* os)
    : framework::App(os, ""), context(context), luaState(new lua::LuaState()) {
    luaResources = new game::LuaResources(luaState.ptr(), context);
    apprater = std::make_unique<Apprater>(luaState.ptr(), this, Apprater::Settings());
    AnalyticsServiceListener::instance();
    // Controller buttons reach the key tables as their GAMEPAD_ keys; the shell calls no hook for them.
    auto* events = lang::event::EventProcessor::getDefault();
    // Registers one listener for presses and one for releases. Each captures its own value of
    // down, and both capture this, so the links must not outlive the object.
    for (const bool down : {true, false})
        controllerLinks.push_back(events->doListen(
            down ? framework::App::EVENT_CONTROLLER_KEY_DOWN : framework::App::EVENT_CONTROLLER_KEY_UP,
            [this, down](framework::KeyType code, int) {
                // The code indexes fixed-size key arrays, so values outside them are dropped
                // first. Code 0 is dropped here too, although keyDown and keyUp accept it.
                if (code <= 0 || code >= KEY_TYPE_COUNT) return;
                // Remembers the held state separately, because reportKeys combines it with
                // isKeyDown to fill keyHold.
                controllerKeysHeld[code] = down;
                down ? keyDown(code) : keyUp(code);
            },
            true));
}

GameApp::~GameApp() {
    // Goes first, so that no controller event can call into an object that is being taken apart.
    controllerLinks.clear();
    folderNames().resourceRoot.clear();
    apprater.reset();
    effects.clear();
    // The composite shaders and their resource pointer are set up by initGame only, so an app that
    // never began its start has nothing to release here.
    if (initialised) {
        releaseCompositeShaders();
        setCompositeResources(nullptr);
    }
    // GameLua holds the resources too; the process-wide pointer goes with it.
    luaResources = nullptr;
    // The order runs from users to what they use: the shelf was given GameLua's cloud manager and
    // PlayFabWrapper a reference to GameLua, and both were given the LuaManager. The Lua state
    // goes after them because each was built with its pointer.
    shelf.reset();
    playFab.reset();
    serverTimeStamp.reset();
    luaManager.reset();
    gameLua.reset();
    luaState = nullptr;
    gamerService = nullptr;
}

void GameApp::initGame() {
    if (initialised) return;
    // Set before the work rather than after it, so that the destructor also releases the composite
    // shaders when a later step throws. A second call does nothing, even after a failed start.
    initialised = true;
    FolderNames& names = folderNames();
    setBasePath(names.resourceRoot);
    dataPath = PathName(names.resourceRoot);

    const std::string effectFolder =
        PathName(getResourcePath(names.effects), context->getPlatformName()).path();
    // loadEffects later builds its shader paths from this folder, so it must be set before that
    // call.
    context->setEffectFolder(effectFolder);
    // Colour-mode drawing finds named sprites in the game's resources.
    setCompositeResources(&luaResources->getResources());
    loadCompositeShaders(context, effectFolder);
    luaResources->getResources().setPath(getResourcePath(""));

    GameLuaConfig config;
    config.imagePath = names.images;
    config.fontPath = names.fonts;
    config.audioPath = names.audio;
    config.localizationPath = names.localization;
    config.levelPath = names.levels;
    config.scriptPath = names.gameScripts;
    config.commonScriptPath = names.commonScripts;
    config.deviceModel = names.platform;

    gameLua = std::make_shared<GameLua>(this, luaResources, luaState.ptr(), context, config);
    gameLua->createCloudServices(config);
    gameLua->platform->resetTimer();
    // Loaded ahead of gamelogic.lua, so its contents are already there when the game logic runs.
    gameLua->scriptFiles->loadLuaFile(names.gameScripts + "/iphone/achievements.lua", "");
    gameLua->updateValues(names.commonScripts + "/gamelogic.lua");
    // The program cannot run without its game logic: the start ends naming the file.
    if (!gameLua->gameLogicLoaded) throw lang::Exception(gameLua->gameLogicError.c_str());
    // Publishes the game's table as the global "gamelua", once the game logic is known to have
    // loaded.
    luaState->getGlobals()->set("gamelua", static_cast<const lua::LuaTable&>(*gameLua));

    luaManager = std::make_unique<LuaManager>(
        luaState.ptr(), std::vector<std::string>{names.gameScripts, names.commonScripts});
    shelf = std::make_unique<VeltraShelfLua>(context, gameLua->getCloudManager().get(), *luaManager,
                                             luaState.ptr());
    // Puts the shared names back to the FolderNames defaults, except for the effects folder.
    // GameLuaConfig and LuaManager have received their paths by now; moving this above them would
    // hand them the defaults. Since names is a reference, later callers of folderNames() see the
    // reset values.
    const std::string effectsName = names.effects;
    names = FolderNames();
    names.effects = effectsName;

    loadEffects();
    publishKeyTables();
    nbx::Social::getInstance().configure({nbx::Social::Facebook});
    gamerService =
        new gamerservices::GamerService(context, "en-US", "kestra/gamerservices",
                                        lang::Optional<std::vector<uint8_t>>(dataDecryptionKey()), true);
    if (gamerservices::GamerService::isSupported()) {
        gameLua->set("gameCenterSupported", true);
        gameLua->scores->setApplicationService(gamerService);
        gameLua->scores->setupGameCenter();
    } else {
        gameLua->set("gameCenterSupported", false);
    }
    setStartVolume();
    lua::LuaTable settings;
    // Recording the choice in the scripts' own settings is enough to keep output silent:
    // audioBlocksFrame then creates no output and activateAudio starts none.
    if (getOS() && getOS()->shouldDisableAudio() && settingsTable(*gameLua, settings))
        settings.set("audioEnabled", false);
    // An elapsed time of -1 means that no zoom animation is running; updateZoomAnimation and
    // onMouseWheel both test for it.
    zoomAnimationElapsed = -1;
    zoomAnimationDuration = -1;
    apprater->registerFunctions(*luaManager);
    gameLua->loadBlockTable();
    gameLua->createStartUpAssets();
    if (gameLua->getType("customerString") == LUA_TSTRING)
        AnalyticsServiceListener::instance().onEvent({lang::monotonicTimeMillis(),
                                     "Customer String",
                                     {{"ID", gameLua->get<std::string>("customerString")}}});

    // The callback captures this and leads to GameLua's notifications, which is why
    // onServerDateUpdated checks that gameLua still exists.
    serverTimeStamp =
        std::make_unique<ServerTimeStamp>(*luaManager, luaState.ptr(), [this] { onServerDateUpdated(); });
    serverTimeStamp->setupTimeUrl();
    playFab = std::make_unique<PlayFabWrapper>(*luaManager, *gameLua, luaState.ptr());
    playFab->clearSessionTicket();
    applyLoginStatus();
}

// Creates the start effects up front for three kinds of platform and does nothing on others. The
// effects list keeps them referenced until the destructor clears it.
void GameApp::loadEffects() {
    const gr::Context::PlatformType type = context->getPlatformType();
    if (type != gr::Context::DX11 && type != gr::Context::GLES2 && type != gr::Context::GL2) return;
    for (const char* name : START_EFFECTS)
        effects.push_back(context->createShader(PathName(context->getEffectFolder(), name).path(), 0));
}

// Gives every key an entry of false. reportKeys updates keys outside the fixed list only around a
// change, so without this a script would read nil for a key not yet touched.
void GameApp::publishKeyTables() {
    keyPressedFlags.fill(false);
    keyReleasedFlags.fill(false);
    for (int key = 0; key < KEY_TYPE_COUNT; ++key) {
        const char* name = getKeyName(framework::KeyType(key));
        gameLua->keyPressed.set(name, false);
        gameLua->keyReleased.set(name, false);
        gameLua->keyHold.set(name, false);
    }
}

// Uses full volume unless the settings table holds a number from 0 to 1. A NaN fails both
// comparisons and so is ignored as well.
void GameApp::setStartVolume() {
    float volume = 1.0f;
    lua::LuaTable settings;
    if (settingsTable(*gameLua, settings) && settings.getType("volume") == LUA_TNUMBER) {
        // From the save table: a damaged one must not make every sound endless or NaN.
        const double saved = settings.get<double>("volume");
        if (saved >= 0 && saved <= 1)
            volume = float(saved);
        else
            KESTRA_LOG("", lang::log::WARNING, "Ignored the saved volume %g: it is not between 0 and 1", saved);
    }
    luaResources->getResources().setMasterVolume(volume);
}

// Makes sure lastLoginStatus is a string: an existing one stays, otherwise loggedIn is copied if
// it is a string, otherwise it becomes "loggedOut". Only the value "guest" starts a login from
// here.
void GameApp::applyLoginStatus() {
    const lua::LuaTable settings = gameLua->getTable("settings");
    if (settings.getType("lastLoginStatus") != LUA_TSTRING)
        settings.set("lastLoginStatus", settings.getType("loggedIn") == LUA_TSTRING
                                            ? settings.get<std::string>("loggedIn")
                                            : std::string("loggedOut"));
    if (settings.get<std::string>("lastLoginStatus") == "guest") gameLua->login->loginWithCustomId(true);
}

void GameApp::onServerDateUpdated() {
    if (gameLua) gameLua->notifications->onDateUpdated();
}

void GameApp::start() {
    framework::App::start();
}

// Returns true only when audio is enabled and an output exists but is not running, even after a
// try to start it. update then drops the whole frame, so game time does not advance without sound.
// Before initGame, or with audio off, it never blocks.
bool GameApp::audioBlocksFrame() {
    if (!luaResources || !gameLua) return false;
    lua::LuaTable settings;
    if (!settingsTable(*gameLua, settings) || !settings.isTrue("audioEnabled")) return false;
    game::Resources& resources = luaResources->getResources();
    // Once creating an output has failed, it is not tried again on later frames.
    if (audioUnavailable) return false;
    if (!resources.getAudioOutput()) resources.createAudioOutput();
    if (!resources.getAudioOutput()) {
        // No output (the resources said why): the game plays on silently rather than skipping every
        // frame for good.
        audioUnavailable = true;
        gameLua->set("audioUnavailable", true);
        return false;
    }
    // An output made here after the application became active was never started by the activation.
    if (!resources.getAudioOutput()->isRunning() && audioActive) resources.startAudioOutput();
    if (!resources.getAudioOutput()->isRunning()) {
        KESTRA_LOG("", lang::log::WARNING, "Audio enabled but channel is not ready. Skipping update.");
        return true;
    }
    return false;
}

// Runs one frame in a fixed order: services, zoom, keys, scripts, statistics, present, capture.
// Keys must be published before the scripts read them, and zoom is settled before they draw.
void GameApp::update(gr::Context* frameContext, float dt) {
    if (audioBlocksFrame()) return;
    // A long gap counts as 0.1 seconds at most, so a 2 second stall moves animations and scripts
    // on by 0.1 rather than 2.
    dt = std::min(dt, 0.1f);
    if (serverTimeStamp) serverTimeStamp->update(dt);
    if (playFab) playFab->update(dt);
    updatePinch();
    updateZoomAnimation(dt);
    if (gameLua) {
        reportKeys();
        applyVolumeKeys();
        // While the scripts are not updating, nothing is cleared or drawn by them, but the frame
        // is still presented and a requested capture is still taken.
        if (gameLua->updating) {
            gr::SceneScope scene(frameContext);
            frameContext->clear(opaque(gameLua->getBackgroundColor()), true, true, true);
            gameLua->update(dt);
        }
        drawStatistics();
    }
    frameContext->present();
    if (gameLua && gameLua->captureScreenRequested) {
        // Cleared before the file is written, so one request gives one attempt, even if opening or
        // writing the file throws.
        gameLua->captureScreenRequested = false;
        io::AppDataOutputStream out(gameLua->captureScreenPath);
        frameContext->capture(&out, io::FILEFORMAT_PNG);
    }
    frameContext->clearStatistics();
    // Reset after the scripts have run, so a wheel turn is visible to them for one completed
    // frame. A frame skipped for audio returns earlier and keeps the flag for the next one.
    if (gameLua) gameLua->cursor.set("wheelTriggered", false);
}

// Scales the zoom held at the start of the pinch by the ratio of finger distances. Starting at
// zoom 0.8 with fingers 100 apart, a distance of 150 gives 0.8 * 1.5 = 1.2. Working from the start
// values avoids adding up rounding errors from frame to frame. The limits are applied afterwards
// in updateZoomAnimation.
void GameApp::updatePinch() {
    const std::vector<framework::TouchEvent>& touches = getTouches();
    if (touches.size() != 2) {
        pinching = false;
        return;
    }
    if (!pinching) {
        pinching = true;
        pinchDistance = distance(touches[0], touches[1]);
        pinchZoom = zoom;
    }
    // Guards the division: if both fingers began on the same point, the distance is 0 and the zoom
    // stays as it is.
    if (std::isnormal(pinchDistance) && pinchDistance > 0)
        zoom = pinchZoom * (distance(touches[0], touches[1]) / pinchDistance);
}

void GameApp::updateZoomAnimation(float dt) {
    if (zoomAnimationElapsed > -1) {
        zoomAnimationElapsed += dt;
        // Overrides the pinch state while the animation owns the zoom. Clearing it at the end
        // makes two fingers still on the screen start a new pinch from the final zoom instead of
        // jumping back to an old one.
        pinching = true;
        // v runs from -1 to 0, so v * v * v + 1 rises from 0 to 1, fast at first and then slowing.
        // From 1 to 2 over 0.5 seconds, at 0.25 elapsed v is -0.5, the factor is 0.875 and the
        // zoom is 1.875.
        const float v = zoomAnimationElapsed / zoomAnimationDuration - 1;
        zoom = zoomAnimationStart + (zoomAnimationTarget - zoomAnimationStart) * (v * v * v + 1);
        if (zoomAnimationElapsed > zoomAnimationDuration) {
            zoomAnimationElapsed = -1;
            zoom = zoomAnimationTarget;
            pinching = false;
        }
    }
    // Runs each frame, animated or not, so it also limits what updatePinch has just computed.
    zoom = std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
}

// Copies the latched key events into the keyPressed, keyReleased and keyHold tables and clears the
// latches. A key pressed and released between two frames shows both as true in one frame, and the
// next frame sets them back to false.
void GameApp::reportKeys() {
    const auto report = [this](framework::KeyType code) {
        const char* name = getKeyName(code);
        const bool held = isKeyDown(code) || controllerKeysHeld[code];
        gameLua->keyPressed.set(name, keyPressedFlags[code]);
        gameLua->keyReleased.set(name, keyReleasedFlags[code]);
        gameLua->keyHold.set(name, held);
        const bool shownTrue = keyPressedFlags[code] || keyReleasedFlags[code] || held;
        keyPressedFlags[code] = false;
        keyReleasedFlags[code] = false;
        return shownTrue;
    };
    for (const framework::KeyType code : REPORTED_KEYS)
        report(code);
    // A game needs more keys than the phone's five (Return, Escape, letters, controller buttons): the
    // others are reported too, each only while it changes or shows true.
    const auto isFixed = [](framework::KeyType code) {
        return std::find(std::begin(REPORTED_KEYS), std::end(REPORTED_KEYS), code) != std::end(REPORTED_KEYS);
    };
    std::vector<framework::KeyType> keys;
    // Keys that showed true last frame are reported again even without a new event, because
    // otherwise their entries would never return to false.
    keys.swap(keysShownTrue);
    keys.insert(keys.end(), changedKeys.begin(), changedKeys.end());
    changedKeys.clear();
    std::sort(keys.begin(), keys.end());
    // A key may come from both lists. Reporting it twice would overwrite its true flags with the
    // ones just cleared, so duplicates go first.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const framework::KeyType code : keys)
        if (!isFixed(code) && report(code)) keysShownTrue.push_back(code);
}

void GameApp::noteKeyChange(framework::KeyType code) {
    if (std::find(changedKeys.begin(), changedKeys.end(), code) == changedKeys.end())
        changedKeys.push_back(code);
}

// Moves the master volume by 0.1 for each volume key pressed in this frame and stores it in the
// settings, where setStartVolume looks on the next start. With both pressed, up is applied first:
// 0.95 is limited to 1.0 and then drops to 0.9.
void GameApp::applyVolumeKeys() {
    const float steps[] = {gameLua->keyPressed.isTrue(getKeyName(KEY_VOLUME_UP)) ? 0.1f : 0.0f,
                           gameLua->keyPressed.isTrue(getKeyName(KEY_VOLUME_DOWN)) ? -0.1f : 0.0f};
    for (const float step : steps) {
        if (step == 0) continue;
        game::Resources& resources = luaResources->getResources();
        const float volume = std::clamp(resources.getMasterVolume() + step, 0.0f, 1.0f);
        resources.setMasterVolume(volume);
        gameLua->getTable("settings").set("volume", double(volume));
    }
}

// Draws the render counters while KEY_HOME is held; a release build shows them only with the
// editor open. The draw state is reset first so that what the scripts left behind does not affect
// the text.
void GameApp::drawStatistics() {
    if (gameLua->isTrue("releaseBuild") && !gameLua->isTrue("showEditor")) return;
    if (!isKeyDown(framework::KEY_HOME)) return;
    context->getDrawState() = gr::DrawState();
    const gr::Context::Statistics& stats = context->getStatistics();
    const std::string text = lang::Format("Render: passes :{0} images :{1} triangles :{2}",
                                          stats.imageBatches, stats.imageQuads, stats.trianglesDrawn)
                                 .format();
    game::Resources& resources = luaResources->getResources();
    resources.useFont("FONT_BODY");
    resources.drawString("", text, game::Anchor(), 10, 10);
}

// Draws loading screen frames at a limited rate, separately from update. Subtracting the interval
// instead of zeroing the timer keeps the remainder: two calls of 0.016 reach 0.032, draw once and
// leave 0.007.
void GameApp::updateLoading(float dt) {
    if (!gameLua || !gameLua->isLoadingScreenActive()) return;
    loadingTimer += dt;
    if (loadingTimer < LOADING_FRAME_INTERVAL) return;
    loadingTimer -= LOADING_FRAME_INTERVAL;
    gr::SceneScope scene(context);
    context->clear(opaque(gameLua->getBackgroundColor()), true, true, true);
    gameLua->callFunction("updateLoading", dt, dt);
    context->present();
    if (gameLua->captureScreenRequested) {
        gameLua->captureScreenRequested = false;
        io::FileOutputStream out(gameLua->captureScreenPath);
        // Picks the image format from the requested path, whereas a capture in update is always
        // written as PNG to the app data.
        context->capture(&out, io::getFileFormat(gameLua->captureScreenPath));
    }
}

// Only latches the event; the Lua tables change in reportKeys. Keeping the flag until then means a
// short tap between two frames is not lost.
void GameApp::keyDown(framework::KeyType code) {
    if (code < 0 || code >= KEY_TYPE_COUNT) return;
    keyPressedFlags[code] = true;
    noteKeyChange(code);
}

void GameApp::keyUp(framework::KeyType code) {
    if (code < 0 || code >= KEY_TYPE_COUNT) return;
    keyReleasedFlags[code] = true;
    noteKeyChange(code);
}

void GameApp::onTouch(int x, int y) {
    if (!gameLua) return;
    // Scripts can shift the reported position through these globals; one that is not a number
    // counts as 0.
    const auto offset = [this](const char* name) {
        return gameLua->getType(name) == LUA_TNUMBER ? gameLua->get<float>(name) : 0.0f;
    };
    gameLua->cursor.set("x", double(float(x) + offset("g_touchesOffsetX")));
    gameLua->cursor.set("y", double(float(y) + offset("g_touchesOffsetY")));
}

void GameApp::onMouseWheel(int delta) {
    if (!gameLua) return;
    const bool disabled =
        gameLua->getType("g_disableWheelZooming") == LUA_TBOOLEAN && gameLua->isTrue("g_disableWheelZooming");
    if (!disabled && !isKeyDown(framework::KEY_CONTROL)) {
        zoomReference = zoom;
        // Steps are 0.2 from zoom 1 upwards and 0.1 below it; Shift cuts them to a twentieth for
        // fine control.
        float step = zoom >= 1 ? 0.2f : 0.1f;
        if (isKeyDown(framework::KEY_SHIFT)) step *= 0.05f;
        // A turn during a running animation moves its target by half a step and restarts from the
        // current zoom. From zoom 1, one notch aims at 1.2 over 0.5 seconds. A second one after
        // 0.2 seconds, at about 1.157, moves the target to 1.3 with 0.8 seconds to get there,
        // provided zoomUpperLimit is higher than that zoom.
        if (zoomAnimationElapsed > -1 && zoom > 0.6f && zoom < zoomUpperLimit) {
            zoomAnimationTarget =
                std::clamp(zoomAnimationTarget + float(delta) * 0.5f * step, MIN_ZOOM, MAX_ZOOM);
            zoomAnimationStart = zoom;
            zoomAnimationDuration = 1 - zoomAnimationElapsed;
            zoomAnimationElapsed = 0;
        } else {
            zoomAnimationTarget = std::clamp(zoom + step * float(delta), MIN_ZOOM, MAX_ZOOM);
            zoomAnimationStart = zoom;
            zoomAnimationElapsed = 0;
            zoomAnimationDuration = 0.5f;
        }
    }
    // Reported even when wheel zooming is disabled or Control is held, so scripts can use the
    // wheel for something else.
    gameLua->cursor.set("wheel", delta);
    gameLua->cursor.set("wheelTriggered", true);
}

// Animates to the next of steps evenly spaced levels from min to max, wrapping to min after the
// last. steps counts both ends and must be at least 2. With 4 steps from 0.5 to 2 the spacing is
// 0.5: zoom 1.1 rounds to level 1 and goes to 1.5, while zoom 2 is level 3 and goes back to 0.5.
void GameApp::toggleZoomStep(int steps, float min, float max) {
    zoomAnimationStart = zoom;
    zoomAnimationElapsed = 0;
    zoomAnimationDuration = 1.0f;
    const float step = (max - min) / float(steps - 1);
    const float i = std::floor((zoom - min) / step + 0.5f);
    zoomAnimationTarget = i < float(steps - 1) ? min + (i + 1) * step : min;
}

// Passes the change on to the social library first and to the scripts last. Each return to the
// foreground also asks for a new server time, since the old one may be out of date.
void GameApp::activate(bool active) {
    if (active) {
        nbx::applicationResumed();
        if (serverTimeStamp) serverTimeStamp->requestRefresh();
    } else {
        nbx::applicationSuspended();
    }
    framework::App::activate(active);
    if (gameLua) gameLua->notifyActivation(active);
}

bool GameApp::activateAudio(bool active) {
    // Remembered so that audioBlocksFrame can start an output that is created only after this
    // call.
    audioActive = active;
    game::Resources& resources = luaResources->getResources();
    if (!active) {
        if (resources.getAudioInput()) resources.stopAudioInput();
        if (resources.getAudioOutput()) resources.stopAudioOutput();
        return true;
    }
    // Output counts as enabled unless the settings hold a boolean that says otherwise. If it is
    // disabled, or no output exists yet, there is nothing to start and the result is true. Audio
    // input does not depend on this setting.
    bool enabled = true;
    lua::LuaTable settings;
    if (gameLua && settingsTable(*gameLua, settings) && settings.getType("audioEnabled") == LUA_TBOOLEAN)
        enabled = settings.isTrue("audioEnabled");
    const bool result = enabled && resources.getAudioOutput() ? resources.startAudioOutput() : true;
    if (resources.getAudioInput()) resources.startAudioInput();
    return result;
}

bool GameApp::isSafeToQuit() {
    return gameLua && gameLua->isSafeToQuit();
}

bool GameApp::isServerDateReached(int year, int month, int day) {
    return serverTimeStamp && serverTimeStamp->compareDate(year, month, day) != 0;
}

// Gives an empty string until initGame has created the PlayFab wrapper. The next few calls
// likewise do nothing before that.
std::string GameApp::getPlayFabPlayerId() {
    return playFab ? playFab->getPlayFabId() : std::string();
}

void GameApp::getFriendAvatars(std::string accessToken) {
    if (playFab) playFab->getFriendAvatars(accessToken);
}

void GameApp::queueAvatarDownload(std::string id, std::string url) {
    if (playFab) playFab->queueAvatarDownload(id, url);
}

void GameApp::unlinkFacebook() {
    if (playFab) playFab->unlinkFacebook();
}

// Reuses the stored uniqueId so that later sessions keep the same identity. With renew, or without
// a stored string, it builds a new id from the device id and the server date, or "-1" if there is
// no ServerTimeStamp, and saves it before the session starts. Needs a finished initGame, as
// gameLua and playFab are used unchecked.
void GameApp::startPlayFabSession(SessionCallback callback, bool renew) {
    const lua::LuaTable uidData = gameLua->getTable("uid_data");
    std::string id;
    if (renew || uidData.getType("uniqueId") != LUA_TSTRING) {
        id =
            pf::DeviceID().getUniqueDeviceId() + (serverTimeStamp ? serverTimeStamp->getCurrentDate() : "-1");
        uidData.set("uniqueId", id);
        gameLua->scriptFiles->saveLuaFile("uid_data.lua", "uid_data", true);
    } else {
        id = uidData.get<std::string>("uniqueId");
    }
    playFab->startSession(id, false, std::move(callback));
}

// Keeps the name that the wrapper returns, not the one passed in, as the game's facebookUserName.
void GameApp::setUserName(std::string name, std::string id) {
    gameLua->facebookUserName = playFab->lua_setUserName(name, id);
}

void GameApp::setUserData(std::string key, std::string value) {
    playFab->setUserData(key, value);
}

void GameApp::refreshServerTime() {
    // Asks only while no time stamp has arrived, unlike activate, which asks each time the app
    // becomes active.
    if (serverTimeStamp && !serverTimeStamp->isTimeStampAvailable()) serverTimeStamp->requestRefresh();
}

void GameApp::loginWithFacebook(std::string token, LoginCallback callback) {
    playFab->loginWithFacebook(token, std::move(callback));
}

bool GameApp::linkFacebook(std::string token) {
    return playFab->linkFacebook(token);
}

framework::App* GameAppFactory(framework::OSInterface* os, gr::Context* context) {
    // The keys have to be in place before initGame, and the sheet loader's shared key is taken
    // from the data key installed here.
    if (!KeySettings::installed()) KeySettings::readFromBundle().install();
    game::SheetLoader::setSharedKey(game::SheetLoader::Key(dataDecryptionKey()));
    game::SheetLoader::setSharedArchive(true);
    // Held by a unique_ptr while starting, so an exception from initGame destroys the half-started
    // app. After release the caller owns it.
    std::unique_ptr<GameApp> app = std::make_unique<GameApp>(context, os);
    app->initGame();
    return app.release();
}

} // namespace gamelua
