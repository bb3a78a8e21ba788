/*
 * Checks the parameter list that the ads context attaches to requests: which pairs it holds, in
 * what order, and how custom, placement and device values merge into the single "cs" JSON value.
 * The context is built with a clock the test controls, so session seconds are exact. Device
 * parameters are cached for the whole process, so a test that needs other values has to make the
 * cache forget first.
 */
#include "AdsTestSupport.h"

#include "pf/DeviceInfo.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Utils.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

// Keeps the list order, because the tests compare the order of the pairs as well as their
// presence.
std::vector<std::string> names(const Parameters& list) {
    std::vector<std::string> out;
    for (const auto& pair : list) out.push_back(pair.first);
    return out;
}

std::string value(const Parameters& list, const std::string& name) {
    for (const auto& pair : list)
        if (pair.first == name) return pair.second;
    return "<none>";
}

class ConfigTest : public AdsFixture {
protected:
    // The screen scale is process-wide and feeds the "ppi" value, so a scale left at 2 or 3 would
    // change what later tests see.
    void TearDown() override {
        pf::DeviceInfo::setScreenScale(1);
        AdsFixture::TearDown();
    }
    std::unique_ptr<ads::Config> makeConfig() {
        // The lambda reads the member on each call, so a test moves the context's time just by
        // changing now.
        return std::make_unique<ads::Config>(identity, [this] { return now; });
    }

    // Milliseconds: advancing it by 2999 yields a session of 2 seconds.
    int64_t now = 50000;
};

TEST_F(ConfigTest, BaseListNamesTheDeviceInOrder) {
    auto config = makeConfig();
    const auto list = config->getParameters("menu");
    EXPECT_EQ(names(list), (std::vector<std::string>{"did", "mn", "sw", "sh", "nt", "sdk", "ia", "si"}));
    EXPECT_EQ(value(list, "did"), getDeviceId());
    EXPECT_EQ(value(list, "mn"), pf::DeviceInfo().getManufacturer());
    EXPECT_EQ(value(list, "sw"), "640");
    EXPECT_EQ(value(list, "sh"), "1136");
    EXPECT_EQ(value(list, "nt"), "wifi");
    EXPECT_EQ(value(list, "sdk"), "3.3.0");
    EXPECT_EQ(value(list, "ia"), "");
    EXPECT_EQ(value(list, "si"), "1");
    EXPECT_EQ(config->getScreenWidth(), 640);
    EXPECT_EQ(config->getIdentity(), identity);

    auto settings = ads::linux::getDeviceSettings();
    // With no route table to read, the network type is unknown and the "nt" pair is left out
    // entirely instead of being sent empty.
    settings.routeTable = dir + "no-such-table";
    ads::linux::setDeviceSettings(settings);
    EXPECT_EQ(names(makeConfig()->getParameters("menu")),
              (std::vector<std::string>{"did", "mn", "sw", "sh", "sdk", "ia", "si"}));
}

TEST_F(ConfigTest, NullIdentityIsLoggedAndRefused) {
    LogRecorder log;
    try {
        ads::Config config(nullptr);
        FAIL() << "made a context without an identity";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Identity cannot be null when creating Ads manager");
    }
    const auto records = log.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().tag, "Ads/Config");
    EXPECT_EQ(records.back().level, lang::log::ERROR);
    EXPECT_EQ(records.back().message, "Identity cannot be null when creating Ads manager");
    // The identity check has to come before the install tracker is started, or a refused context
    // would leave a tracker running.
    EXPECT_FALSE(ads::InstallTracker::getInstance()) << "nothing started for a refused context";
}

TEST_F(ConfigTest, RequestParametersAddPlacementValuesSessionSecondsAndDirectAds) {
    auto config = makeConfig();
    config->setCustomParameters({{"b", "2"}, {"a", "x\"y"}});
    // Placement values are laid over the general ones for that placement alone: "b" becomes
    // "placement" for "menu" and stays "2" for "other". Keys come out sorted, and the quote inside
    // "a" is escaped.
    config->setPlacementCustomParameters("menu", {{"b", "placement"}, {"c", "3"}});
    EXPECT_EQ(value(config->getParameters("menu"), "cs"), R"({"a":"x\"y","b":"placement","c":"3"})");
    EXPECT_EQ(value(config->getParameters("other"), "cs"), R"({"a":"x\"y","b":"2"})");
    EXPECT_EQ(value(config->getParameters("menu"), "sd"), "<none>");
    EXPECT_FALSE(config->isSessionStarted());

    config->startSession();
    EXPECT_TRUE(config->isSessionStarted());
    // Elapsed time is cut to whole seconds, not rounded: 2999 ms gives "2".
    now += 2999;
    EXPECT_EQ(value(config->getParameters("menu"), "sd"), "2");
    // The restart happens at 52999, so 1000 ms later the count is "1"; counted from the first
    // start it would be "3".
    config->startSession();
    now += 1000;
    EXPECT_EQ(value(config->getParameters("menu"), "sd"), "1") << "a second start restarts the count";

    // The value starts at 1 and each direct ad adds one, so two calls give "3".
    config->countDirectAd();
    config->countDirectAd();
    const auto list = config->getParameters("menu");
    EXPECT_EQ(names(list).back(), "si");
    EXPECT_EQ(value(list, "si"), "3");
}

