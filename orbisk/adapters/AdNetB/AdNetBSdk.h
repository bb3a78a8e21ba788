#pragma once

#include "AdNetB/AdNetBClient.h"
#include "veltra/ads/AdsSdk.h"

#include <memory>
#include <string>

namespace nbx::adapters {

// The adapter of AdNetB's client, whose availability reports fan out to every adapter that loaded.
class AdNetBSdk : public ads::AdsSdkInterface, public AdNetBClient::AdDelegate {
public:
    static constexpr const char* CLASS_NAME = "AdNetBSdk";

    static void registerAdapter();
    // The client the next first load configures (the platform's no-fill client by default); a new
    // client starts afresh, as a new process would.
    static void installClient(std::shared_ptr<AdNetBClient> client);

    ~AdNetBSdk() override;

    void setDelegate(ads::AdsSdkInterfaceDelegate* delegate) override;
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override;

    void onAvailabilityChanged(bool available, const std::string& zone);
    void onAdStarted() override;
    void onAdFinished(bool shown) override;

private:
    ads::AdsSdkInterfaceDelegate* m_delegate = nullptr;
    std::string m_zoneId;
};

} // namespace nbx::adapters
