/*
 * Lets all adapters of the process share one client and one offer. A valid load adds the adapter's
 * delegate to the shared set and, unless an offer is ready or on display, starts an inventory
 * check whose answer is stored and passed to the set. Presenting uses the offer up, and its
 * closing starts the next check. Client answers pass through runNextFrame and carry the generation
 * they were asked in, so those of a replaced client change nothing.
 */
#include "AdNetA/AdNetASdk.h"

#include "AdNetA/linux/NoFillAdNetAClient.h"
#include "AdNetSupport.h"
#include "lang/Log.h"
#include "pf/UUID.h"
#include "veltra/ads/DeviceFacts.h"

#include <optional>
#include <set>

namespace nbx::adapters {

namespace {

const char* const TAG = "Ads/AdNetASdk";

struct State {
    std::shared_ptr<AdNetAClient> client = std::make_shared<NoFillAdNetAClient>();
    // Made by the first valid load, which initialises the client.
    std::optional<std::set<ads::AdsSdkInterfaceDelegate*>> delegates;
    bool offerReady = false;
    bool presenting = false;
    // Counts installed clients: answers of an earlier one are dropped.
    int generation = 0;
};

State& state() {
    static State instance;
    return instance;
}

// Walks a copy, because a delegate may change the set from within onAdReady. The lookup in the
// live set skips those removed since the copy was made.
void tellReady(bool ready, ads::AdsSdkInterfaceDelegate* except) {
    if (!state().delegates) return;
    const auto delegates = *state().delegates;
    for (auto* delegate : delegates)
        if (delegate != except && state().delegates->count(delegate)) delegate->onAdReady(ready);
}

// Asks the client for an offer; the answer reaches every delegate but one a frame later.
void checkInventory(ads::AdsSdkInterfaceDelegate* except) {
    const int generation = state().generation;
    state().client->checkInventory([generation, except](bool available) {
        runNextFrame([generation, except, available] {
            if (generation != state().generation) return;
            state().offerReady = available;
            tellReady(available, except);
        });
    });
}

} // namespace

void AdNetASdk::registerAdapter() {
    ads::AdsSdkRegistry::add(CLASS_NAME, [](bool) { return std::make_unique<AdNetASdk>(); });
}

void AdNetASdk::installClient(std::shared_ptr<AdNetAClient> client) {
    State& s = state();
    s.client = std::move(client);
    // An empty optional also means that the client is not initialised, so the next valid load
    // initialises the new one. Adapters that loaded before must load again to hear ready reports.
    s.delegates.reset();
    s.offerReady = false;
    s.presenting = false;
    ++s.generation;
}

std::string AdNetASdk::userId() {
    static const std::string processId = pf::UUID().generate();
    return ads::isAdvertisingTrackingEnabled() ? ads::getAdvertisingId() : processId;
}

AdNetASdk::AdNetASdk() : m_self(std::make_shared<AdNetASdk*>(this)) {}

AdNetASdk::~AdNetASdk() {
    *m_self = nullptr;
    setDelegate(nullptr);
}

void AdNetASdk::setDelegate(ads::AdsSdkInterfaceDelegate* delegate) {
    // The old delegate gets no more shared reports; the new one joins the set at the next valid
    // load, not here.
    if (state().delegates && m_delegate) state().delegates->erase(m_delegate);
    m_delegate = delegate;
}

void AdNetASdk::load(const std::map<std::string, std::string>& config) {
    if (!m_delegate) {
        KESTRA_LOG(TAG, lang::log::ERROR, "invalid delegate");
        return;
    }
    const auto appId = config.find("appId"), zoneId = config.find("zoneId");
    if (appId == config.end() || appId->second.empty() || zoneId == config.end() || zoneId->second.empty() ||
        !state().client) {
        KESTRA_LOG(TAG, lang::log::ERROR, "invalid config");
        m_delegate->onAdReady(false);
        return;
    }
    State& s = state();
    if (!s.delegates) {
        // Later loads find the set and skip this, so their ids are checked for presence but do not
        // reach the client.
        s.delegates.emplace();
        s.client->initialize(appId->second, zoneId->second, userId());
    }
    s.delegates->insert(m_delegate);
    // An offer on display counts as ready too, although offerReady is false by then, so no check
    // starts while one is shown.
    if (s.offerReady || s.presenting)
        m_delegate->onAdReady(true);
    else
        checkInventory(nullptr);
}

void AdNetASdk::poke() {
    if (m_delegate) m_delegate->onAdReady(state().offerReady);
}

void AdNetASdk::present() {
    State& s = state();
    if (!s.offerReady || s.presenting || !s.client) {
        if (m_delegate) m_delegate->onAdHidden(false);
        return;
    }
    // Both flags change before display, since a client may call back from inside it. Until the
    // closing is handled, another present ends in onAdHidden(false).
    s.offerReady = false;
    s.presenting = true;
    const int generation = s.generation;
    std::weak_ptr<AdNetASdk*> self = m_self;
    ads::AdsSdkInterfaceDelegate* own = m_delegate;
    s.client->display([generation, self, own](bool completed) {
        runNextFrame([generation, self, own, completed] {
            if (generation != state().generation) return;
            state().presenting = false;
            // The finished adapter hears no ready report: its view refuses them now.
            checkInventory(own);
            // The adapter may have been destroyed while the offer was open: then the lock fails or
            // the pointer is null. The delegate is read now, so one set in the meantime gets the
            // report.
            const auto alive = self.lock();
            if (alive && *alive && (*alive)->m_delegate) (*alive)->m_delegate->onAdHidden(completed);
        });
    });
    if (m_delegate) m_delegate->onAdShown();
}

} // namespace nbx::adapters
