/*
 * Lets many adapters share one client that takes a single listener. The first valid load makes the
 * fan-out and initialises the client with it; later loads only join the set. Placement callbacks
 * reach every adapter in the set, and each picks out its own by zone and by two flags:
 * m_presented, set from present until the finish, and m_completed, set from the finish until the
 * next load.
 */
#include "AdNetD/AdNetDSdk.h"

#include "AdNetD/linux/NoFillAdNetDClient.h"
#include "AdNetSupport.h"


namespace nbx::adapters {

namespace {

// The client's one listener: forwards every callback to the adapters that loaded.
class AdNetDStaticDelegate final : public AdNetDClient::Listener, public FanOutSet<AdNetDSdk> {
public:
    void onReady(const std::string& placement) override {
        forEach([&](AdNetDSdk* a) { a->onReady(placement); });
    }
    void onStart(const std::string& placement) override {
        forEach([&](AdNetDSdk* a) { a->onStart(placement); });
    }
    void onFinish(const std::string& placement, int state) override {
        forEach([&](AdNetDSdk* a) { a->onFinish(placement, state); });
    }
    void onNoFill(const std::string& placement) override {
        forEach([&](AdNetDSdk* a) { a->onNoFill(placement); });
    }
    void onError(int, const std::string&) override {}
};

using State = SharedClient<AdNetDClient, AdNetDStaticDelegate>;

State& state() {
    static State instance{std::make_shared<NoFillAdNetDClient>()};
    return instance;
}

} // namespace

void AdNetDSdk::registerAdapter() {
    ads::AdsSdkRegistry::add(CLASS_NAME, [](bool) { return std::make_unique<AdNetDSdk>(); });
}

void AdNetDSdk::installClient(std::shared_ptr<AdNetDClient> client) {
    state().install(std::move(client));
}

AdNetDSdk::~AdNetDSdk() {
    // The set holds plain pointers, so an adapter must leave before it is destroyed.
    state().leave(this);
}

void AdNetDSdk::setDelegate(ads::AdsSdkInterfaceDelegate* delegate) {
    m_delegate = delegate;
    if (!delegate) state().leave(this);
}

void AdNetDSdk::load(const std::map<std::string, std::string>& config) {
    const auto appId = config.find("appId"), zoneId = config.find("zoneId");
    AdNetDClient* client = state().client.get();
    if (appId == config.end() || zoneId == config.end() || !client) {
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    m_zoneId = zoneId->second;
    m_completed = false;
    if (!state().fanOut) {
        state().fanOut = std::make_unique<AdNetDStaticDelegate>();
        // Joined before initialize, so a callback made during that call already reaches this
        // adapter.
        state().fanOut->add(this);
        client->initialize(appId->second, state().fanOut.get());
    } else {
        // The client is initialised once, so a later load's appId must be present but is not used.
        state().fanOut->add(this);
        if (client->isReady(m_zoneId)) {
            if (m_delegate) m_delegate->onAdReady(true);
            return;
        }
    }
    client->load(m_zoneId);
}

void AdNetDSdk::poke() {
    if (m_delegate) m_delegate->onAdReady(state().client && state().client->isReady(m_zoneId));
}

void AdNetDSdk::present() {
    AdNetDClient* client = state().client.get();
    if (client && client->isReady(m_zoneId)) {
        // Set before show, since onStart is passed on only while it is set and may come from
        // within the call.
        m_presented = true;
        client->show(m_zoneId);
    } else {
        m_presented = false;
        if (m_delegate) m_delegate->onAdReady(false);
    }
}

void AdNetDSdk::onReady(const std::string& placement) {
    // After a finish, readiness the client announces by itself is dropped until load clears
    // m_completed.
    if (!m_presented && placement == m_zoneId && !m_completed && m_delegate) m_delegate->onAdReady(true);
}

void AdNetDSdk::onNoFill(const std::string& placement) {
    if (!m_presented && placement == m_zoneId && !m_completed && m_delegate) m_delegate->onAdReady(false);
}

void AdNetDSdk::onStart(const std::string& placement) {
    if (m_presented && placement == m_zoneId && m_delegate) m_delegate->onAdShown();
}

void AdNetDSdk::onFinish(const std::string& placement, int finishState) {
    // Several adapters may share a zone; the flag picks the one that showed the ad. A state of
    // COMPLETED (2) reports true, SKIPPED (1) and ERROR (0) false.
    if (!m_presented || placement != m_zoneId) return;
    m_presented = false;
    m_completed = true;
    if (m_delegate) m_delegate->onAdHidden(finishState == AdNetDClient::Listener::COMPLETED);
}

} // namespace nbx::adapters
