#pragma once

#include "veltra/catalog/CatalogService.h"

#include <memory>
#include <string>

namespace nbx::payment {

class PaymentProvider;

// The process-wide registry of providers by name. Providers are made and released on the main
// thread; lookups without a catalogue may come from any thread.
class PaymentProviderFactory {
public:
    // The provider of that name (empty: the store's) for the catalogue, made when there is none;
    // without a catalogue, the first registered of that name. Empty when there is no such provider.
    static std::shared_ptr<PaymentProvider> getProvider(const std::string& name,
                                                        const std::shared_ptr<CatalogService>& catalog);
    static void releaseProvider(const std::shared_ptr<PaymentProvider>& provider);
    // Registers a provider made elsewhere under its name, for getProvider to find.
    static void addProvider(const std::shared_ptr<PaymentProvider>& provider);
};

} // namespace nbx::payment
