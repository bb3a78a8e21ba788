#pragma once

#include "AdNetC/AdNetCClient.h"
#include "veltra/ads/AdsSdk.h"

#include <map>
#include <memory>
#include <string>

namespace nbx::ui {
class Animation;
}

namespace nbx::adapters {

// The factory of AdNetC's two adapters and the requests they send.
class AdNetCSdk {
public:
    static constexpr const char* CLASS_NAME = "AdNetCSdk";

    static void registerAdapter();
    // The client the adapters use (the platform's no-fill client by default).
    static void installClient(std::shared_ptr<AdNetCClient> client);
    static AdNetCClient* client();

    static std::unique_ptr<ads::AdsSdkInterface> createSdk(bool banner);
    // The demo zones mark the request as coming from a test device.
    static AdNetCRequest createRequest(const std::string& zone, bool childDirected);
    // MD5 of the advertising id's text, 32 lower-case hexadecimal digits.
    static std::string md5HashedAdId();
    static bool coppaFlag(const std::map<std::string, std::string>& config);
};

// A banner that slides in at the top right of the root screen.
class AdNetCSdkBanner : public ads::AdsSdkInterface, public AdNetCBanner::Listener {
public:
    static constexpr double SLIDE_SECONDS = 0.7;

    ~AdNetCSdkBanner() override;
    void setDelegate(ads::AdsSdkInterfaceDelegate* delegate) override;
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override;

    void onReceived() override;
    void onFailed(int code) override;
    void onLeaveApplication() override;

    const AdNetCBanner* banner() const { return m_banner.get(); }

private:
    void slide(double to, std::function<void()> done);

    ads::AdsSdkInterfaceDelegate* m_delegate = nullptr;
    std::unique_ptr<AdNetCBanner> m_banner;
    std::shared_ptr<ui::Animation> m_slide;
};

// An interstitial presented over the root screen.
class AdNetCSdkInterstitial : public ads::AdsSdkInterface, public AdNetCInterstitial::Listener {
public:
    ~AdNetCSdkInterstitial() override;
    void setDelegate(ads::AdsSdkInterfaceDelegate* delegate) override;
    void load(const std::map<std::string, std::string>& config) override;
    void poke() override;
    void present() override;
    void dismiss() override {}

    void onReceived() override;
    void onFailed(int code) override;
    void onWillPresent() override;
    void onDidDismiss() override;
    void onLeaveApplication() override;

private:
    ads::AdsSdkInterfaceDelegate* m_delegate = nullptr;
    std::unique_ptr<AdNetCInterstitial> m_interstitial;
};

} // namespace nbx::adapters
