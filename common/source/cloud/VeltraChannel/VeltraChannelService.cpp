/*
 * Connects the video channel library to the Lua scripts through the global table "VeltraChannel".
 * The constructor only asks for the channel; the next update builds it, and until then, or when
 * there is no cloud address, calls that need it do nothing. Scripts open the view with
 * openChannelView, and its load results come back through onLoadResult to functions the scripts
 * define in the table. An ads object linked too early is parked and registered by update once the
 * channel exists. The service also stores the channel's data as an encrypted file, with the same
 * key for reading and writing.
 */
#include "cloud/VeltraChannel/VeltraChannelService.h"

#include "gamelua/GameLua.h"
#include "glimmo/channel/ChannelDeepLinkHandler.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "gr/Context.h"
#include "io/AppDataFileSystem.h"
#include "io/AppDataOutputStream.h"
#include "io/InputStream.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaState.h"
#include "lua/StackGuard.h"
#include "pf/AppSettings.h"
#include "pf/DeviceInfo.h"
#include "util/AesCipher.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/push/PushNotifications.h"

#include <exception>

namespace cloud {

namespace {

// Shared by getChannelData and setChannelData, which must agree on it.
const char* const DATA_FILE = "Channel.json";
// More than any channel state: a bigger file is not one and reads as none.
constexpr uint64_t DATA_FILE_LIMIT = 16u << 20;
// What the channel reads as a group link.
const char* const GROUP_LINK_MARK = "//glimmotv/group/";
// Put before a link that is neither a group link nor readable as a video path.
const char* const VIDEO_LINK = "glimmotv/video/";

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The interface orientation as the channel numbers it.
int statusBarOrientationOf(gr::Context::OrientationType orientation) {
    switch (orientation) {
    case gr::Context::PORTRAIT_UPSIDE_DOWN:
        return 2;
    case gr::Context::LANDSCAPE_RIGHT:
        return 3;
    case gr::Context::LANDSCAPE_LEFT:
        return 4;
    // Upright portrait and any orientation not listed above.
    default:
        return 1;
    }
}

// What the channel tells of this application and its screen: the bundle's identifier and the screen in
// points as the game's context stands now. What the platform does not know is left as it was.
void putPlatformSettings(const gr::Context* screen) {
    glimmotv::PlatformSettings settings = glimmotv::getPlatformSettings();
    const std::string bundle = pf::AppSettings::getBundleIdentifier();
    if (!bundle.empty()) settings.bundleIdentifier = bundle;
    const int width = screen ? screen->getWidth() : 0, height = screen ? screen->getHeight() : 0;
    if (width > 0 && height > 0) {
        const float scale = pf::DeviceInfo::getScreenScale();
        // A scale of zero or less becomes 1, which keeps the divisions below valid. A 2048 by 1536
        // context at scale 2 gives 1024 by 768 points. Without a usable size the scale, size and
        // orientation keep their former values.
        settings.screenScale = scale > 0 ? scale : 1;
        settings.screenWidth = static_cast<float>(width) / settings.screenScale;
        settings.screenHeight = static_cast<float>(height) / settings.screenScale;
        settings.statusBarOrientation = statusBarOrientationOf(screen->getOrientation());
    }
    glimmotv::setPlatformSettings(settings);
}

} // namespace

VeltraChannelService::VeltraChannelService(std::shared_ptr<gamelua::CloudConfiguration> configuration,
                                           lua::LuaState* state, game::Resources*, const std::string&,
                                           std::vector<uint8_t> saveKey, const gr::Context* screen)
    : lua::LuaObject(state), configuration(std::move(configuration)), dataKey(std::move(saveKey)),
      screen(screen) {
    // Only sets the request flag, so the channel is not built before the script methods below are
    // registered.
    initialize();
    setMethod("openChannelView", this, &VeltraChannelService::openChannelView);
    setMethod("cancelChannelViewLoading", this, &VeltraChannelService::cancelChannelViewLoading);
    setMethod("updateNewContent", this, &VeltraChannelService::updateNewContent);
    setMethod("numOfNewContent", this, &VeltraChannelService::numOfNewContent);
    setMethod("onMenuInitialised", this, &VeltraChannelService::onMenuInitialised);
    setMethod("isAvailable", this, &VeltraChannelService::scriptIsAvailable);
    // This name and isinitialized share one method, so scripts get the same answer from both.
    setMethod("isChannelSupported", this, &VeltraChannelService::hasChannel);
    setMethod("isinitialized", this, &VeltraChannelService::hasChannel);
    setMethod("isChannelViewOpened", this, &VeltraChannelService::isChannelViewOpened);
    setMethod("checkCompletedThreads", this, &VeltraChannelService::checkCompletedThreads);
    state->getGlobals()->set("VeltraChannel", static_cast<const lua::LuaTable&>(*this));
    links.insert(lang::event::EventProcessor::getDefault()->doListen(
        gamelua::VeltraCloudManager::EVENT_REMOTE_NOTIFICATION_RECEIVED,
        [this](const std::string& id, const std::string& payload, bool active) {
            onRemoteNotificationReceived(id, payload, active);
        },
        true));
}

std::shared_ptr<VeltraChannelService>
VeltraChannelService::make(const gamelua::CloudServiceContext& context) {
    // The service needs the game's Lua state, so without a game there is none to make and the
    // caller gets null.
    if (!context.game) return nullptr;
    return std::make_shared<VeltraChannelService>(context.configuration, context.game->getLuaState(),
                                                  context.resources, context.audioFolder, context.saveKey,
                                                  context.game->context);
}

VeltraChannelService::~VeltraChannelService() {
    // The channel holds the completion that calls back into this service.
    channel.reset();
    links.clear();
}

void VeltraChannelService::initialize() {
    // The channel's facade lives on the main thread and its construction does not block: it is made at
    // the next update rather than on a thread of its own.
    if (!channel && !creationAsked) creationAsked = true;
}

void VeltraChannelService::update(float) {
    if (creationAsked && !channel) {
        // Cleared before the attempt, so a failed creation is not repeated at every update.
        // Another call of initialize asks for it again.
        creationAsked = false;
        createChannel();
    }
    // Reached in the same update that made the channel, so a parked ads object is linked without
    // further delay. It is handed over once and then forgotten.
    if (channel && adsToLink) {
        channel->registerAdLinkHandler(adsToLink);
        adsToLink = nullptr;
    }
}

void VeltraChannelService::createChannel() {
    // A missing configuration or session leads to an empty parameter list and so to the same early
    // return as an empty address.
    const auto session = configuration ? configuration->getIdentitySession() : nullptr;
    // Offline builds have no cloud address: the channel would only ask a server that is not there.
    const std::vector<std::string> parameters =
        session ? session->getAppParameters() : std::vector<std::string>();
    if (parameters.empty() || parameters.front().empty()) {
        KESTRA_LOG(TAG, lang::log::INFO, "No cloud address: the channel stays unavailable");
        return;
    }
    // The settings are put in place before the channel is constructed, with the screen as it
    // stands at that moment.
    putPlatformSettings(screen);
    try {
        channel = std::make_unique<nbx::Channel>(session, gamelua::VeltraCloudManager::CLIENT_ID, nullptr);
        // Set only when the construction succeeded; checkCompletedThreads uses it to tell the
        // scripts. After an exception the channel stays null and the service unavailable.
        channelReady = true;
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "The channel could not be made: %s", e.what());
    }
}

