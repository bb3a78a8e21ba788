#pragma once

#include "gamerservices/GamerService.h"
#include "impl/AnyFunction.h"
#include "pf/GameCenter.h"
#include "util/JSON.h"

#include <list>
#include <map>
#include <memory>
#include <string>

namespace gamerservices {

// Game ids and platform ids of one kind, each way in its own map.
struct IdTable {
    std::map<std::string, std::string> toPlatform;
    std::map<std::string, std::string> toGame;

    // Fills the table from section of the configuration; kind names it in the duplicate messages.
    void fill(const util::JSON& configuration, const char* section, const char* kind);
};

// The work behind GamerService: the id tables, the open requests and the platform service whose
// answers come back on the main thread through queue 0.
class GamerService::Impl final : public pf::GameCenterListener {
public:
    Impl(const lang::Optional<std::vector<uint8_t>>& key, bool packed);
    ~Impl();

    pf::GameCenter& gameCenter() { return m_gameCenter; }

    Link postAchievement(const PostCallback& callback, const std::string& id);
    Link postScore(const PostCallback& callback, const std::string& id, double score);
    Link retrieveLeaderboardList(const LeaderboardsCallback& callback);
    Link retrieveAchievementProgress(const ProgressCallback& callback);
    Link retrieveAchievementDescriptions(const DescriptionsCallback& callback);

    void onAuthenticationChanged(bool signedIn) override;
    void onViewOpened() override;
    void onViewClosed() override;
    void onAchievementDescriptionsReceived(bool, const AchievementDescriptions&) override {}
    void onAchievementDescriptionsReceived(bool success, const AchievementDescriptions& list,
                                           void* context) override;
    void onAchievementProgressReceived(bool, const AchievementProgressList&) override {}
    void onAchievementProgressReceived(bool success, const AchievementProgressList& list,
                                       void* context) override;
    void onLeaderboardsReceived(bool, const Leaderboards&) override {}
    void onLeaderboardsReceived(bool success, const Leaderboards& list, void* context) override;
    void onPairsReceived(bool, const Pairs&) override {}
    void onPairsReceived(bool success, const Pairs& list, void* context) override;
    void onOtherPairsReceived(bool, const Pairs&) override {}
    void onOtherPairsReceived(bool success, const Pairs& list, void* context) override;
    void onAchievementReported(const std::string&, bool) override {}
    void onAchievementReported(const std::string& identifier, bool success, void* context) override;
    void onScoreReported(const std::string&, bool) override {}
    void onScoreReported(const std::string& identifier, bool success, void* context) override;

    size_t openRequestCount() const { return m_requests.size(); }

private:
    struct Request {
        std::shared_ptr<Link::Token> token;
        impl::AnyFunction callback;
    };

    template <class Sig>
    Link open(const std::function<Sig>& callback, const std::function<void(void*)>& send);
    // Takes the request of context out of the table and, when it is still wanted, calls its
    // callback with (result, success).
    template <class Sig, class Result> void answer(void* context, const Result& result, bool success);

    pf::GameCenter m_gameCenter;
    std::list<Request> m_requests;
    IdTable m_achievements;
    IdTable m_leaderboards;
};

} // namespace gamerservices
