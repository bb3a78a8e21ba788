#pragma once

#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "veltra/ads/AdsSdk.h"
#include "veltra/ads/View.h"
#include "veltra/core/Timer.h"

#include <string>

namespace nbx {
class ContentCache;
}

namespace nbx::ads {

// An ad served by an ad network's client: reads the reply's network configuration, drives the bridge,
// maps the adapter's reports onto the listener, downloads media files the adapter asks for through
// the ad service's content cache and nudges a slow adapter once after a minute. Main thread only.
class AdsSdkView : public View, public AdsSdk::Listener {
public:
    AdsSdkView(ViewListener* listener, ContentCache* cache);
    ~AdsSdkView() override;

    static bool isSupported(const Params& params);

    void load(const Params& params) override;
    bool show() override;
    bool hide() override;
    bool isShowing() override { return m_presenting; }
    void reset() override;
    bool isLoading() override { return m_loading; }

    void onAdReady(AdsSdk& sdk, bool ready) override;
    void onAdShown(AdsSdk& sdk) override;
    void onAdHidden(AdsSdk& sdk, bool completed) override;
    void onClick(AdsSdk& sdk) override;
    void onAdSizeChanged(AdsSdk& sdk, int width, int height) override;
    void onCachingRequest(AdsSdk& sdk, const std::string& url, const std::string& extension) override;
    void onUrlOpenRequest(AdsSdk& sdk, const std::string& url) override;

    const AdsSdk* bridge() const { return m_bridge.get(); }
    bool isBanner() const { return m_adKind == 1; }
    // Seconds before a load that has not become ready pokes the adapter (60).
    static constexpr int WATCHDOG_SECONDS = 60;

private:
    // Ends a load: ready, or failed as reported.
    void endLoad(bool ready);
    void onDownloadFinished(const std::string& url, bool success);
    void readNetworkConfig(const std::string& sdkConfig, const std::string& uiProperties);

    bool m_ready = false;
    bool m_visible = false;
    bool m_loading = false;
    bool m_presenting = false;
    bool m_closed = false;
    std::string m_networkName;
    std::string m_networkConfig;
    std::string m_adId;
    std::string m_linkId;
    std::string m_cachingUrl;
    std::string m_cachingExtension;
    lang::Ptr<ContentCache> m_cache;
    lang::Ptr<lang::event::Link> m_cachingLink;
    lang::Ptr<AdsSdk> m_bridge;
    int m_adKind = 0;
    bool m_rewardable = false;
    Timer m_watchdog;
};

} // namespace nbx::ads
