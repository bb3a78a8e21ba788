#pragma once

#include "gamelua/VeltraCloudManager.h"
#include "lua/LuaObject.h"
#include "veltra/analytics/EventDispatcher.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace nbx::analytics {
class SessionManager;
}
namespace util {
class JSON;
}

namespace cloud {

// The "analytics" service, also the scripts' global Analytics: the cloud analytics session, started
// while the game is active, the scripts' logEvent, and the report of a game opened through a push
// notification. Main thread only.
class AnalyticsService : public gamelua::IVeltraCloudService, public lua::LuaObject {
public:
    static constexpr const char* PUSH_OPENED_EVENT = "EID_ANALYTICS_PUSH_NOTIFICATION_WORKED";

    // Starts analytics at once, under the identity of the current cloud configuration.
    AnalyticsService(gamelua::VeltraCloudManager* manager, gamelua::GameLua* game,
                     const nbx::analytics::DispatcherTiming& timing = {});
    // The session manager goes with the service: stopped, what it queued is stored for the next one.
    ~AnalyticsService() override;
    AnalyticsService(const AnalyticsService&) = delete;
    AnalyticsService& operator=(const AnalyticsService&) = delete;

    void initialize() override {}
    void activate(bool active) override;
    std::string getName() override { return "analytics"; }

    // Reports to the scripts a notification that opened the game: one that came while it was inactive.
    void onRemoteNotificationReceived(const std::string& serviceId, const std::string& payload,
                                      bool gameActive);

    nbx::analytics::SessionManager& getSessionManager() { return *sessionManager; }

    // What the scripts hear of a notification that opened the game.
    struct PushReport {
        // The service's id and content joined by "_".
        std::string type;
        std::string textString;
    };
    // Nothing when the payload's "service" lacks "id" or "content". The text is "alert" of the first
    // of "aps" and "gcm" that is an object, "" when that one has none. Throws util::JSON's exceptions
    // for a payload that is not JSON and for members of the wrong type.
    static std::optional<PushReport> readPushReport(const std::string& payload);

private:
    int logEvent(lua::LuaState* state);

    std::unique_ptr<nbx::analytics::SessionManager> sessionManager;
    gamelua::GameLua* game;
    std::set<lang::Ptr<lang::event::Link>> links;
};

} // namespace cloud
