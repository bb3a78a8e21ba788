#pragma once

#include "AdNetB/AdNetBClient.h"

namespace nbx::adapters {

// There is no AdNetB client on this platform: every zone reports itself unavailable a frame later.
class NoFillAdNetBClient : public AdNetBClient {
public:
    void configure(const std::string&, const std::vector<std::string>& zones, Delegate* delegate, bool) override;
    bool isAdAvailable(const std::string&) override { return false; }
    void checkAvailability(const std::string& zone) override;
    void play(const std::string&, AdDelegate* delegate) override;
    void cancelAd() override {}

private:
    Delegate* m_delegate = nullptr;
};

} // namespace nbx::adapters
