/*
 * Offers the ad library to the Lua scripts as the global table "VeltraAds" and sends the library's
 * reports back to functions the scripts define in that table. Script calls go through the
 * registered methods to the ads object, which exists only after initialize; until then most of
 * them do nothing. Session start and targeting parameters that arrive earlier are remembered and
 * handed over by initialize. Reports take the opposite path, from the library's callbacks through
 * the on... methods to callback, which looks up the Lua function by name. The main shared state is
 * the ads object, the custom parameters and the cooldown times.
 */
#include "cloud/VeltraAds/VeltraAdsService.h"

#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gamelua/GameLua.h"
#include "gr/Context.h"
#include "gr/Image.h"
#include "io/ByteArrayInputStream.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"
#include "lua/StackGuard.h"
#include "pf/AppSettings.h"
#include "pf/DeviceInfo.h"
#include "veltra/ads/Ads.h"
#include "veltra/ads/Clock.h"
#include "veltra/ads/ConversionTracker.h"
#include "veltra/ads/linux/DeviceSettings.h"

#include <algorithm>
#include <cmath>

namespace cloud {

namespace {

const char* const TAG = "VeltraAds";
// Ten minutes away make a new ad session.
constexpr int64_t SESSION_RESTART_MS = 600000;
// The link action that opens the video channel.
const char* const CHANNEL_ACTION = "OpenGlimmo";

void pushArgument(lua::LuaState& state, const std::string& text) {
    state.pushString(text.data(), text.data() + text.size());
}
void pushArgument(lua::LuaState& state, int value) {
    state.pushInteger(value);
}

// The clock plus a duration the scripts gave as a float, kept inside the 64-bit range.
int64_t clockPlus(int64_t now, float milliseconds) {
    // NaN would pass through the clamp and cannot be converted, so it counts as no delay. The
    // clamp comes before the cast because converting a double outside the 64-bit range is
    // undefined; 9.0e18 lies just under the limit of about 9.22e18. With the clock at 1000, a
    // duration of 2500 gives 3500, and an infinite one gives 9.0e18.
    if (std::isnan(milliseconds)) return now;
    const double end = std::clamp(double(now) + double(milliseconds), -9.0e18, 9.0e18);
    return int64_t(end);
}

// What the ad requests tell of this application and its screen: the bundle's identifier, the screen as
// held upright, its scale and whether the game runs in landscape. What the platform does not know is
// left as it was.
void putDeviceSettings(const gr::Context* context) {
    nbx::ads::linux::DeviceSettings settings = nbx::ads::linux::getDeviceSettings();
    const std::string bundle = pf::AppSettings::getBundleIdentifier();
    if (!bundle.empty()) settings.bundleIdentifier = bundle;
    settings.screenScale = pf::DeviceInfo::getScreenScale();
    const int width = context ? context->getWidth() : 0, height = context ? context->getHeight() : 0;
    if (width > 0 && height > 0) {
        const gr::Context::OrientationType orientation = context->getOrientation();
        settings.landscape =
            orientation == gr::Context::LANDSCAPE_LEFT || orientation == gr::Context::LANDSCAPE_RIGHT;
        // The shorter side is the width whatever the present orientation: a 1920 by 1080 context
        // gives 1080 by 1920, with the rotation told only by the landscape flag.
        settings.screenWidthInPortrait = std::min(width, height);
        settings.screenHeightInPortrait = std::max(width, height);
    }
    nbx::ads::linux::setDeviceSettings(settings);
}

} // namespace

// Placements that addPlacementNative adds without an image renderer. The match is on the whole
// name, so a new reward placement must be listed here.
const std::vector<std::string> VeltraAdsService::REWARD_PLACEMENTS = {
    "RewardVideo", "RewardVideo.QuestVideo", "RewardVideo.TripleRewardVideo", "RewardVideo.AimGlassVideo"};

VeltraAdsService::VeltraAdsService(gamelua::VeltraCloudManager*, gamelua::GameLua* game)
    : lua::LuaObject(game->getLuaState()),
      game(game),
      context(game->context),
      resources(gamelua::GameLua::gameResources()) {
    setMethod("addPlacement", this, &VeltraAdsService::addPlacement);
    setMethod("addPlacementWithGeometry", this, &VeltraAdsService::addPlacementWithGeometry);
    setMethod("addPlacementNative", this, &VeltraAdsService::addPlacementNative);
    setMethod("show", this, &VeltraAdsService::show);
    setMethod("setCooldown", this, &VeltraAdsService::setCooldown);
    setMethod("refresh", this, &VeltraAdsService::refresh);
    setMethod("hide", this, &VeltraAdsService::hide);
    setMethod("click", this, &VeltraAdsService::click);
    setMethod("wasSuccessfullyShown", this, &VeltraAdsService::wasSuccessfullyShown);
    setMethod("trackConversion", this, &VeltraAdsService::trackConversion);
    setMethod("startSession", this, &VeltraAdsService::startSession);
    setMethod("isAdManagerReady", this, &VeltraAdsService::isAdManagerReady);
    game->getLuaState()->getGlobals()->set("VeltraAds", static_cast<const lua::LuaTable&>(*this));
    // Age and gender may change before initialize; applyCustomParameters then only stores them for
    // the ads object to come.
    targetingLink = lang::event::EventProcessor::getDefault()->doListen(
        gamelua::VeltraCloudManager::EVENT_AGE_GENDER_CHANGED,
        [this](const std::string& age, const std::string& gender) { onAgeGenderChanged(age, gender); }, true);
}

// The ads object goes first, as its callbacks capture this service and use its other members.
VeltraAdsService::~VeltraAdsService() {
    ads.reset();
    targetingLink = nullptr;
}

// A configuration that cannot be fetched counts as not ready, so callers get an answer instead of
// the exception.
bool VeltraAdsService::isAvailable() {
    try {
        return gamelua::VeltraCloudManager::getCloudConfiguration()->isReady();
    } catch (const lang::Exception&) {
        return false;
    }
}

// Builds the ads object once; a repeated call returns at once. The device settings are put in
// place before it is made. Parameters and a session start that came earlier are passed on next,
// and the scripts are told last, so a script may add placements from within serviceAvailable.
void VeltraAdsService::initialize() {
    if (ads) return;
    putDeviceSettings(context);
    ads = std::make_unique<nbx::Ads>(gamelua::VeltraCloudManager::getCloudConfiguration()->getIdentitySession());
    ads->setRewardResultCallback([this](const std::string& placement, nbx::Ads::RewardResult result,
                                        const std::string&) { onRewardResult(placement, result); });
    ads->setSizeChangedCallback(
        [this](const std::string& placement, int width, int height) { onAdSizeChanged(placement, width, height); });
    ads->setStateChangedCallback(
        [this](const std::string& placement, nbx::Ads::State state) { onAdStateChanged(placement, state); });
    ads->addUrlHandler([this](const std::string&, const std::string& action) { return handleLink(action); });
    applyCustomParameters(customParameters);
    if (sessionStarted) ads->startSession();
    callback("serviceAvailable", false);
}

void VeltraAdsService::activate(bool active) {
    if (!sessionStarted || !ads) return;
    const int64_t now = nbx::ads::monotonicMillis();
    // Leaving only notes the time; coming back compares against it. Away from 50000 to 650000 is
    // exactly 600000 ms and starts a new session, one millisecond less does not. A time of zero
    // means no leave was noted.
    if (!active)
        lastDeactivationMs = now;
    else if (lastDeactivationMs > 0 && now - lastDeactivationMs >= SESSION_RESTART_MS)
        ads->startSession();
}

void VeltraAdsService::onAdStateChanged(const std::string& placement, int state) {
    static const char* const names[] = {"hidden", "shown", "expanded", "ready", "failed"};
    // The library's state serves as the index, so the names must keep the order of its values: 3
    // reports "ready". A state outside 0 to 4 is reported as an empty text rather than read past
    // the table.
    const std::string name = state >= 0 && state < 5 ? names[state] : "";
    callback("adStateChanged", false, placement, name);
}

void VeltraAdsService::onAdSizeChanged(const std::string& placement, int width, int height) {
    callback("adSizeChanged", false, placement, width, height);
}

void VeltraAdsService::onRewardResult(const std::string& placement, int result) {
    // The cases are the numeric values of the library's reward result, which arrives here as an
    // int. Results 0 and 3 both reach the scripts as "failure" and 1 as "success", while 2 is not
    // reported. Any other value hides the placement without telling the scripts.
    switch (result) {
    case 0:
    case 3: callback("onRewardResult", true, placement, std::string("failure")); break;
    case 1: callback("onRewardResult", true, placement, std::string("success")); break;
    case 2: break;
    default:
        if (ads) ads->hide(placement);
        break;
    }
}

void VeltraAdsService::onShow(const std::string& placement) {
    callback("onShow", false, placement);
}

void VeltraAdsService::onHide(const std::string& placement) {
    callback("onHide", false, placement);
}

void VeltraAdsService::addPlacement(std::string placement) {
    if (ads) ads->addPlacement(placement);
}

void VeltraAdsService::addPlacementWithGeometry(std::string placement, float x, float y, float width, float height) {
    if (ads) ads->addPlacement(placement, x, y, width, height);
}

void VeltraAdsService::addPlacementNative(std::string placement) {
    if (!ads) return;
    if (std::find(REWARD_PLACEMENTS.begin(), REWARD_PLACEMENTS.end(), placement) != REWARD_PLACEMENTS.end()) {
        ads->addPlacement(placement);
        return;
    }
    // For other placements the library hands the ad's bytes to renderNativeAd, and the returned
    // flag tells it whether they became a sprite.
    ads->addPlacement(placement, [this](const std::string& name, const std::string& type,
                                        const std::vector<uint8_t>& content) {
        return renderNativeAd(name, type, content);
    });
}

bool VeltraAdsService::show(std::string placement) {
    if (!ads) return false;
    const auto found = cooldownUntil.find(placement);
    const int64_t until = found == cooldownUntil.end() ? 0 : found->second;
    // The end time itself still blocks: a cooldown of 5000 set at 10000 refuses at 15000 and lets
    // through at 15001. Zero stands for a placement without a cooldown.
    if (until != 0 && until >= nbx::ads::monotonicMillis()) return false;
    return ads->show(placement);
}

void VeltraAdsService::setCooldown(std::string placement, float milliseconds) {
    cooldownUntil[placement] = clockPlus(nbx::ads::monotonicMillis(), milliseconds);
}

void VeltraAdsService::refresh(std::string) {}

void VeltraAdsService::hide(std::string placement) {
    if (ads) ads->hide(placement);
}

void VeltraAdsService::click(std::string placement) {
    if (ads) ads->handleClick(placement);
}

void VeltraAdsService::wasSuccessfullyShown(std::string placement) {
    if (ads) ads->trackEvent(placement, nbx::Ads::IMPRESSION, "");
}

void VeltraAdsService::trackConversion() {
    // Needs the "ads" cloud service but not the ads object, so it also works before initialize.
    if (!gamelua::VeltraCloudManager::isServiceAvailable("ads")) return;
    nbx::ads::ConversionTracker::track(gamelua::VeltraCloudManager::getCloudConfiguration()->getIdentitySession());
}

void VeltraAdsService::startSession() {
    // Only the first call counts. Without an ads object just the flag is kept, and initialize
    // starts the session; later restarts come from activate.
    if (sessionStarted) return;
    sessionStarted = true;
    if (ads) ads->startSession();
}

bool VeltraAdsService::isAdManagerReady() {
    return ads != nullptr;
}

// Replaces the whole parameter set, then adds the customer and the version again, so a key absent
// from the new set is dropped. initialize passes the member itself, which needs no copy. Without
// an ads object the result stays stored until initialize.
void VeltraAdsService::applyCustomParameters(const Parameters& parameters) {
    if (&parameters != &customParameters) customParameters = parameters;
    lua_State* L = game->getLuaState()->getState();
    {
        lua::StackGuard guard(L);
        game->push();
        lua_getfield(L, -1, "customerString");
        const int type = lua_type(L, -1);
        // For other types lua_tolstring gives null, from which no string can be built. A number is
        // turned into text on the stack only; the game's own field keeps its type.
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            customParameters["customer"] = std::string(text, length);
        }
    }
    customParameters["version"] = VERSION;
    if (ads) ads->setCustomParameters(customParameters);
}

