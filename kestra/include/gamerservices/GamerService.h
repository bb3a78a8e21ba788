#pragma once

#include "gamerservices/Link.h"
#include "lang/Object.h"
#include "lang/Optional.h"
#include "lang/event/Event.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gr {
class Context;
}

namespace gamerservices {

struct Leaderboard {
    std::string id;
    std::string title;
    std::vector<std::pair<std::string, std::string>> variants;
};

struct AchievementProgress {
    std::string id;
    bool completed = false;
    double percentComplete = 0;
};

struct AchievementDescription {
    std::string id;
    std::string title;
    std::string groupId;
    std::string achievedDescription;
    std::string unachievedDescription;
    bool hidden = false;
    bool replayable = false;
    int32_t maximumPoints = 0;
    // Not filled on this platform.
    int64_t reserved = 0;
    std::string extra;
};

// The game's front end to the platform's game service. The game names achievements and leaderboards
// by ids of its own, which "kestra/gamerservices/config.json" in the bundle maps to the platform's.
// Every request answers later, on the main thread, through its callback, unless every copy of its
// Link is gone by then. Main thread only.
class GamerService : public lang::Object {
public:
    enum AuthenticationStatus : int { NOT_SIGNED_IN = 0, SIGNED_IN = 1 };
    enum OverlayState : int { OVERLAY_CLOSED = 0, OVERLAY_OPENING = 1 };

    static const lang::event::Event<void(AuthenticationStatus)> EVENT_AUTHENTICATION_STATUS;
    static const lang::event::Event<void(OverlayState)> EVENT_OVERLAY_STATE;

    using PostCallback = std::function<void(const std::string& id, bool success)>;
    using LeaderboardsCallback = std::function<void(const std::vector<Leaderboard>&, bool success)>;
    using ProgressCallback = std::function<void(const std::vector<AchievementProgress>&, bool success)>;
    using DescriptionsCallback =
        std::function<void(const std::vector<AchievementDescription>&, bool success)>;

    // Only the key and the packed flag are used: to read the configuration, the first time in the
    // process. Configuration errors leave the constructor as exceptions.
    GamerService(gr::Context* context, const std::string& language, const std::string& configurationFolder,
                 const lang::Optional<std::vector<uint8_t>>& key, bool packed);
    ~GamerService() override;
    GamerService(const GamerService&) = delete;
    GamerService& operator=(const GamerService&) = delete;

    static bool isSupported();
    bool isSignedIn();
    // The sign-in starts with the service; this does nothing.
    bool signIn();
    std::pair<std::string, std::string> getLocalPlayer();
    void showLeaderboards();
    void showAchievements();
    void setShowsCompletionBanner(bool shows);

    // Unmapped or disabled ids throw std::range_error "id <id> not found".
    Link postAchievement(const PostCallback& callback, const std::string& id);
    Link postScore(const PostCallback& callback, const std::string& id, double score);
    Link retrieveLeaderboardList(const LeaderboardsCallback& callback);
    Link retrieveAchievementProgress(const ProgressCallback& callback);
    Link retrieveAchievementDescriptions(const DescriptionsCallback& callback);

    // The same requests whose Link stays in links while they are open; clearing links cancels them.
    void postAchievement(const PostCallback& callback, std::list<Link>& links, const std::string& id);
    void postScore(const PostCallback& callback, std::list<Link>& links, const std::string& id, double score);
    void retrieveLeaderboardList(const LeaderboardsCallback& callback, std::list<Link>& links);
    void retrieveAchievementProgress(const ProgressCallback& callback, std::list<Link>& links);
    void retrieveAchievementDescriptions(const DescriptionsCallback& callback, std::list<Link>& links);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace gamerservices
