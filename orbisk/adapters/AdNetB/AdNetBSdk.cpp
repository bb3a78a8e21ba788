/*
 * Connects many adapters to one client that accepts a single delegate for the process. The first
 * valid load creates that delegate and configures the client with it; later loads join it and ask
 * about their zone. Availability reports travel from the client through the fan-out to the
 * adapters, which pass on only those for their own zone. Playback events skip the fan-out, because
 * an adapter hands itself to play.
 */
#include "AdNetB/AdNetBSdk.h"

#include "AdNetB/linux/NoFillAdNetBClient.h"
#include "AdNetSupport.h"


namespace nbx::adapters {

namespace {

// The client's one delegate: forwards the availability of a zone to every adapter that loaded.
class GlobalAdNetBDelegate final : public AdNetBClient::Delegate, public FanOutSet<AdNetBSdk> {
public:
    void onAvailabilityChanged(bool available, const std::string& zone) override {
        forEach([&](AdNetBSdk* a) { a->onAvailabilityChanged(available, zone); });
    }
};

using State = SharedClient<AdNetBClient, GlobalAdNetBDelegate>;

State& state() {
    static State instance{std::make_shared<NoFillAdNetBClient>()};
    return instance;
}

} // namespace

void AdNetBSdk::registerAdapter() {
    ads::AdsSdkRegistry::add(CLASS_NAME, [](bool) { return std::make_unique<AdNetBSdk>(); });
}

void AdNetBSdk::installClient(std::shared_ptr<AdNetBClient> client) {
    state().install(std::move(client));
}

AdNetBSdk::~AdNetBSdk() {
    state().leave(this);
}

void AdNetBSdk::setDelegate(ads::AdsSdkInterfaceDelegate* delegate) {
    m_delegate = delegate;
    // Setting a delegate again does not rejoin the fan-out; that takes another valid load.
    if (!delegate) state().leave(this);
}

void AdNetBSdk::load(const std::map<std::string, std::string>& config) {
    // Cleared first, so that after a rejected load, reports for the earlier zone no longer match.
    m_zoneId.clear();
    const auto appId = config.find("appId"), zoneIds = config.find("zoneId");
    const std::vector<std::string> zones = zoneIds == config.end() ? std::vector<std::string>{}
                                                                   : splitZones(zoneIds->second);
    AdNetBClient* client = state().client.get();
    if (appId == config.end() || zones.empty() || !client) {
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    // The client is configured with the whole list, but this adapter follows and plays the first
    // zone only: of A and B, it uses A.
    m_zoneId = zones.front();
    if (!state().fanOut) {
        state().fanOut = std::make_unique<GlobalAdNetBDelegate>();
        // Joined before configure, so a report sent during that call already reaches this adapter.
        // Its first ready report comes that way, not from load.
        state().fanOut->add(this);
        client->configure(appId->second, zones, state().fanOut.get(), false);
        return;
    }
    state().fanOut->add(this);
    if (client->isAdAvailable(m_zoneId)) {
        if (m_delegate) m_delegate->onAdReady(true);
    } else {
        client->checkAvailability(m_zoneId);
    }
}

void AdNetBSdk::poke() {
    if (m_delegate) m_delegate->onAdReady(state().client && state().client->isAdAvailable(m_zoneId));
}

void AdNetBSdk::present() {
    if (state().client) state().client->play(m_zoneId, this);
}

void AdNetBSdk::dismiss() {
    if (state().client) state().client->cancelAd();
}

void AdNetBSdk::onAvailabilityChanged(bool available, const std::string& zone) {
    if (zone == m_zoneId && m_delegate) m_delegate->onAdReady(available);
}

void AdNetBSdk::onAdStarted() {
    if (m_delegate) m_delegate->onAdShown();
}

void AdNetBSdk::onAdFinished(bool shown) {
    if (m_delegate) m_delegate->onAdHidden(shown);
}

} // namespace nbx::adapters
