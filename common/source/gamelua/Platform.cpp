/*
 * Gives Lua scripts access to services around the game: clock, logging, audio loading, the dynamic
 * asset handler, video, the window and mouse, and device details. publish binds the methods to a
 * script table, and most of them pass the call on to the app, the operating system layer or a game
 * subsystem. Where the app or its system layer may be absent, the call does nothing or returns
 * false. The asset handler is the exception to per-instance state: one Platform owns it, but it is
 * reachable throughout the process.
 */
#include "gamelua/Platform.h"

#include "assets/DynamicHandler.h"
#include "audio/AudioOutput.h"
#include "cloudassets/SegmentedFileSystem.h"
#include "data/DataFiles.h"
#include "framework/App.h"
#include "framework/BundleInfo.h"
#include "framework/OSInterface.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gamelua/Binding.h"
#include "gamelua/DebugConsole.h"
#include "gamelua/GameLua.h"
#include "gamelua/ScriptFiles.h"
#include "gamelua/VeltraCloudManager.h"
#include "gr/Context.h"
#include "io/BundleInputStream.h"
#include "io/PathName.h"
#include "io/Roots.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "lang/Time.h"
#include "lua/LuaException.h"
#include "native/GameVersion.h"
#include "particles/Manager.h"
#include "pf/DeviceInfo.h"
#include "pf/Launcher.h"
#include "pf/VideoPlayer.h"
#include "theme/ThemeData.h"

#include <algorithm>
#include <cmath>

