/*
 * Gives the Lua scripts a global table "Analytics" for logging events and keeps the analytics
 * session running while the game is active. Script events go through logEvent, which turns the Lua
 * arguments into text pairs, to lang::analytics. The session manager is started by the
 * constructor, follows activate, and takes over a new identity whenever the cloud manager
 * announces one. A remote notification that arrives while the game is inactive is parsed and
 * passed to the game's event manager as an opened push.
 */
#include "cloud/VeltraAnalytics/AnalyticsService.h"

#include "gamelua/AnalyticsServiceListener.h"
#include "gamelua/GameLua.h"
#include "lang/Analytics.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaState.h"
#include "util/JSON.h"
#include "veltra/analytics/SessionManager.h"
#include "veltra/core/IdentitySessionBase.h"

#include <map>

namespace cloud {

namespace {

using Parameters = std::map<std::string, std::string>;

// The string-to-string pairs of the table at the index; other pairs are left out.
Parameters stringPairs(lua_State* L, int index) {
    // The index must count from the bottom of the stack, as the key pushed next would shift one
    // counted from the top.
    Parameters parameters;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // lua_type, not lua_isstring: a number key or value is not a text here, and converting a key
        // in place would break the walk.
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
            size_t keyLength = 0, valueLength = 0;
            const char* key = lua_tolstring(L, -2, &keyLength);
            const char* value = lua_tolstring(L, -1, &valueLength);
            parameters[std::string(key, keyLength)] = std::string(value, valueLength);
        }
        // Only the value is popped; lua_next needs the key left on the stack to find the next
        // pair.
        lua_pop(L, 1);
    }
    return parameters;
}

std::string text(lua::LuaState& state, int index) {
    const char* begin = state.toString(index);
    // The length comes from Lua, so a zero byte inside the text does not cut it short.
    return std::string(begin, lua_objlen(state.getState(), index));
}

} // namespace

AnalyticsService::AnalyticsService(gamelua::VeltraCloudManager*, gamelua::GameLua* game,
                                   const nbx::analytics::DispatcherTiming& timing)
    : lua::LuaObject(game->getLuaState()), game(game) {
    // The session manager must exist before the listeners below are added, since the identity
    // listener uses it. It is started last, when the listeners and the script table are in place.
    sessionManager = std::make_unique<nbx::analytics::SessionManager>(
        gamelua::VeltraCloudManager::getCloudConfiguration()->getIdentitySession(), timing);
    auto* events = lang::event::EventProcessor::getDefault();
    links.insert(events->doListen(
        gamelua::VeltraCloudManager::EVENT_REMOTE_NOTIFICATION_RECEIVED,
        [this](const std::string& id, const std::string& payload, bool active) {
            onRemoteNotificationReceived(id, payload, active);
        },
        true));
    links.insert(events->doListen(
        gamelua::VeltraCloudManager::EVENT_IDENTITY_SESSION_CHANGED,
        [this](std::shared_ptr<nbx::IdentitySessionBase> session) {
            sessionManager->setIdentity(std::move(session));
        },
        true));
    setMethod("logEvent", this, &AnalyticsService::logEvent);
    game->getLuaState()->getGlobals()->set("Analytics", static_cast<const lua::LuaTable&>(*this));
    gamelua::AnalyticsServiceListener::instance().start();
    sessionManager->start();
}

AnalyticsService::~AnalyticsService() {
    // The listeners go first, so that no identity change reaches the session manager while it is
    // stopped and destroyed.
    links.clear();
    sessionManager->stop();
}

void AnalyticsService::activate(bool active) {
    if (active) {
        gamelua::AnalyticsServiceListener::instance().start();
        sessionManager->start();
    } else {
        // The listener keeps forwarding to the analytics-service client.
        sessionManager->stop();
        gamelua::AnalyticsServiceListener::instance();
    }
}

int AnalyticsService::logEvent(lua::LuaState* state) {
    lua_State* L = state->getState();
    // Read before anything is pushed, so it is the number of script arguments.
    const int count = lua_gettop(L);
    const std::string name = text(*state, 1);
    Parameters parameters;
    // The form is chosen by count and type. A name with one text gives that text as a key with an
    // empty value; a name with a table gives its text pairs; a name with two more arguments gives
    // one key and value. In the other cases, such as the name alone, the event is logged without
    // parameters.
    if (count == 2 && lua_type(L, 2) == LUA_TSTRING) {
        parameters[text(*state, 2)] = "";
    } else if (count == 2 && lua_type(L, 2) == LUA_TTABLE) {
        parameters = stringPairs(L, 2);
    } else if (count == 3) {
        const std::string key = text(*state, 2);
        parameters[key] = text(*state, 3);
    }
    lang::analytics::logEvent(name, parameters);
    return 0;
}

// A payload without a service object, or whose service lacks id or content, gives no report. With
// id "a" and content "b" the type is "a_b".
std::optional<AnalyticsService::PushReport> AnalyticsService::readPushReport(const std::string& payload) {
    const util::JSON root = util::JSON::parse(payload);
    const auto service = root.find("service");
    if (!service) return std::nullopt;
    service->expectType(util::JSON::Object);
    const auto id = service->find("id");
    const auto content = service->find("content");
    if (!id || !content) return std::nullopt;
    PushReport report{std::string(id->getString()).append("_").append(content->getString()), ""};
    // The first holder that is an object decides, as the loop ends there even without an alert;
    // "gcm" is looked at only when "aps" is absent or not an object. Without an alert the text
    // stays empty.
    for (const char* holder : {"aps", "gcm"}) {
        const auto object = root.find(holder);
        if (!object || object->getType() != util::JSON::Object) continue;
        if (const auto alert = object->find("alert")) report.textString = alert->getString();
        break;
    }
    return report;
}

void AnalyticsService::onRemoteNotificationReceived(const std::string&, const std::string& payload,
                                                    bool gameActive) {
    // Only a notification that came while the game was inactive opened it.
    if (gameActive) return;
    std::optional<PushReport> report;
    try {
        report = readPushReport(payload);
    } catch (const lang::Exception&) {
        KESTRA_LOG("", lang::log::WARNING,
                   "Can't parse the JSON payload of a remote notification for analytics");
        return;
    }
    // A payload that parses but carries no service data is dropped without a log line, unlike one
    // that cannot be parsed.
    if (!report) return;
    lua::LuaTable parameters(game->getLuaState());
    parameters.set("type", report->type);
    parameters.set("textString", report->textString);
    game->notifyEventManager(PUSH_OPENED_EVENT, parameters);
}

} // namespace cloud
