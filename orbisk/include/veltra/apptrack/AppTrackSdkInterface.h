#pragma once

#include <string>

namespace nbx {

// What the bridge knows of the SDK it drives, handed to the adapter with every sale.
struct AppTrackSdkContext {
    std::string name;
    std::string customerId;
    std::string publisherId;
    bool debugMode = false;
    // True once the bridge has asked the adapter to load.
    bool loadRequested = false;
};

// A tracking SDK's adapter, made by name through AppTrackSdkRegistry. Main thread only.
class AppTrackSdkInterface {
public:
    virtual ~AppTrackSdkInterface() = default;

    // Whether the SDK runs when the session configuration does not say "false".
    virtual bool isEnabledByDefault() = 0;
    virtual void load(const std::string& customerId, const std::string& publisherId, bool debugMode) = 0;
};

// Implemented by the adapters that report store sales; the others never hear of a purchase.
class AppTrackSdkSales {
public:
    virtual ~AppTrackSdkSales() = default;

    virtual void saleWithReceipt(const AppTrackSdkContext& context, const std::string& amount,
                                 const std::string& currency, const std::string& receipt,
                                 const std::string& transactionId) = 0;
};

} // namespace nbx
