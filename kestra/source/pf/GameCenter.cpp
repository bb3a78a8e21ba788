/*
 * Connects a game's listener to the shared game service provider: requests go straight to the
 * provider, and their answers come back through the default event queue. The listener sits in a
 * shared slot that queued answers hold only weakly, so an answer that outlives its service is
 * dropped. Opening and closing a screen is the exception, as those two notifications are direct
 * calls. Construction also installs the handler for player changes and queues a first report of
 * the sign-in state.
 */
#include "pf/GameCenter.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "pf/linux/GameCenterProvider.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

namespace pf {

namespace {

using linux::GameCenterProvider;
using linux::GameCenterScreens;

// The listener as posted answers see it: cleared by the destructor, so that answers that come
// later, from the provider's threads or from the queue, reach nothing.
struct ListenerSlot {
    // Not owned, and may be null from the start when the service is made without a listener.
    GameCenterListener* listener;
};
using WeakSlot = std::weak_ptr<ListenerSlot>;

bool supported = true;
// How many GameCenter objects live now.
std::atomic<int> created{0};

// Runs f with the listener from queue 0, unless the service is gone by then. Safe from any thread.
template <class F> void postTo(const WeakSlot& weak, F f) {
    // Two checks are needed when the task runs: lock() fails once the slot is gone, and the null
    // test covers a service that has no listener or has cleared it while the slot is still held
    // elsewhere.
    lang::event::EventProcessor::getDefault()->enqueue(
        0,
        [weak, f = std::move(f)] {
            if (auto held = weak.lock())
                if (held->listener) f(*held->listener);
        },
        0);
}

// Casting a double outside the range of int64_t is undefined, so such scores are clamped first and
// NaN becomes 0. The limit is 2^63, one more than the largest int64_t, hence >=. Otherwise the
// fraction is dropped: 1.9 gives 1 and -1.9 gives -1.
int64_t truncatedScore(double score) {
    if (std::isnan(score)) return 0;
    if (score >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (score <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(score);
}

// A provider's list as the listener's notification pair of its kind takes it.
template <class T>
GameCenterProvider::Loaded<T> answerList(const WeakSlot& weak, void* context, const char* what,
                                         void (GameCenterListener::*plain)(bool, const std::vector<T>&),
                                         void (GameCenterListener::*withContext)(bool, const std::vector<T>&,
                                                                                 void*)) {
    // Captures by value because the answer may come after the request has returned. The text in
    // what is kept as a pointer, so it has to outlive the request, as a string literal does.
    return [=](const std::string& error, const std::vector<T>& list) {
        if (!error.empty()) KESTRA_LOG("", lang::log::ERROR, "Error getting %s: %s", what, error.c_str());
        const bool success = error.empty();
        postTo(weak, [=](GameCenterListener& l) {
            // A null context selects the overload without one, so a caller cannot receive a null
            // context back.
            if (context)
                (l.*withContext)(success, list, context);
            else
                (l.*plain)(success, list);
        });
    };
}

// The counterpart of answerList() for a single report. The identifier is copied into the answer so
// the listener can tell which report it belongs to; an error reaches it only as success being
// false.
GameCenterProvider::Done answerReport(const WeakSlot& weak, const std::string& identifier, void* context,
                                      void (GameCenterListener::*plain)(const std::string&, bool),
                                      void (GameCenterListener::*withContext)(const std::string&, bool,
                                                                              void*)) {
    return [=](const std::string& error) {
        const bool success = error.empty();
        postTo(weak, [=](GameCenterListener& l) {
            if (context)
                (l.*withContext)(identifier, success, context);
            else
                (l.*plain)(identifier, success);
        });
    };
}

} // namespace

class GameCenter::Impl {
public:
    explicit Impl(GameCenterListener* listener)
        : slot(std::make_shared<ListenerSlot>(ListenerSlot{listener})),
          provider(GameCenterProvider::shared()) {}

    void showScreen(int viewState) {
        // Only one screen can be open at a time; a second request is ignored and the listener
        // hears nothing of it.
        if (GameCenterScreens::isOpen()) return;
        linux::GameCenterScreen screen;
        screen.viewState = viewState;
        screen.leaderboard = GameCenterScreens::rememberedLeaderboard();
        screen.timeScope = GameCenterScreens::rememberedTimeScope();
        // View state 0 shows the remembered leaderboard; any other value shows the achievements.
        screen.lines = viewState == 0 ? provider->leaderboardScreenLines(screen.leaderboard)
                                      : provider->achievementScreenLines();
        // Called before the screen is presented, so that the listener hears of the opening before
        // the closing even if the screen closes at once.
        if (slot->listener) slot->listener->onViewOpened();
        GameCenterScreens::present(
            screen, [weak = WeakSlot(slot)](const std::optional<std::string>& board, int timeScope) {
                // The choice is remembered even when the service has gone by the time the screen
                // closes; only the notification depends on the slot.
                GameCenterScreens::remember(board, timeScope);
                if (auto held = weak.lock())
                    if (held->listener) held->listener->onViewClosed();
            });
    }

    // Lets the retrieve methods stop before asking the provider for a list that nobody could
    // receive. The reports have no such check and are sent without a listener too.
    bool hasListener(const char* operation) const {
        if (slot->listener) return true;
        KESTRA_LOG("", lang::log::ERROR, "No listener for GameCenter::%s()", operation);
        return false;
    }

    std::shared_ptr<ListenerSlot> slot;
    std::shared_ptr<GameCenterProvider> provider;
    bool showsCompletionBanner = false;
};

// The slot and the provider must exist before the handler is built, since it captures both.
// Because the provider keeps one handler, a service created later takes over the sign-in
// notifications from an earlier one.
GameCenter::GameCenter(GameCenterListener* listener) : m_impl(std::make_unique<Impl>(listener)) {
    supported = true;
    ++created;
    // The provider keeps one handler, as the platform does; it holds this service only weakly.
    WeakSlot weak = m_impl->slot;
    // Weak because the provider stores the handler: a strong reference would make the provider own
    // itself and never be freed.
    std::weak_ptr<GameCenterProvider> source = m_impl->provider;
    // The state is taken when the player changes; the listener hears it from the queue.
    auto signInChanged = [weak, source] {
        auto provider = source.lock();
        if (!provider) return;
        const bool signedIn = provider->getPlayer().has_value();
        postTo(weak, [signedIn](GameCenterListener& l) { l.onAuthenticationChanged(signedIn); });
    };
    m_impl->provider->setPlayerChangedHandler(signInChanged);
    // Called once by hand so that the listener learns the current state without waiting for a
    // change. It arrives through the queue like the later ones.
    signInChanged();
}

// Clearing the pointer is needed besides freeing the slot, because a running task may hold the
// slot for a moment longer.
GameCenter::~GameCenter() {
    m_impl->slot->listener = nullptr;
    --created;
}

bool GameCenter::isCreated() {
    return created > 0;
}

bool GameCenter::isSupported() {
    return supported;
}

bool GameCenter::isSignedIn() {
    return m_impl->provider->getPlayer().has_value();
}

// Starts no sign-in and always answers false; the listener learns of a change of player through
// onAuthenticationChanged().
bool GameCenter::signIn() {
    return false;
}

// Both strings are empty when nobody is signed in.
std::pair<std::string, std::string> GameCenter::getLocalPlayer() {
    auto player = m_impl->provider->getPlayer();
    if (!player) return {};
    return {player->playerId, player->alias};
}

void GameCenter::showLeaderboards() {
    m_impl->showScreen(0);
}

void GameCenter::showAchievements() {
    m_impl->showScreen(1);
}

// The flag is read when an achievement is reported, so a change affects later reports only.
void GameCenter::setShowsCompletionBanner(bool shows) {
    m_impl->showsCompletionBanner = shows;
}

void GameCenter::reportAchievement(const std::string& identifier, void* context, float percentComplete) {
    // The same overloaded name is passed twice; the parameter types of answerReport() select the
    // version without a context for the first and the one with it for the second.
    m_impl->provider->reportAchievement(
        identifier, static_cast<double>(percentComplete), m_impl->showsCompletionBanner,
        answerReport(m_impl->slot, identifier, context, &GameCenterListener::onAchievementReported,
                     &GameCenterListener::onAchievementReported));
}

// The provider takes whole scores, so the fraction is lost here: 99.9 is reported as 99.
void GameCenter::reportScore(const std::string& leaderboardIdentifier, void* context, double score) {
    m_impl->provider->reportScore(leaderboardIdentifier, truncatedScore(score),
                                  answerReport(m_impl->slot, leaderboardIdentifier, context,
                                               &GameCenterListener::onScoreReported,
                                               &GameCenterListener::onScoreReported));
}

// Without a listener the request is logged and dropped. Otherwise the list, or a failure, arrives
// later in onAchievementProgressReceived().
void GameCenter::retrieveAchievementProgress(void* context) {
    if (!m_impl->hasListener("retrieveAchievementProgress")) return;
    m_impl->provider->loadAchievementProgress(answerList<AchievementProgress>(
        m_impl->slot, context, "achievement progress", &GameCenterListener::onAchievementProgressReceived,
        &GameCenterListener::onAchievementProgressReceived));
}

void GameCenter::retrieveAchievementDescriptions(void* context) {
    if (!m_impl->hasListener("retrieveAchievementDescriptions")) return;
    m_impl->provider->loadAchievementDescriptions(
        answerList<AchievementDescription>(m_impl->slot, context, "achievement descriptions",
                                           &GameCenterListener::onAchievementDescriptionsReceived,
                                           &GameCenterListener::onAchievementDescriptionsReceived));
}

void GameCenter::retrieveLeaderboards(void* context) {
    if (!m_impl->hasListener("retrieveLeaderboards")) return;
    m_impl->provider->loadLeaderboards(answerList<Leaderboard>(m_impl->slot, context, "leaderboards",
                                                               &GameCenterListener::onLeaderboardsReceived,
                                                               &GameCenterListener::onLeaderboardsReceived));
}

} // namespace pf