bool VeltraChannelService::isShowingView() {
    return channel && channel->isChannelViewOpened();
}

// Needs a ready configuration as well as the channel, so it can be false although the channel has
// been made.
bool VeltraChannelService::isAvailable() {
    return configuration && configuration->isReady() && channel;
}

void VeltraChannelService::linkAds(nbx::Ads* ads) {
    if (!ads) return;
    if (channel)
        channel->registerAdLinkHandler(ads);
    else
        adsToLink = ads;
}

void VeltraChannelService::openChannelViewWithLink(const std::string& link, int width, int height) {
    if (!channel) return;
    // Group links and links with a readable video path are opened unchanged. Anything else is
    // taken as a bare video name: "abc" becomes "glimmotv/video/abc".
    const bool read = link.find(GROUP_LINK_MARK) != std::string::npos ||
                      !glimmotv::ChannelDeepLinkHandler::parseVideoPath(link).first.empty();
    const std::string url = read ? link : std::string(VIDEO_LINK).append(link);
    channel->openDeepLink(url, width, height, "", "", "", false, "", "");
}

void VeltraChannelService::checkCompletedThreads() {
    // Reports the new channel to the scripts once. The flag survives while the function is
    // undefined, so a later call tries again.
    if (!channelReady) return;
    lua_State* L = getState()->getState();
    lua::StackGuard guard(L);
    push();
    lua_getfield(L, -1, "onServiceAvailabilityChanged");
    // Told at the first call after the scripts define it.
    if (!lua_isfunction(L, -1)) return;
    // Cleared before the call, so a script that calls checkCompletedThreads from its handler does
    // not get the report twice.
    channelReady = false;
    getState()->call(0, 0);
}

// The count must equal the number of values that push leaves on the stack, as that many are taken
// as arguments. When the function is undefined, push is not run and the report is only logged.
template <class Push> void VeltraChannelService::callback(const char* name, int count, Push push) {
    lua_State* L = getState()->getState();
    lua::StackGuard guard(L);
    // The parameter hides the inherited method of the same name, hence the explicit this.
    this->push();
    lua_getfield(L, -1, name);
    if (!lua_isfunction(L, -1)) {
        KESTRA_LOG(TAG, lang::log::WARNING, "VeltraChannel.%s is not defined: its report is dropped", name);
        return;
    }
    push(*getState());
    getState()->call(count, 0);
}