namespace gamelua {

namespace {

// Does not own the handler; the Platform that created it does, through its handler member. At most
// one exists in the process at a time.
DynamicHandler* processHandler = nullptr;

// The negated test also sends NaN to 0, where converting it to int would be undefined. Fractions
// are cut off: 254.9 gives 254.
int channel(float value) {
    if (!(value > 0)) return 0;
    return value >= 255 ? 255 : int(value);
}

// Passes both ends of the text, so the length does not depend on a terminating zero.
void pushString(lua::LuaState* state, const std::string& text) {
    state->pushString(text.data(), text.data() + text.size());
}

game::Resources& resourcesOf(GameLua& game) {
    return game.resources->getResources();
}

} // namespace

// The timer methods read time only through clock. It is monotonic, so changes to the system time
// do not disturb the game timer, and its value is no calendar date.
Platform::Platform(GameLua& game) : clock(&lang::monotonicTimeMillis), game(game) {}

// Clears the shared pointer only if it refers to this instance's handler, so destroying another
// Platform leaves the active one registered. The body runs before members are destroyed, so the
// pointer is gone before the handler is.
Platform::~Platform() {
    if (processHandler == handler.get()) processHandler = nullptr;
}

// Null until createDynamicHandler has run, and again after the owning Platform is destroyed.
DynamicHandler* Platform::dynamicHandler() {
    return processHandler;
}

// Methods bound with setRawMethod take the Lua state, read their own arguments and return the
// number of results they pushed; those bound with setMethod have ordinary C++ parameters. A script
// name can differ from the method's, as native_reloadIngameSprites does.
void Platform::publish(lua::LuaObject& table) {
    setMethod(table, "isRegisteringTestDevice", this, &Platform::isRegisteringTestDevice);
    setMethod(table, "isTestDeviceRegistered", this, &Platform::isTestDeviceRegistered);
    setMethod(table, "registerTestDevice", this, &Platform::registerTestDevice);
    setMethod(table, "unregisterTestDevice", this, &Platform::unregisterTestDevice);
    setRawMethod(table, "getTestDeviceName", this, &Platform::getTestDeviceName);
    setMethod(table, "resetTimer", this, &Platform::resetTimer);
    setRawMethod(table, "getCurrentTimeInMillis", this, &Platform::getCurrentTimeInMillis);
    setRawMethod(table, "getGameTimer", this, &Platform::getGameTimer);
    setRawMethod(table, "createAudioFromLua", this, &Platform::createAudioFromLua);
    setMethod(table, "requestExit", this, &Platform::requestExit);
    setMethod(table, "print", this, &Platform::print);
    setMethod(table, "printWarning", this, &Platform::printWarning);
    setMethod(table, "printError", this, &Platform::printError);
    setMethod(table, "printAutomation", this, &Platform::printAutomation);
    setMethod(table, "setBGColor", this, &Platform::setBGColor);
    setMethod(table, "createDynamicHandler", this, &Platform::createDynamicHandler);
    setRawMethod(table, "releaseInGame", this, &Platform::releaseInGame);
    setMethod(table, "goToTaskSwitcherLua", this, &Platform::goToTaskSwitcherLua);
    setMethod(table, "checkForFile", this, &Platform::checkForFile);
    setMethod(table, "setOffsetedViewport", this, &Platform::setOffsetedViewport);
    setMethod(table, "loadTableFromFile", this, &Platform::loadTableFromFile);
    setMethod(table, "activateDebugConsole", this, &Platform::activateDebugConsole);
    setMethod(table, "deactivateDebugConsole", this, &Platform::deactivateDebugConsole);
    setMethod(table, "openProgram", this, &Platform::openProgram);
    setMethod(table, "canOpenProgram", this, &Platform::canOpenProgram);
    setMethod(table, "getOSName", this, &Platform::getOSName);
    setMethod(table, "getOSVersion", this, &Platform::getOSVersion);
    setMethod(table, "getModel", this, &Platform::getModel);
    setMethod(table, "getManufacturer", this, &Platform::getManufacturer);
    setMethod(table, "getFullScreenWidth", this, &Platform::getFullScreenWidth);
    setMethod(table, "getFullScreenHeight", this, &Platform::getFullScreenHeight);
    setMethod(table, "printGlobals", this, &Platform::printGlobals);
    setMethod(table, "playVideo", this, &Platform::playVideo);
    setMethod(table, "setChannelCountLimit", this, &Platform::setChannelCountLimit);
    setMethod(table, "setMaxTranslation", this, &Platform::setMaxTranslation);
    setMethod(table, "checkForUpdates", this, &Platform::checkForUpdates);
    setMethod(table, "callVersionUpdater", this, &Platform::callVersionUpdater);
    setMethod(table, "captureMouse", this, &Platform::captureMouse);
    setMethod(table, "isMouseCaptured", this, &Platform::isMouseCaptured);
    setMethod(table, "setResolution", this, &Platform::setResolution);
    setMethod(table, "getClipboardText", this, &Platform::getClipboardText);
    setMethod(table, "setMousePosition", this, &Platform::setMousePosition);
    setMethod(table, "compareVersions", this, &Platform::compareVersions);
    setMethod(table, "setUpdating", this, &Platform::setUpdating);
    setMethod(table, "native_reloadIngameSprites", this, &Platform::reloadIngameSprites);
    setMethod(table, "handleVersionUpdate", this, &Platform::handleVersionUpdate);
}

bool Platform::isRegisteringTestDevice() {
    return VeltraCloudManager::getCloudConfiguration()->isRegisteringDevice();
}

bool Platform::isTestDeviceRegistered() {
    return VeltraCloudManager::getCloudConfiguration()->isDeviceRegistered();
}

void Platform::registerTestDevice() {
    VeltraCloudManager::getCloudConfiguration()->startRegisterDevice();
}

void Platform::unregisterTestDevice() {
    VeltraCloudManager::getCloudConfiguration()->startUnregisterDevice();
}

int Platform::getTestDeviceName(lua::LuaState* state) {
    pushString(state, VeltraCloudManager::getCloudConfiguration()->getTestDeviceId());
    return 1;
}

void Platform::resetTimer() {
    game.gameTimer = clock();
}

int Platform::getCurrentTimeInMillis(lua::LuaState* state) {
    // Script numbers are doubles here: the milliseconds stay exact.
    lua_pushnumber(state->getState(), lua_Number(clock()));
    return 1;
}

int Platform::getGameTimer(lua::LuaState* state) {
    // Whole seconds since resetTimer, rounded to the nearest by adding half a second before the
    // integer division: 1499 ms gives 1, 1500 ms gives 2.
    lua_pushnumber(state->getState(), lua_Number((clock() - game.gameTimer + 500) / 1000));
    return 1;
}

// Takes a path, a sound name and an optional streaming flag, and returns nothing to the script. An
// empty path or a file found nowhere is logged and skipped, while a refused path or a failure in
// createAudio throws.
int Platform::createAudioFromLua(lua::LuaState* state) {
    const std::string path(state->toString(1));
    const std::string name(state->toString(2));
    // Any two dots in a row are refused, even inside a plain file name such as a..b.mp3.
    if (path.find("..") != std::string::npos)
        throw lua::LuaException(lang::Format("Refused audio path \"{0}\"", path));
    const std::string baseName = PathName(path).basename();
    // An empty path names no sound, not the bundle's folder or a pack file without a name.
    if (path.empty()) {
        KESTRA_LOG("", lang::log::ERROR, "Failed to create audio for %s", baseName.c_str());
        return 0;
    }
    const std::string bundlePath = game.app ? game.app->getResourcePath(path) : path;
    // Only the basename goes into the pack path, so sounds with the same basename in different
    // folders share one pack entry.
    const std::string cloudPath = "audio/16000hz-16bit-mono-mp3/music/" + baseName + ".mp3";

    CloudAssets::SegmentedFileSystem& packs = CloudAssets::SegmentedFileSystem::instance();
    lang::Ptr<io::InputStream> stream;
    // The packs are asked first, so a packed file takes precedence over the one in the bundle.
    if (packs.exists(cloudPath))
        stream = packs.open(cloudPath);
    else if (fileExists(bundlePath))
        stream = new io::BundleInputStream(bundlePath);
    if (!stream) {
        KESTRA_LOG("", lang::log::ERROR, "Failed to create audio for %s", baseName.c_str());
        return 0;
    }
    // The flag counts only when exactly three arguments are given; otherwise the sound is
    // streamed.
    const bool streamed = state->getTop() == 3 ? state->toBoolean(3) : true;
    try {
        resourcesOf(game).createAudio(stream.ptr(), name, streamed);
    } catch (const lang::Exception& e) {
        // Say which file it was: a pack's stream has no name of its own.
        throw lang::Exception(lang::Format("Failed to create audio for {0}: {1}", path, e.what()));
    }
    return 0;
}

void Platform::requestExit() {
    if (game.app) game.app->exit(0);
}

// The text is passed as an argument, not as the format, so percent signs in script messages are
// printed as they are.
void Platform::printWarning(std::string text) {
    KESTRA_LOG("", lang::log::WARNING, "%s", text.c_str());
}

void Platform::printError(std::string text) {
    KESTRA_LOG("", lang::log::ERROR, "%s", text.c_str());
}

// Packs the channels as 0xRRGGBB after clamping each to 0 to 255: (255, 128, 0) becomes 0xFF8000.
void Platform::setBGColor(float r, float g, float b) {
    game.backgroundColor = (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// Throws if any Platform in the process already has a handler. The callback captures this, which
// holds because the handler is a member and so does not outlive the Platform. loadingProgress is
// tested at each call, so it may be set after the handler is created.
void Platform::createDynamicHandler(std::string name) {
    if (processHandler) throw lang::Exception("Dynamic asset handler already initialized");
    handler = std::make_unique<DynamicHandler>(game, game.context, resourcesOf(game), [this](float seconds) {
        if (loadingProgress) loadingProgress(seconds);
    });
    processHandler = handler.get();
    // Publishes the handler's Lua table as a game variable under the name the script chose.
    game.set(name, static_cast<const lua::LuaTable&>(*handler));
}

// Goes through the shared pointer, so it reaches the handler even if another Platform created it.
// Either part is skipped when absent.
int Platform::releaseInGame(lua::LuaState*) {
    if (game.theme) game.theme->resetThemeLayerTags();
    if (processHandler) processHandler->releaseInGame();
    return 0;
}

bool Platform::checkForFile(std::string path) {
    return dataFileExists(path);
}

// Moves the viewport without resizing it: with a width of 800 and x 20 it spans 20 to 820.
void Platform::setOffsetedViewport(float x, float y) {
    const int ix = lua::detail::numberToInt(x), iy = lua::detail::numberToInt(y);
    game.context->setViewport(
        gr::Rect(ix, iy, ix + game.context->getWidth(), iy + game.context->getHeight()));
}

// The name has to be checked before it reaches the loader, so keep this order.
void Platform::loadTableFromFile(std::string file, std::string field) {
    checkFileName(file);
    game.set(field, game.scriptFiles->loadSaveTable(file));
}

void Platform::activateDebugConsole(std::string text) {
    game.debugConsole->activate(text);
}

void Platform::deactivateDebugConsole() {
    game.debugConsole->deactivate();
}

// Compares the whole text without regard to case, so it must be the bare scheme: HTTPS matches
// https, but a full address does not. The fixed schemes are tried first, so the bundle is read
// only when some other scheme is asked for.
bool Platform::isAllowedScheme(const std::string& scheme) {
    const std::string lower = lang::toLower(scheme);
    if (lower == "http" || lower == "https" || lower == "mailto") return true;
    if (!ownSchemes) {
        // Created before the read, so a failed read leaves an empty list that is kept and not
        // tried again on each call.
        ownSchemes = std::make_unique<std::vector<std::string>>();
        try {
            for (const std::string& own : framework::BundleInfo::read(io::getBundleRoot()).urlSchemes)
                ownSchemes->push_back(lang::toLower(own));
        } catch (const lang::Exception&) {
            // A bundle without its description has no schemes of its own.
        }
    }
    if (std::find(ownSchemes->begin(), ownSchemes->end(), lower) != ownSchemes->end()) return true;
    KESTRA_LOG("", lang::log::WARNING, "Refused to open program scheme %s", scheme.c_str());
    return false;
}

bool Platform::openProgram(std::string scheme) {
    // The check comes first, so the launcher is never called with a refused scheme.
    return isAllowedScheme(scheme) && pf::Launcher().openProgram(scheme);
}

bool Platform::canOpenProgram(std::string scheme) {
    return isAllowedScheme(scheme) && pf::Launcher().canOpenProgram(scheme, "");
}

std::string Platform::getOSName() {
    return pf::DeviceInfo().getOSName();
}

std::string Platform::getOSVersion() {
    return pf::DeviceInfo().getOSVersion();
}

std::string Platform::getModel() {
    return pf::DeviceInfo().getModel();
}

std::string Platform::getManufacturer() {
    return pf::DeviceInfo().getManufacturer();
}

// Does nothing without video support or a player. The video has to be set before play starts it.
void Platform::playVideo(std::string path) {
    if (!pf::VideoPlayer::isSupported() || !game.videoPlayer) return;
    game.videoPlayer->setVideo(path, 0);
    game.videoPlayer->play();
    game.videoPlayer->show();
}

// The audio output is created on demand, because the limit is set on it directly and a script may
// call this before any sound has needed one.
void Platform::setChannelCountLimit(int track, int limit) {
    game::Resources& resources = resourcesOf(game);
    if (!resources.getAudioOutput()) resources.createAudioOutput();
    resources.getAudioOutput()->setTrackVoiceLimit(track, limit);
}

// The distance is only stored here. The flag limits the warning to one per Platform, so repeated
// calls do not fill the log.
void Platform::setMaxTranslation(float distance) {
    maxTranslation = distance;
    if (maxTranslationWarned) return;
    maxTranslationWarned = true;
    KESTRA_LOG("", lang::log::WARNING,
               "setMaxTranslation: the limit is fixed at 2 in this build of the physics engine");
}

void Platform::captureMouse(bool capture) {
    if (framework::OSInterface* os = game.app ? game.app->getOS() : nullptr) os->captureMouse(capture);
}

bool Platform::isMouseCaptured() {
    framework::OSInterface* os = game.app ? game.app->getOS() : nullptr;
    return os && os->isMouseCaptured();
}

void Platform::setResolution(float width, float height) {
    if (framework::OSInterface* os = game.app ? game.app->getOS() : nullptr)
        os->setResolution(lua::detail::numberToInt(width), lua::detail::numberToInt(height));
}

// False can mean that there is no system layer as well as that the system layer reported failure.
bool Platform::setMousePosition(int x, int y) {
    framework::OSInterface* os = game.app ? game.app->getOS() : nullptr;
    return os && os->setMousePosition(x, y);
}

float Platform::compareVersions(std::string a, std::string b) {
    return float(GameVersion::compare(GameVersion(a), GameVersion(b)));
}

void Platform::setUpdating(bool on) {
    game.updating = on;
}

// Objects hold direct sprite and image pointers, so these are looked up again by name once the
// resources have been replaced. Objects without a sprite or sheet name keep what they have, and a
// sheet that cannot be found leaves a null image. Particles are cleared, not looked up again.
void Platform::reloadIngameSprites() {
    game::Resources& resources = resourcesOf(game);
    for (auto& [name, object] : game.objects) {
        if (!object->spriteName.empty()) object->sprite = resources.getSprite(object->spriteName);
        if (!object->textureSheet.empty()) {
            const game::SpriteSheet* sheet = resources.getSpriteSheet(object->textureSheet);
            object->textureImage = sheet ? sheet->getImage() : nullptr;
        }
    }
    if (game.particles) game.particles->clearAll();
}

// Both versions are parsed first, even if there is no cloud manager to tell.
void Platform::handleVersionUpdate(std::string from, std::string to) {
    const GameVersion before(from), after(to);
    if (game.cloudManager) game.cloudManager->onGameVersionChanged(before, after);
}

} // namespace gamelua
