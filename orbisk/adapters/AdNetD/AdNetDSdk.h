#pragma once

#include "AdNetD/AdNetDClient.h"
#include "veltra/ads/AdsSdk.h"

#include <memory>
#include <string>

namespace nbx::adapters {

// The adapter of AdNetD's client, whose one listener fans out to every adapter that loaded.
class AdNetDSdk : public ads::AdsSdkInterface {
public:
    static constexpr const char* CLASS_NAME = "AdNetDSdk";

    // Enters the adapter into the ad-network table under CLASS_NAME.
    static void registerAdapter();
    // The client the next first load initialises (the platform's no-fill client by default); a new
    // client starts afresh, as a new process would.
    static void installClient(std::shared_ptr<AdNetDClient> client);

    ~AdNetDSdk() override;

    void setDelegate(ads::AdsSdkInterfaceDelegate* delegate) override;
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override {}

    // From the fan-out listener.
    void onReady(const std::string& placement);
    void onStart(const std::string& placement);
    void onFinish(const std::string& placement, int state);
    void onNoFill(const std::string& placement);

private:
    ads::AdsSdkInterfaceDelegate* m_delegate = nullptr;
    std::string m_zoneId;
    bool m_completed = false;
    bool m_presented = false;
};

} // namespace nbx::adapters
