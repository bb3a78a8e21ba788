#pragma once

#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "kestra/pf/WebViewTestPage.h"
#include "veltra/ads/AdsSdk.h"
#include "veltra/ads/Config.h"
#include "veltra/ads/ConversionTracker.h"
#include "veltra/ads/InstallTracker.h"
#include "veltra/ads/View.h"
#include "veltra/ads/linux/DeviceSettings.h"

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nbx::test {

// An adapter the test drives: it records what the bridge asks and reports what the test says.
struct ScriptedAdapter : ads::AdsSdkInterface {
    explicit ScriptedAdapter(bool banner) : banner(banner) {}
    void setDelegate(ads::AdsSdkInterfaceDelegate* d) override { delegate = d; }
    void load(const std::map<std::string, std::string>& c) override { config = c, ++loads; }
    void poke() override { ++pokes; }
    void present() override { ++presents; }
    void dismiss() override { ++dismisses; }
    bool takesCachingResults() const override { return true; }
    void setCachingResult(const std::string& path, bool success) override { results.push_back({path, success}); }

    bool banner;
    ads::AdsSdkInterfaceDelegate* delegate = nullptr;
    std::map<std::string, std::string> config;
    int loads = 0, pokes = 0, presents = 0, dismisses = 0;
    std::vector<std::pair<std::string, bool>> results;
};

// Every report of a view as one line, in order.
struct ViewReports : ads::ViewListener {
    void onAdStateChanged(ads::View*, int state) override { add("state ", std::to_string(state)); }
    void onAdSizeChanged(ads::View*, int w, int h) override {
        add("size ", std::to_string(w).append("x").append(std::to_string(h)));
    }
    void onAdClicked(ads::View*, const std::string& link) override { add("click ", link); }
    void onVideoClicked(ads::View*, int percent, const std::string& link) override {
        add("video click ", std::to_string(percent).append(" ").append(link));
    }
    void onAdImpression(ads::View*, const std::string& ad) override { add("impression ", ad); }
    void onVideoEnded(ads::View*, int percent, const std::string& ad) override {
        add("ended ", std::to_string(percent).append(" ").append(ad));
    }
    void onTrackingUrl(ads::View*, const std::string& url) override { add("track ", url); }
    void onUrlOpenRequest(ads::View*, const std::string& url, bool embeddable) override {
        add("open ", std::string(url).append(embeddable ? " embeddable" : ""));
    }
    std::vector<std::string> take() { return std::exchange(lines, {}); }
    void add(const char* kind, const std::string& what) { lines.push_back(std::string(kind).append(what)); }

    std::vector<std::string> lines;
};

// Device facts of the test's own (a 640 x 1136 screen of scale 2, no network interfaces), web views
// over test pages, only the apps the test names installed, and no process-wide ad state left from an
// earlier test. For fixtures of their own roots.
class AdsTestDevice {
public:
    static constexpr const char* USER_AGENT = "Mozilla/5.0 (X11; Linux x86_64) TestKit";

    // Device files go to the folder, which ends in "/".
    void install(const std::string& dir) {
        saved = ads::linux::getDeviceSettings();
        auto settings = saved;
        settings.routeTable = dir + "route";
        settings.networkInterfaces = dir + "net";
        settings.screenWidthInPortrait = 640;
        settings.screenHeightInPortrait = 1136;
        settings.screenScale = 2;
        settings.bundleIdentifier = "com.example.tides";
        ads::linux::setDeviceSettings(settings);
        std::ofstream(settings.routeTable, std::ios::binary) << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
        // Every web view is a page of the test's, so no display is ever needed.
        pf::WebView::setPageFactory([](float, float, float, float, bool) {
            auto page = std::make_unique<pf::test::TestPage>();
            page->answers["navigator.userAgent"] = USER_AGENT;
            return page;
        });
        ads::InstallTracker::setProbe([this](const std::string& scheme) { return installed.count(scheme) > 0; });
        resetAds();
    }
    void restore() {
        resetAds();
        ads::InstallTracker::setProbe({});
        pf::WebView::setPageFactory({});
        ads::linux::setDeviceSettings(saved);
    }
    static void resetAds() {
        ads::InstallTracker::resetInstance();
        ads::ConversionTracker::reset();
        ads::Config::forgetDeviceParameters();
        frame();
    }

    std::set<std::string> installed;

private:
    ads::linux::DeviceSettings saved;
};

// Fresh roots and registry, a scripted server and the test's device.
class AdsFixture : public RegistryRoots {
protected:
    static constexpr const char* USER_AGENT = AdsTestDevice::USER_AGENT;

    void SetUp() override {
        RegistryRoots::SetUp();
        device.install(dir);
    }
    void TearDown() override {
        device.restore();
        RegistryRoots::TearDown();
    }
    static void resetAds() { AdsTestDevice::resetAds(); }
    void setAdvertising(const std::string& id, bool tracking) {
        auto settings = ads::linux::getDeviceSettings();
        settings.advertisingId = id;
        settings.advertisingTrackingEnabled = tracking;
        ads::linux::setDeviceSettings(settings);
    }
    static void setRegistry(const std::string& json) {
        util::RegistryAccessor accessor;
        accessor.getRegistry() = util::JSON::parse(json);
    }
    // Pumps frames until pred holds (workers end on their own).
    static bool pumpUntil(const std::function<bool()>& pred) {
        return eventually([&] {
            frame();
            return pred();
        });
    }

    AdsTestDevice device;
    std::set<std::string>& installed = device.installed;
    ScriptServer server;
    std::shared_ptr<FakeIdentity> identity = std::make_shared<FakeIdentity>(server.base());
};

} // namespace nbx::test