void VeltraChannelService::openChannelView(std::string locale, float, float, std::string payload,
                                           std::string source, std::string channelService) {
    // The two unnamed numbers are accepted from the scripts but not used.
    if (!channel) return;
    nbx::Channel::ViewParams params;
    params.locale = std::move(locale);
    // The second part of the parsed result goes along with the view, so the channel learns which
    // notification led to it.
    params.notificationInfo = nbx::PushNotifications::serviceInfoFromRemoteNotification(payload).second;
    params.entryPoint = std::move(source);
    params.groupId = std::move(channelService);
    // The channel holds the completion and goes before this service.
    channel->openChannelView(params,
                             [this](const nbx::Channel::LoadResult& result) { onLoadResult(result); });
}

void VeltraChannelService::onLoadResult(nbx::Channel::LoadResult result) {
    switch (result) {
    case nbx::Channel::Shown:
        onChannelShown();
        break;
    case nbx::Channel::Cancelled:
        KESTRA_LOG(TAG, lang::log::WARNING, "Channel loading was cancelled!");
        onChannelLoadingCancelled();
        break;
    // Only logged: the scripts get no report for a redirected load.
    case nbx::Channel::Redirected:
        KESTRA_LOG(TAG, lang::log::WARNING, "Channel load result was redirected!");
        break;
    case nbx::Channel::Failed:
        KESTRA_LOG(TAG, lang::log::WARNING, "Channel loading failed!");
        onChannelLoadingFailed();
        break;
    case nbx::Channel::Closed:
        onChannelClosed();
        break;
    }
}

void VeltraChannelService::cancelChannelViewLoading() {
    if (channel) channel->cancelChannelViewLoading();
}

void VeltraChannelService::onRemoteNotificationReceived(const std::string& serviceId,
                                                        const std::string& payload, bool gameActive) {
    // Passes on only this service's notifications, and only those that came while the game was
    // inactive and no channel view is open.
    if (serviceId != NAME || gameActive || isShowingView()) return;
    // Holding the payload by reference is enough, because callback runs the function before it
    // returns.
    callback("onRemoteNotificationReceived", 1,
             [&payload](lua::LuaState& s) { s.pushString(payload.data(), payload.data() + payload.size()); });
}

void VeltraChannelService::onChannelLoadingFailed() {
    callback("onChannelLoadingFailed", 0, [](lua::LuaState&) {});
}

void VeltraChannelService::onChannelShown() {
    callback("onChannelShown", 0, [](lua::LuaState&) {});
}

void VeltraChannelService::onChannelClosed() {
    callback("onChannelClosed", 0, [](lua::LuaState&) {});
}

void VeltraChannelService::onChannelLoadingCancelled() {
    callback("onChannelClosed", 0, [](lua::LuaState&) {});
}

void VeltraChannelService::onNewChannelContentUpdated(int count) {
    callback("onNewChannelContentUpdated", 1, [count](lua::LuaState& s) { s.pushInteger(count); });
}

// A missing file, a failed decryption and an exception all give an empty text, so the caller
// cannot tell them from stored empty data.
std::string VeltraChannelService::getChannelData() {
    try {
        const auto in = io::AppDataFileSystem::createInputStream(DATA_FILE);
        const std::vector<uint8_t> encrypted = io::InputStream::readAll(*in, DATA_FILE_LIMIT);
        std::vector<uint8_t> plain;
        // The key length and padding must match those in setChannelData, or stored files no longer
        // decrypt.
        util::AesCipher cipher(dataKey, util::AesCipher::KEY_LENGTH_FROM_KEY,
                               util::AesCipher::PAD_MODE_PKCS7);
        if (!cipher.decrypt(encrypted, plain)) return "";
        return std::string(plain.begin(), plain.end());
    } catch (const std::exception&) {
        return "";
    }
}

void VeltraChannelService::setChannelData(const std::string& text) {
    try {
        std::vector<uint8_t> encrypted;
        util::AesCipher cipher(dataKey, util::AesCipher::KEY_LENGTH_FROM_KEY,
                               util::AesCipher::PAD_MODE_PKCS7);
        // Encrypted before the file is opened, so a cipher that throws leaves the stored file
        // untouched. The padding makes even an empty text one block of 16 bytes.
        cipher.encrypt(bytesOf(text), encrypted);
        io::AppDataOutputStream out(DATA_FILE);
        out.write(encrypted.data(), encrypted.size());
        // Closed inside the try, so an exception from closing is logged like one from writing.
        out.close();
    } catch (const std::exception&) {
        KESTRA_LOG("VeltraChannel", lang::log::ERROR, "Error when writing ChannelData.");
    }
}

} // namespace cloud