void VeltraAdsService::onAgeGenderChanged(const std::string& age, const std::string& gender) {
    Parameters targeting;
    // An empty value leaves its key out, which also removes an earlier one: age "30" with an empty
    // gender leaves age, customer and version.
    if (!age.empty()) targeting["age"] = age;
    if (!gender.empty()) targeting["gender"] = gender;
    applyCustomParameters(targeting);
}

// Returns true once the script function was found and called, even if it raised an error. Another
// action, an absent channel service or an undefined function gives false.
bool VeltraAdsService::handleLink(const std::string& action) {
    if (action != CHANNEL_ACTION) return false;
    if (!gamelua::VeltraCloudManager::isServiceAvailable("Channel")) return false;
    lua::StackGuard guard(getState()->getState());
    if (!pushCallback("adOpenGlimmo", false)) return false;
    try {
        getState()->call(0, 0);
    } catch (const lua::LuaException& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "VeltraAds.adOpenGlimmo: %s", e.what());
    }
    return true;
}

bool VeltraAdsService::renderNativeAd(const std::string& placement, const std::string& type,
                                      const std::vector<uint8_t>& content) {
    // The name gets the extension of the content type: "Banner" with image/png becomes
    // "Banner.png". Other types are refused before any decoding.
    std::string imageName = placement;
    if (type == "image/png")
        imageName.append(".png");
    else if (type == "image/jpeg" || type == "image/jpg")
        imageName.append(".jpg");
    else
        return false;
    const std::string sheetName = std::string("AD_").append(placement);
    try {
        lang::Ptr<io::ByteArrayInputStream> stream = new io::ByteArrayInputStream(content);
        lang::Ptr<gr::Image> image = context->loadImage(stream.ptr(), imageName);
        lang::Ptr<game::SpriteSheet> sheet = new game::SpriteSheet(image.ptr());
        const int width = image->getWidth(), height = image->getHeight();
        // One sprite covers the full image, and the sheet and sprite share a name, "AD_Banner" for
        // "Banner". The halves are whole numbers: a width of 101 gives 50.
        sheet->createSprite(sheetName, 0, 0, width, height, width / 2, height / 2, 0);
        resources->addSpriteSheet(sheetName, sheet.ptr());
    } catch (const std::exception&) {
        KESTRA_LOG("", lang::log::ERROR, "Unable to create Image!!!");
        return false;
    }
    // Told only after the sheet is in the resources, so the script can use the sprite at once.
    callback("onRenderableAdReady", false, placement);
    return true;
}

// On true the function alone is left on top of the stack, ready for its arguments; on false the
// stack is as it was before. The removal of the service table in between is what lets the caller
// push arguments directly.
bool VeltraAdsService::pushCallback(const char* name, bool warnWhenMissing) {
    lua_State* L = getState()->getState();
    push();
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
    if (lua_isfunction(L, -1)) return true;
    lua_pop(L, 1);
    if (warnWhenMissing) KESTRA_LOG(TAG, lang::log::WARNING, "VeltraAds.%s is not defined: its report is dropped", name);
    return false;
}

template <class... A> void VeltraAdsService::callback(const char* name, bool warnWhenMissing, const A&... args) {
    lua::LuaState& state = *getState();
    // Restores the stack on every way out, including a script error. The arguments are then pushed
    // left to right, which is the order the script receives them in, and their number is passed to
    // the call.
    lua::StackGuard guard(state.getState());
    if (!pushCallback(name, warnWhenMissing)) return;
    (pushArgument(state, args), ...);
    // The ad manager's own handling goes on whatever the script did.
    try {
        state.call(int(sizeof...(A)), 0);
    } catch (const lua::LuaException& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "VeltraAds.%s: %s", name, e.what());
    }
}

} // namespace cloud
