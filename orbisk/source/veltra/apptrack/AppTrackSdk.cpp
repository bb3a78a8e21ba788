/*
 * Connects a named SDK adapter from the registry with the app, and passes store purchases on to
 * it. Each bridge creates its adapter on first need and enters itself in a list of live bridges.
 * One process-wide subscription receives the purchase events and walks that list, calling the
 * adapters that handle sales.
 */
#include "veltra/apptrack/AppTrackSdk.h"

#include "lang/event/EventProcessor.h"
#include "veltra/apptrack/AppTrackSdkInterface.h"
#include "veltra/apptrack/AppTrackSdkRegistry.h"
#include "veltra/payment/StorePaymentProvider.h"

#include <algorithm>
#include <vector>

namespace nbx {

class AppTrackSdk::Impl {
public:
    AppTrackSdkInterface* adapterFor(const std::string& name) {
        // A bridge that found no adapter looks again next time: the registry may have grown.
        if (!adapter) {
            // The name "Foo" looks up "FooSdk". Once an adapter is found it is kept, and later
            // calls return it whatever name they pass.
            adapter = AppTrackSdkRegistry::create(name + "Sdk");
            context.name = name;
        }
        return adapter.get();
    }

    AppTrackSdkContext context;
    std::unique_ptr<AppTrackSdkInterface> adapter;
};

namespace {

// The live bridges in the order they were made; main thread only.
std::vector<AppTrackSdk::Impl*>& bridges() {
    static std::vector<AppTrackSdk::Impl*> live;
    return live;
}

bool isLive(const AppTrackSdk::Impl* bridge) {
    const auto& live = bridges();
    return std::find(live.begin(), live.end(), bridge) != live.end();
}

void forwardPurchase(const std::string& amount, const std::string& currency, const std::string& receipt,
                     const std::string& transactionId) {
    // A sale may end an AppTrack, so each bridge is checked for life before it is called.
    const std::vector<AppTrackSdk::Impl*> walk = bridges();
    // Goes over a copy, because a bridge made or destroyed during a sale changes the live list and
    // would invalidate its iterators. A bridge added meanwhile misses this sale.
    for (AppTrackSdk::Impl* bridge : walk) {
        if (!isLive(bridge)) continue;
        // The cast gives null both for a bridge without an adapter and for an adapter that takes
        // no sales, so both are passed over.
        if (auto* sales = dynamic_cast<AppTrackSdkSales*>(bridge->adapter.get()))
            sales->saleWithReceipt(bridge->context, amount, currency, receipt, transactionId);
    }
}

void subscribeOnce() {
    // Subscribed for the life of the process.
    static const lang::Ptr<lang::event::Link> link = lang::event::EventProcessor::getDefault()->doListen(
        payment::StorePaymentProvider::StorePurchaseTrackingEvent,
        [](std::string amount, std::string currency, long, std::string receipt, std::string id) {
            forwardPurchase(amount, currency, receipt, id);
        },
        true);
    (void)link;
}

} // namespace

AppTrackSdk::AppTrackSdk() : m_impl(std::make_unique<Impl>()) {
    subscribeOnce();
    bridges().push_back(m_impl.get());
}

AppTrackSdk::~AppTrackSdk() {
    auto& live = bridges();
    // Runs before m_impl is destroyed, so the list does not keep a pointer to a dead bridge.
    live.erase(std::remove(live.begin(), live.end(), m_impl.get()), live.end());
}

bool AppTrackSdk::isEnabledByDefault(const std::string& name) {
    AppTrackSdkInterface* adapter = m_impl->adapterFor(name);
    return adapter && adapter->isEnabledByDefault();
}

void AppTrackSdk::load(const std::string& name, const std::string& customerId, const std::string& publisherId,
                       bool debugMode) {
    AppTrackSdkInterface* adapter = m_impl->adapterFor(name);
    if (!adapter) return;
    auto& context = m_impl->context;
    context.customerId = customerId;
    context.publisherId = publisherId;
    context.debugMode = debugMode;
    // Asking for the default already creates an adapter, so a sale can reach one that was never
    // told to load; this flag in the context tells the two apart.
    context.loadRequested = true;
    adapter->load(customerId, publisherId, debugMode);
}

} // namespace nbx
