/*
 * Carries requests from the game to the platform's Game Center service and brings the answers back
 * under the game's own ids. The constructor fills two id tables from the configuration. A post or
 * retrieve call stores its callback in m_requests, then starts the platform call with the address
 * of the request's token as context. When the platform answers, a listener method translates the
 * ids and passes that context to answer, which finds the request, removes it and calls the
 * callback. Sign-in and overlay changes belong to no request and are posted as events instead.
 */
#include "gamerservices/Configuration.h"
#include "impl/GamerServiceImpl.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"

#include <algorithm>
#include <stdexcept>

namespace gamerservices {

namespace {

const char* const TAG = "GamerService.GameCenter";

// Throws for an id the table lacks, which includes entries disabled in the configuration. The
// returned reference lives as long as the map entry.
const std::string& lookup(const std::map<std::string, std::string>& map, const std::string& key) {
    auto found = map.find(key);
    if (found == map.end()) throw std::range_error("id " + key + " not found");
    return found->second;
}

// The entries of list whose platform id the table maps, under the game's ids, in list order.
template <class Out, class In, class Make>
std::vector<Out> translated(const std::vector<In>& list, const IdTable& table, Make make) {
    std::vector<Out> out;
    for (const In& entry : list) {
        auto found = table.toGame.find(entry.identifier);
        // An unmapped entry is skipped without a message, so the result can be shorter than list:
        // with only p1 mapped, to g1, the platform list p2, p1 gives just g1.
        if (found != table.toGame.end()) out.push_back(make(found->second, entry));
    }
    return out;
}

template <class E, class V> void postEvent(const E& event, V value) {
    lang::event::EventProcessor* events = lang::event::EventProcessor::getDefault();
    events->enqueue(0, 0.f, event, value);
}

} // namespace

// Each member of section is one game id with an object holding platformid and, optionally, a
// boolean disabled. Checks run as the loop goes, so a bad member leaves the earlier ones in the
// table; the constructor then abandons the whole service.
void IdTable::fill(const util::JSON& configuration, const char* section, const char* kind) {
    const util::JSON& entries = configuration.at(section);
    entries.expectType(util::JSON::Object);
    for (const auto& member : entries.getObject()) {
        const std::string& gameId = member.key;
        const util::JSON& entry = member.value;
        entry.expectType(util::JSON::Object);
        if (auto disabled = entry.find("disabled")) {
            disabled->expectType(util::JSON::Bool);
            // A disabled entry is left before platformid is looked at, so it may be missing there.
            if (disabled->getBool()) continue;
        }
        const util::JSON& platform = entry.at("platformid");
        platform.expectType(util::JSON::String);
        const std::string& platformId = platform.getString();
        if (toPlatform.count(gameId))
            KESTRA_LOG(TAG, lang::log::ERROR, "Duplicate %s id: %s", kind, gameId.c_str());
        toPlatform[gameId] = platformId;
        // Duplicates are logged, not refused, and the later entry wins. If game ids a and then b
        // both name platform id p, both can still be posted, but answers for p come back as b.
        if (toGame.count(platformId))
            KESTRA_LOG(TAG, lang::log::ERROR, "Duplicate %s platform id: %s", kind, platformId.c_str());
        toGame[platformId] = gameId;
    }
}

GamerService::Impl::Impl(const lang::Optional<std::vector<uint8_t>>& key, bool packed) : m_gameCenter(this) {
    const util::JSON& configuration = Configuration::get(key, packed);
    try {
        configuration.expectType(util::JSON::Object);
        m_achievements.fill(configuration, "achievements", "achievement");
        m_leaderboards.fill(configuration, "leaderboards", "leaderboard");
    } catch (...) {
        // The format is part of the load: a value that fails it is not kept for the next service.
        Configuration::forget();
        throw;
    }
}

// Open requests are dropped uncalled; the platform service, destroyed last, lets no late answer in.
GamerService::Impl::~Impl() = default;

// Calls send before returning, which is why the callers' lambdas may capture their local
// platformId by reference.
template <class Sig>
Link GamerService::Impl::open(const std::function<Sig>& callback, const std::function<void(void*)>& send) {
    Link link;
    // The request goes into the table before send, so an answer that arrives during send already
    // finds it.
    m_requests.push_back({link.getToken(), impl::AnyFunction(callback)});
    send(link.getToken().get());
    return link;
}

// Sig cannot be deduced and must be exactly the signature open stored, or AnyFunction::get throws;
// the listener methods below therefore spell it out.
template <class Sig, class Result>
void GamerService::Impl::answer(void* context, const Result& result, bool success) {
    // context is only compared with token addresses, never dereferenced, so an answer for a
    // request that is already gone is ignored.
    auto found = std::find_if(m_requests.begin(), m_requests.end(),
                              [context](const Request& r) { return r.token.get() == context; });
    if (found == m_requests.end()) return;
    // Out of the table before the call: the callback may make requests or end the service.
    Request request = std::move(*found);
    m_requests.erase(found);
    if (request.token->count == 0) return;
    const std::function<Sig> callback = request.callback.get<Sig>();
    // An empty callback is allowed and simply ends the request.
    if (callback) callback(result, success);
}

Link GamerService::Impl::postAchievement(const PostCallback& callback, const std::string& id) {
    // An unknown id throws here, before open, so no request is left behind and nothing is sent.
    const std::string platformId = lookup(m_achievements.toPlatform, id);
    return open(callback, [this, &platformId](void* context) {
        m_gameCenter.reportAchievement(platformId, context, 100.0f);
    });
}

Link GamerService::Impl::postScore(const PostCallback& callback, const std::string& id, double score) {
    const std::string platformId = lookup(m_leaderboards.toPlatform, id);
    return open(callback, [this, &platformId, score](void* context) {
        m_gameCenter.reportScore(platformId, context, score);
    });
}

Link GamerService::Impl::retrieveLeaderboardList(const LeaderboardsCallback& callback) {
    return open(callback, [this](void* context) { m_gameCenter.retrieveLeaderboards(context); });
}

Link GamerService::Impl::retrieveAchievementProgress(const ProgressCallback& callback) {
    return open(callback, [this](void* context) { m_gameCenter.retrieveAchievementProgress(context); });
}

Link GamerService::Impl::retrieveAchievementDescriptions(const DescriptionsCallback& callback) {
    return open(callback, [this](void* context) { m_gameCenter.retrieveAchievementDescriptions(context); });
}

void GamerService::Impl::onAuthenticationChanged(bool signedIn) {
    postEvent(EVENT_AUTHENTICATION_STATUS, signedIn ? SIGNED_IN : NOT_SIGNED_IN);
}

void GamerService::Impl::onViewOpened() {
    postEvent(EVENT_OVERLAY_STATE, OVERLAY_OPENING);
}

void GamerService::Impl::onViewClosed() {
    postEvent(EVENT_OVERLAY_STATE, OVERLAY_CLOSED);
}

void GamerService::Impl::onAchievementDescriptionsReceived(bool success, const AchievementDescriptions& list,
                                                           void* context) {
    // The list is translated before the request is looked up, and it is passed on even when
    // success is false.
    answer<void(const std::vector<AchievementDescription>&, bool)>(
        context,
        translated<AchievementDescription>(
            list, m_achievements,
            [](const std::string& id, const pf::gamecenter::AchievementDescription& d) {
                // The last two fields take nothing from d: they are fixed at 0 and empty.
                return AchievementDescription{id,
                                              d.title,
                                              d.groupIdentifier,
                                              d.achievedDescription,
                                              d.unachievedDescription,
                                              d.hidden,
                                              d.replayable,
                                              d.maximumPoints,
                                              0,
                                              {}};
            }),
        success);
}

void GamerService::Impl::onAchievementProgressReceived(bool success, const AchievementProgressList& list,
                                                       void* context) {
    answer<void(const std::vector<AchievementProgress>&, bool)>(
        context,
        translated<AchievementProgress>(
            list, m_achievements,
            [](const std::string& id, const pf::gamecenter::AchievementProgress& p) {
                return AchievementProgress{id, p.completed, p.percentComplete};
            }),
        success);
}

void GamerService::Impl::onLeaderboardsReceived(bool success, const Leaderboards& list, void* context) {
    answer<void(const std::vector<Leaderboard>&, bool)>(
        context,
        translated<Leaderboard>(list, m_leaderboards,
                                [](const std::string& id, const pf::gamecenter::Leaderboard& b) {
                                    return Leaderboard{id, b.title, {{"default", "Default"}}};
                                }),
        success);
}

void GamerService::Impl::onPairsReceived(bool success, const Pairs& list, void* context) {
    answer<void(const Pairs&, bool)>(context, list, success);
}

void GamerService::Impl::onOtherPairsReceived(bool success, const Pairs& list, void* context) {
    answer<void(const Pairs&, bool)>(context, list, success);
}

void GamerService::Impl::onAchievementReported(const std::string& identifier, bool success, void* context) {
    // The callback is given the game id from the table, not the platform identifier.
    auto found = m_achievements.toGame.find(identifier);
    if (found == m_achievements.toGame.end()) return;
    answer<void(const std::string&, bool)>(context, found->second, success);
}

void GamerService::Impl::onScoreReported(const std::string& identifier, bool success, void* context) {
    auto found = m_leaderboards.toGame.find(identifier);
    if (found == m_leaderboards.toGame.end()) return;
    answer<void(const std::string&, bool)>(context, found->second, success);
}

} // namespace gamerservices
