#pragma once

#include "AdNetC/AdNetCClient.h"

namespace nbx::adapters {

// There is no AdNetC client on this platform: every request fails with "no fill" a frame later.
class NoFillAdNetCClient : public AdNetCClient {
public:
    static constexpr int NO_FILL = 3;

    std::unique_ptr<AdNetCBanner> createBanner(const std::string& adUnitId, ui::Size points) override;
    std::unique_ptr<AdNetCInterstitial> createInterstitial(const std::string& adUnitId) override;
};

} // namespace nbx::adapters
