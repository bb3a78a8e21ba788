/*
 * Runs the ads view end to end with the four no-fill clients installed, with no scripted parts
 * between the view and the networks. Each combination of network and ad type is loaded in a new
 * view, given one frame, and must end in the failed state.
 */
#include "AdNetTestSupport.h"

#include "AdNetA/AdNetASdk.h"
#include "AdNetA/linux/NoFillAdNetAClient.h"
#include "AdNetB/AdNetBSdk.h"
#include "AdNetB/linux/NoFillAdNetBClient.h"
#include "AdNetC/AdNetCSdk.h"
#include "AdNetC/linux/NoFillAdNetCClient.h"
#include "AdNetD/AdNetDSdk.h"
#include "AdNetD/linux/NoFillAdNetDClient.h"
#include "veltra/ads/AdsSdkView.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

// Only state changes are kept; the other callbacks are overridden because the listener needs a
// body for them, and they play no part in the result.
struct States : ads::ViewListener {
    void onAdStateChanged(ads::View*, int state) override { states.push_back(state); }
    void onAdSizeChanged(ads::View*, int, int) override {}
    void onAdClicked(ads::View*, const std::string&) override {}
    void onVideoClicked(ads::View*, int, const std::string&) override {}
    void onAdImpression(ads::View*, const std::string&) override {}
    void onVideoEnded(ads::View*, int, const std::string&) override {}
    void onTrackingUrl(ads::View*, const std::string&) override {}
    void onUrlOpenRequest(ads::View*, const std::string&, bool) override {}
    std::vector<int> states;
};

// This platform has no ad-network client: every network answers no fill, and the view fails.
TEST(ProductClientsTest, EveryNetworkAnswersNoFillAndTheViewFails) {
    adapters::AdNetASdk::installClient(std::make_shared<adapters::NoFillAdNetAClient>());
    adapters::AdNetBSdk::installClient(std::make_shared<adapters::NoFillAdNetBClient>());
    adapters::AdNetCSdk::installClient(std::make_shared<adapters::NoFillAdNetCClient>());
    adapters::AdNetDSdk::installClient(std::make_shared<adapters::NoFillAdNetDClient>());
    adapters::AdNetASdk::registerAdapter();
    adapters::AdNetBSdk::registerAdapter();
    adapters::AdNetCSdk::registerAdapter();
    adapters::AdNetDSdk::registerAdapter();
    for (const char* network : {"AdNetA", "AdNetB", "AdNetC", "AdNetD"})
        for (const char* adType : {"interstitial", "banner"}) {
            SCOPED_TRACE(std::string(network) + " " + adType);
            States listener;
            lang::Ptr<ads::AdsSdkView> view(new ads::AdsSdkView(&listener, nullptr));
            // The config is JSON text inside a parameter: a list with one entry, such as
            // [{"sdk":"AdNetA","config":{"appId":"app","zoneId":"zone"}}].
            view->load({{"type", "otherSDK"},
                        {"adType", adType},
                        {"sdkConfig", std::string(R"([{"sdk":")") + network +
                                          R"(","config":{"appId":"app","zoneId":"zone"}}])"}});
            // The no-fill clients answer a frame after the load, so without this frame the view
            // would still be waiting.
            frame();
            // Compares the whole list, so a second failure or a passing ready state would also
            // break the test.
            EXPECT_EQ(listener.states, std::vector<int>{ads::FAILED});
            EXPECT_FALSE(view->isLoading());
        }
    // Adapters are removed under names ending in "Sdk", whereas the configs above use the short
    // names.
    for (const char* name : {"AdNetASdk", "AdNetBSdk", "AdNetCSdk", "AdNetDSdk"}) ads::AdsSdkRegistry::remove(name);
}

} // namespace
} // namespace nbx::test