TEST_F(ConfigTest, CustomValuesKeepTheirKeysUntilTheDeviceJoinsThenEachCallStartsFromIt) {
    pf::DeviceInfo::setScreenScale(2);
    auto config = makeConfig();
    EXPECT_EQ(value(config->getParameters("menu"), "cs"), "<none>");
    config->setCustomParameters({{"a", "1"}, {"keep", "k"}});
    // Until the device parameters join, calls accumulate and the first value of a key wins, so "a"
    // stays "1". An empty map therefore changes nothing either.
    config->setCustomParameters({{"a", "2"}});
    EXPECT_EQ(value(config->getParameters("menu"), "cs"), R"({"a":"1","keep":"k"})")
        << "a held key keeps its value";
    config->setCustomParameters({});
    EXPECT_EQ(value(config->getParameters("menu"), "cs"), R"({"a":"1","keep":"k"})");

    // The device's value beats a custom one of the same name: "ppi" is set to "1" here but is
    // reported as 160 times the scale of 2, "320".
    config->setCustomParameters({{"ppi", "1"}});
    config->addDeviceParameters();
    EXPECT_EQ(value(config->getParameters("menu"), "cs"),
              R"({"a":"1","bundleId":"com.example.tides","keep":"k","ppi":"320"})");
    // From here each call rebuilds the values from the device parameters plus its own map. "keep"
    // vanishes, "a" is replaced, and the custom "ppi" still loses to the device.
    config->setCustomParameters({{"a", "3"}, {"ppi", "2"}, {"new", "n"}});
    EXPECT_EQ(value(config->getParameters("menu"), "cs"),
              R"({"a":"3","bundleId":"com.example.tides","new":"n","ppi":"320"})")
        << "the earlier calls' keys are gone";
    // The cs pair keeps its place in the list.
    EXPECT_EQ(names(config->getParameters("menu")),
              (std::vector<std::string>{"did", "mn", "sw", "sh", "nt", "sdk", "ia", "cs", "si"}));

    config->setPlacementCustomParameters("menu", {{"a", "placement"}});
    EXPECT_EQ(value(config->getParameters("menu"), "cs"),
              R"({"a":"placement","bundleId":"com.example.tides","new":"n","ppi":"320"})");
    // An empty map removes the placement's overrides, so "menu" and "other" agree again.
    config->setPlacementCustomParameters("menu", {});
    EXPECT_EQ(value(config->getParameters("menu"), "cs"), value(config->getParameters("other"), "cs"));

    // Targeting of a player who later clears the age: the age goes with the next call.
    config->setCustomParameters({{"age", "25"}, {"gender", "m"}});
    config->setCustomParameters({{"gender", "f"}});
    EXPECT_EQ(value(config->getParameters("menu"), "cs"),
              R"({"bundleId":"com.example.tides","gender":"f","ppi":"320"})");
}

TEST_F(ConfigTest, DeviceParametersCarryTheAdvertisingIdOnlyWithConsent) {
    pf::DeviceInfo::setScreenScale(3);
    struct Case {
        const char* id;
        bool tracking;
        ads::Config::Values expected;
    };
    const Case cases[] = {
        {"", true, {{"bundleId", "com.example.tides"}, {"ppi", "480"}}},
        {"6D92078A-8246-4BA4-AE5B-76104861E7DC", true,
         {{"advertisingId", "6D92078A-8246-4BA4-AE5B-76104861E7DC"},
          {"advertisingTracking", "true"},
          {"bundleId", "com.example.tides"},
          {"ppi", "480"}}},
        {"6D92078A-8246-4BA4-AE5B-76104861E7DC", false, {{"bundleId", "com.example.tides"}, {"ppi", "480"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.tracking ? " on" : " off"));
        // The parameters are computed once per process, so without this each case would see the
        // result of the one before it.
        ads::Config::forgetDeviceParameters();
        setAdvertising(c.id, c.tracking);
        EXPECT_EQ(ads::Config::getDeviceParameters(), c.expected);
    }
    // Once computed, the device is not asked again.
    setAdvertising("", false);
    // A fresh computation at scale 1 would give a "ppi" of "160"; the cached "480" must come back
    // instead.
    pf::DeviceInfo::setScreenScale(1);
    EXPECT_EQ(ads::Config::getDeviceParameters(), cases[2].expected);
}

} // namespace
} // namespace nbx::test
