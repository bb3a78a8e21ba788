/*
 * Passes gamer service calls on to an implementation object and, for sign-in and the platform's
 * own screens, to its GameCenter. Posting and retrieving come in two forms: one returns the
 * request's Link to the caller, the other keeps it in a list the caller supplies. The list form
 * wraps the callback, so that the entry is gone by the time the caller hears the answer, and then
 * uses the first form.
 */
#include "gamerservices/GamerService.h"

#include "impl/GamerServiceImpl.h"

namespace gamerservices {

namespace {

// The list form: the caller's list holds the request's Link until the answer, which takes it out
// before the caller's callback runs.
template <class Callback>
Callback listed(const Callback& callback, std::list<Link>& links, std::list<Link>::iterator position) {
    // The list is captured by reference and must still exist when the answer arrives. The position
    // is captured by value and stays valid while other requests come and go, as list iterators do.
    return [callback, &links, position](const auto& result, bool success) {
        // Removing the entry first lets the callback see the list without the finished request,
        // for example to test whether any are pending.
        links.erase(position);
        // An empty callback is accepted; the entry is removed all the same.
        if (callback) callback(result, success);
    };
}

template <class Callback, class Request>
void openListed(const Callback& callback, std::list<Link>& links, Request request) {
    // The empty entry comes first because the wrapper needs its position before the request can be
    // made. The Link is then assigned into it.
    auto position = links.emplace(links.end());
    *position = request(listed(callback, links, position));
}

} // namespace

const lang::event::Event<void(GamerService::AuthenticationStatus)>
    GamerService::EVENT_AUTHENTICATION_STATUS(lang::event::newEventId(),
                                              "GamerService::EVENT_AUTHENTICATION_STATUS");
const lang::event::Event<void(GamerService::OverlayState)>
    GamerService::EVENT_OVERLAY_STATE(lang::event::newEventId(), "GamerService::EVENT_OVERLAY_STATE");

// The context and the two strings are accepted but not used here; only the key and the packed flag
// reach the implementation.
GamerService::GamerService(gr::Context*, const std::string&, const std::string&,
                           const lang::Optional<std::vector<uint8_t>>& key, bool packed)
    : m_impl(std::make_unique<Impl>(key, packed)) {}

// Defaulted here, where Impl is a complete type, since the unique_ptr needs that to delete it.
GamerService::~GamerService() = default;

bool GamerService::isSupported() {
    // Asked of the platform class itself, so the answer does not depend on the implementation
    // object.
    return pf::GameCenter::isSupported();
}

bool GamerService::isSignedIn() {
    return m_impl->gameCenter().isSignedIn();
}

bool GamerService::signIn() {
    return m_impl->gameCenter().signIn();
}

std::pair<std::string, std::string> GamerService::getLocalPlayer() {
    return m_impl->gameCenter().getLocalPlayer();
}

void GamerService::showLeaderboards() {
    m_impl->gameCenter().showLeaderboards();
}

void GamerService::showAchievements() {
    m_impl->gameCenter().showAchievements();
}

void GamerService::setShowsCompletionBanner(bool shows) {
    m_impl->gameCenter().setShowsCompletionBanner(shows);
}

// The caller receives the Link and has to store it; the list form below does that for its callers.
Link GamerService::postAchievement(const PostCallback& callback, const std::string& id) {
    return m_impl->postAchievement(callback, id);
}

Link GamerService::postScore(const PostCallback& callback, const std::string& id, double score) {
    return m_impl->postScore(callback, id, score);
}

Link GamerService::retrieveLeaderboardList(const LeaderboardsCallback& callback) {
    return m_impl->retrieveLeaderboardList(callback);
}

Link GamerService::retrieveAchievementProgress(const ProgressCallback& callback) {
    return m_impl->retrieveAchievementProgress(callback);
}

Link GamerService::retrieveAchievementDescriptions(const DescriptionsCallback& callback) {
    return m_impl->retrieveAchievementDescriptions(callback);
}

void GamerService::postAchievement(const PostCallback& callback, std::list<Link>& links,
                                   const std::string& id) {
    // The argument types select the form that returns a Link, so this is no recursion. Capturing
    // by reference is enough, because openListed calls the lambda before it returns.
    openListed(callback, links, [&](const PostCallback& wrapper) { return postAchievement(wrapper, id); });
}

void GamerService::postScore(const PostCallback& callback, std::list<Link>& links, const std::string& id,
                             double score) {
    // The score travels in the lambda, so openListed needs to know only the callback type and can
    // serve all five requests.
    openListed(callback, links, [&](const PostCallback& wrapper) { return postScore(wrapper, id, score); });
}

void GamerService::retrieveLeaderboardList(const LeaderboardsCallback& callback, std::list<Link>& links) {
    // The lambda names its wrapper type in full, as that type picks the overload to call.
    openListed(callback, links,
               [&](const LeaderboardsCallback& wrapper) { return retrieveLeaderboardList(wrapper); });
}

void GamerService::retrieveAchievementProgress(const ProgressCallback& callback, std::list<Link>& links) {
    openListed(callback, links,
               [&](const ProgressCallback& wrapper) { return retrieveAchievementProgress(wrapper); });
}

void GamerService::retrieveAchievementDescriptions(const DescriptionsCallback& callback,
                                                   std::list<Link>& links) {
    openListed(callback, links,
               [&](const DescriptionsCallback& wrapper) { return retrieveAchievementDescriptions(wrapper); });
}

} // namespace gamerservices
