#include "veltra/payment/PaymentProviderFactory.h"

#include "veltra/payment/StorePaymentProvider.h"

#include <map>
#include <mutex>

namespace nbx::payment {

namespace {

// Ordered by address; emptied at exit, which deletes the providers nobody else holds.
std::map<std::shared_ptr<PaymentProvider>, std::string>& registry() {
    static std::map<std::shared_ptr<PaymentProvider>, std::string> providers;
    return providers;
}

// The local purchase handler looks providers up from its workers.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::shared_ptr<PaymentProvider> PaymentProviderFactory::getProvider(const std::string& requested,
                                                                     const std::shared_ptr<CatalogService>& catalog) {
    const std::string name = requested.empty() ? StorePaymentProvider::NAME : requested;
    std::lock_guard lock(registryMutex());
    std::shared_ptr<PaymentProvider> sameName;
    for (const auto& [provider, providerName] : registry()) {
        if (providerName != name) continue;
        sameName = provider;
        if (!catalog || catalog == provider->getCatalog()) return provider;
    }
    if (!catalog) return nullptr;
    // The product always has a store layer installed, so the store's provider can always be made.
    if (name == StorePaymentProvider::NAME) {
        std::shared_ptr<PaymentProvider> provider(new StorePaymentProvider(catalog),
                                                  [](PaymentProvider* p) { p->deleteLater(); });
        registry().emplace(provider, name);
        return provider;
    }
    return sameName;
}

void PaymentProviderFactory::addProvider(const std::shared_ptr<PaymentProvider>& provider) {
    const std::string name = provider->getName();
    std::lock_guard lock(registryMutex());
    registry().emplace(provider, name);
}

void PaymentProviderFactory::releaseProvider(const std::shared_ptr<PaymentProvider>& provider) {
    std::shared_ptr<PaymentProvider> released;
    {
        std::lock_guard lock(registryMutex());
        const auto found = registry().find(provider);
        if (found == registry().end()) return;
        released = found->first;
        registry().erase(found);
    }
    // Dropped outside the lock: the last owner deletes the provider.
}

} // namespace nbx::payment
