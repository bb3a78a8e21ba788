#pragma once

#include "AdNetA/AdNetAClient.h"
#include "veltra/ads/AdsSdk.h"

#include <memory>
#include <string>

namespace nbx::adapters {

// The adapter of AdNetA's client: one client for the process, initialised by the first valid load,
// whose offer every loaded adapter shares. The client's answers arrive a frame later, as "RUN".
class AdNetASdk : public ads::AdsSdkInterface {
public:
    static constexpr const char* CLASS_NAME = "AdNetASdk";

    static void registerAdapter();
    // The client the next first load initialises (the platform's no-fill client by default); a new
    // client starts afresh, as a new process would.
    static void installClient(std::shared_ptr<AdNetAClient> client);
    // The user id the client was initialised with: the advertising id while tracking is allowed,
    // else a UUID made once per process.
    static std::string userId();

    AdNetASdk();
    ~AdNetASdk() override;

    void setDelegate(ads::AdsSdkInterfaceDelegate* delegate) override;
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override {}

private:
    ads::AdsSdkInterfaceDelegate* m_delegate = nullptr;
    // Cleared when the adapter goes, so that a late answer for it is dropped.
    std::shared_ptr<AdNetASdk*> m_self;
};

} // namespace nbx::adapters
