/*
 * Checks the facts about the device that ads are told: advertising id, network type, screen size,
 * user agent and bundle id. Most of them come from one process-wide settings record, so a test
 * copies the record, changes fields and sets it back before asking. The network type is worked out
 * from a route table and interface folders, which the tests write into a temporary directory. The
 * user agent is asked of a web view page that a factory supplies. The fixture saves the record
 * before each test and restores it afterwards.
 */
#include "kestra/io/TempRoots.h"
#include "kestra/pf/WebViewTestPage.h"
#include "pf/DeviceInfo.h"
#include "veltra/ads/DeviceFacts.h"
#include "veltra/ads/linux/DeviceSettings.h"

#include <gtest/gtest.h>

namespace nbx::ads {
namespace {

class DeviceFactsTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        saved = linux::getDeviceSettings();
    }
    // Emptying the factory matters because the user agent test installs a lambda that refers to
    // one of its local variables. The screen scale is global too and returns to 1.
    void TearDown() override {
        linux::setDeviceSettings(saved);
        pf::WebView::setPageFactory({});
        pf::DeviceInfo::setScreenScale(1);
        TempRoots::TearDown();
    }
    // Points the record at a table and an interface folder inside dir, so the machine's own
    // network has no say. Calling it again replaces the table but keeps the interface files.
    void setRoutes(const std::string& table) {
        auto settings = linux::getDeviceSettings();
        settings.routeTable = dir + "route";
        settings.networkInterfaces = dir + "net";
        writeFile(settings.routeTable, table);
        linux::setDeviceSettings(settings);
    }

    linux::DeviceSettings saved;
};

// Column titles as in the Linux route table, with tabs between the fields. Data rows follow this
// line.
const char* const HEADER = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST_F(DeviceFactsTest, AdvertisingIdTravelsOnlyWithItsFlag) {
    EXPECT_EQ(getAdvertisingId(), "");
    EXPECT_FALSE(isAdvertisingTrackingEnabled());
    auto settings = linux::getDeviceSettings();
    settings.advertisingTrackingEnabled = true;
    linux::setDeviceSettings(settings);
    // The flag alone is not enough; tracking counts as enabled only once an identifier is set as
    // well.
    EXPECT_FALSE(isAdvertisingTrackingEnabled()) << "no identifier, nothing to track with";
    settings.advertisingId = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
    linux::setDeviceSettings(settings);
    EXPECT_EQ(getAdvertisingId(), settings.advertisingId);
    EXPECT_TRUE(isAdvertisingTrackingEnabled());
}

TEST_F(DeviceFactsTest, NetworkTypeFollowsTheDefaultRoute) {
    // DEVTYPE=wwan is what marks an interface as mobile. The wired one has no DEVTYPE line and
    // counts as wifi.
    writeFile(dir + "net/wwan0/uevent", "DEVTYPE=wwan\nINTERFACE=wwan0\nIFINDEX=3\n");
    writeFile(dir + "net/wlan0/uevent", "DEVTYPE=wlan\nINTERFACE=wlan0\n");
    writeFile(dir + "net/eth0/uevent", "INTERFACE=eth0\n");
    struct Case {
        const char* name;
        std::string table;
        const char* type;
    };
    // Only a default route that is up, over a mobile interface, gives cellular. Flags 0002 lack
    // the lowest bit, which means up, so that route is passed over. With metrics 700 and 600 the
    // second row wins although it comes later. The name with ../ would lead to the real wwan0
    // folder, so the wifi answer shows that such names are refused.
    const Case cases[] = {
        {"mobile default", "wwan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "cellular"},
        {"wireless default", "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "wifi"},
        {"wired default", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "wifi"},
        {"no route", "", "wifi"},
        {"only a local net over mobile", "wwan0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", "wifi"},
        {"default route down", "wwan0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "wifi"},
        {"lowest metric wins",
         "wwan0\t00000000\t0101A8C0\t0003\t0\t0\t700\t00000000\t0\t0\t0\n"
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "wifi"},
        {"interface without a folder", "ppp0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "wifi"},
        {"a name leaving the folder", "../net/wwan0\t00000000\t0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "wifi"},
        {"truncated line", "wwan0\t00000000\t0101A8C0\t0003\n", "wifi"},
        {"garbage fields", "wwan0\tzz\t0101A8C0\tffffffffffffffffff\t0\t0\tx\t00000000\n", "wifi"},
    };
    for (const auto& c : cases) {
        setRoutes(HEADER + c.table);
        EXPECT_EQ(getNetworkType(), c.type) << c.name;
    }
    setRoutes("");
    EXPECT_EQ(getNetworkType(), "wifi") << "an empty table has no route";
    auto settings = linux::getDeviceSettings();
    settings.routeTable = dir + "missing";
    linux::setDeviceSettings(settings);
    // A table that can't be read gives an empty type, unlike a readable one without routes, which
    // gives wifi.
    EXPECT_EQ(getNetworkType(), "");
}

TEST_F(DeviceFactsTest, ScreenSidesSwapInLandscapeOnly) {
    auto settings = linux::getDeviceSettings();
    settings.screenWidthInPortrait = 750;
    settings.screenHeightInPortrait = 1334;
    settings.screenScale = 2;
    linux::setDeviceSettings(settings);
    EXPECT_EQ(getScreenWidth(), 750);
    EXPECT_EQ(getScreenHeight(), 1334);
    settings.landscape = true;
    linux::setDeviceSettings(settings);
    EXPECT_EQ(getScreenWidth(), 1334);
    EXPECT_EQ(getScreenHeight(), 750);
    // A screen already wider than high stays as it is.
    settings.screenWidthInPortrait = 1334;
    // Landscape is still set here, so swapping blindly would give a width of 750.
    settings.screenHeightInPortrait = 750;
    linux::setDeviceSettings(settings);
    EXPECT_EQ(getScreenWidth(), 1334);
    EXPECT_EQ(getScreenHeight(), 750);
    pf::DeviceInfo::setScreenScale(3);
    // The density follows the scale of 3 set through DeviceInfo, 3 * 160 = 480, and not the
    // record's screenScale of 2.
    EXPECT_EQ(getScreenPPI(), 480);
}

// The agent is process-wide: an earlier test of this program may have asked for it already, from a
// page answering the same.
TEST_F(DeviceFactsTest, UserAgentIsAskedOnceFromAWebView) {
    // Counts the pages the factory makes. It is captured by reference, so the factory must not be
    // called after this test ends.
    int pages = 0;
    pf::WebView::setPageFactory([&](float, float, float, float, bool) {
        ++pages;
        auto page = std::make_unique<pf::test::TestPage>();
        page->answers["navigator.userAgent"] = "Mozilla/5.0 (X11; Linux x86_64) TestKit";
        return page;
    });
    EXPECT_TRUE(canGetUserAgent());
    EXPECT_EQ(getUserAgent(), "Mozilla/5.0 (X11; Linux x86_64) TestKit");
    const int made = pages;
    // No page is made if the agent was already known, otherwise one. The second request must then
    // leave the count as it is.
    EXPECT_LE(made, 1);
    EXPECT_EQ(getUserAgent(), "Mozilla/5.0 (X11; Linux x86_64) TestKit");
    EXPECT_EQ(pages, made);
}

TEST_F(DeviceFactsTest, BundleIdComesFromTheRecord) {
    auto settings = linux::getDeviceSettings();
    settings.bundleIdentifier = "com.example.tides";
    linux::setDeviceSettings(settings);
    EXPECT_EQ(getBundleId(), "com.example.tides");
}

} // namespace
} // namespace nbx::ads
