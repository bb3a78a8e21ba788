/*
 * Checks how ChannelConfig turns the session configuration into channel settings: defaults, the
 * reading of flags and numbers, the choice between groups and the fetch of the default group. A
 * test scripts one reply, builds an nbx::Configuration over it and a ChannelConfig over that. The
 * getters can be read right after construction, but the default group's id arrives later through
 * one of two callbacks, and only while frames are pumped. The tests of the getters pass null
 * callbacks, which leaves that fetch out. Lines in the error log tell a default given after a
 * failed load from one given for a missing value.
 */
#include "glimmo/channel/ChannelConfig.h"
#include "CloudClientSupport.h"
#include "ChannelLog.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "glimmo/channel/ChannelUtils.h"
#include "veltra/core/Configuration.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace glimmotv {
namespace {

using nbx::test::FakeIdentity;
using nbx::test::ScriptServer;


// Has to match the logged text to the letter, since the tests compare whole lines.
std::string fallbackLine(const std::string& key, const std::string& value) {
    return "Failed to fetch configuration information for key " + key + ", using default value " + value;
}

// Each test answers the session configuration from its own script.
class ChannelConfigTest : public nbx::test::RegistryRoots {
protected:
    // A configuration whose first load gets this reply.
    nbx::Configuration& configured(int status, const std::string& body) {
        server.script({{status, body}});
        // The fixture owns the configuration, because ChannelConfig is handed a plain pointer.
        // Holding it by unique_ptr keeps the returned reference valid when the vector grows.
        configurations.push_back(std::make_unique<nbx::Configuration>(&identity));
        return *configurations.back();
    }
    // The text is pasted into the JSON object as it stands, so it must be valid members with
    // quoted keys, or empty for none.
    nbx::Configuration& configured(const std::string& members) {
        return configured(200, R"({"config": {)" + members + "}}");
    }

    // Pumps frames until the default group's answer arrived.
    void waitForAnswer(const bool& answered) {
        // answered is a reference, so the loop sees the change a callback makes during a frame. An
        // ASSERT inside a helper ends only the helper, so the caller's own checks still run after
        // a failed wait.
        ASSERT_TRUE(nbx::test::eventually([&] {
            nbx::test::frame();
            return answered;
        }));
    }

    std::vector<std::string> errorLines() { return test::channelErrorLines(log); }

    nbx::test::LogRecorder log;
    ScriptServer server;
    // Reads the server's address when it is built, so the server must be declared above it. The
    // configurations point to this identity and come last, so they are destroyed first.
    FakeIdentity identity{server.base()};
    std::vector<std::unique_ptr<nbx::Configuration>> configurations;
};

TEST_F(ChannelConfigTest, AnEmptySessionConfigurationGivesEveryDefault) {
    // An empty configuration object is a successful load, so these defaults come without any error
    // line, unlike those after a failed load.
    ChannelConfig config(&configured(""), nullptr, nullptr);
    EXPECT_TRUE(config.isEnabled("glimmotv"));
    EXPECT_FALSE(config.isRedirectEnabled("glimmotv"));
    EXPECT_EQ(config.getZdkGroupId(), "");
    EXPECT_EQ(config.getPelloryGroupId(), "");
    EXPECT_FALSE(config.isZdkEnabled());
    EXPECT_EQ(config.getVideoAdsRatio(), 1);
    EXPECT_FALSE(config.isPromoIosEnabled());
    EXPECT_FALSE(config.isPromoAndroidEnabled());
    EXPECT_FALSE(config.isVideoAgeRatingEnabled());
    EXPECT_TRUE(config.showFacebook());
    EXPECT_TRUE(config.showOther());
    EXPECT_EQ(config.getPrerollPlacement(), "ChannelInterstitial");
    EXPECT_EQ(config.getMidrollPlacement(), "ChannelMidroll");
    EXPECT_EQ(config.getServiceName(), "channel");
    EXPECT_EQ(config.getServiceVersion(), "1.2.1");
    EXPECT_EQ(config.getPromoRefWidth(), 2048);
    EXPECT_EQ(config.getPromoRefHeight(), 1536);
    const std::string base = ChannelConfig::defaultCloudBase();
    // The shape is checked because the addresses below are made by appending a path directly to
    // this base, which needs the closing slash.
    EXPECT_EQ(base.rfind("https://", 0), 0u);
    EXPECT_EQ(base.back(), '/');
    EXPECT_EQ(config.getEnvUrl(), base);
    EXPECT_EQ(config.getFrontUrl(), base + "channelfront/1.2/cinemaPanel");
    // This path carries 1.2, while the process-wide sharingBaseUrl carries the full 1.2.1, so the
    // two are not interchangeable.
    EXPECT_EQ(config.getSharingUrl("glimmotv"), base + "channel/1.2/social/metadata/");
    // Before the configuration is read, sharing addresses start from the service's current version.
    EXPECT_EQ(sharingBaseUrl, base + "channel/1.2.1/social/metadata/");
    EXPECT_EQ(config.getRedirectUrl("glimmotv"), ChannelConfig::defaultRedirectUrl());
    // Without callbacks nothing is fetched for the default group.
    EXPECT_EQ(config.getDefaultGroupId(), "");
    // One request served all the reads above: the configuration is loaded once and kept.
    EXPECT_EQ(server.seen().size(), 1u);
    EXPECT_TRUE(errorLines().empty());
}

// Values as the backend may send them: flags are on only for "1", numbers read as atoi reads.
TEST_F(ChannelConfigTest, FlagsAndNumbersReadTheirTextStrictly) {
    struct Case {
        std::string value; // JSON text of the member
        bool flag;         // "channel.enabled" of the main group
        int number;        // "channel.videoAdsRatio"
    };
    const std::vector<Case> cases = {
        {R"("1")", true, 1},
        {R"("true")", false, 0},
        {R"("12x")", false, 12},
        {R"("x")", false, 0},
        {R"("-3")", false, -3},
        {R"("")", true, 1}, // empty: the defaults
        {R"("99999999999999999999")", false, INT_MAX},
        {R"("-99999999999")", false, INT_MIN},
        {R"("1\u00007")", false, 1},
        {R"(" 1")", false, 1},
        {'"' + std::string(100000, '9') + '"', false, INT_MAX},
        {"1", true, 1}, // a JSON number comes as its digits
    };
    for (const Case& c : cases) {
        ChannelConfig config(
            &configured(R"("channel.enabled": )" + c.value + R"(, "channel.videoAdsRatio": )" + c.value),
            nullptr, nullptr);
        // The text is cut to 20 characters in the failure message because one row has 100000
        // digits.
        EXPECT_EQ(config.isEnabled("glimmotv"), c.flag) << c.value.substr(0, 20);
        EXPECT_EQ(config.getVideoAdsRatio(), c.number) << c.value.substr(0, 20);
    }
}

TEST_F(ChannelConfigTest, TheDefaultGroupIsFetchedAtConstruction) {
    struct Case {
        int status;
        std::string body;
        std::string group;
        bool failed;
    };
    // A missing and an empty member both give the default group and count as success. A member of
    // the wrong kind, here an array, and a failed request give the same group, but through the
    // error callback.
    const std::vector<Case> cases = {
        {200, R"({"config": {"channel.default.groupId": "g1"}})", "g1", false},
        {200, R"({"config": {}})", "glimmotv", false},
        {200, R"({"config": {"channel.default.groupId": ""}})", "glimmotv", false},
        {200, R"({"config": {"channel.default.groupId": [1]}})", "glimmotv", true},
        {500, "down", "glimmotv", true},
    };
    for (const Case& c : cases) {
        bool answered = false;
        int ready = 0;
        std::vector<std::string> errors;
        // The log is shared by the whole table, so only lines added after this count belong to the
        // current row.
        const size_t linesBefore = errorLines().size();
        // The error callback refers to config inside config's own initialiser. This works because
        // the callbacks run later, when waitForAnswer() pumps frames; a direct call from the
        // constructor would read an unfinished object.
        ChannelConfig config(
            &configured(c.status, c.body),
            [&] {
                ++ready;
                answered = true;
            },
            [&](const std::string& message) {
                // The group is already set when the caller hears of the failure.
                EXPECT_EQ(config.getDefaultGroupId(), "glimmotv");
                errors.push_back(message);
                answered = true;
            });
        // Construction only starts the fetch, so the id stays empty until the answer has been
        // handled.
        EXPECT_EQ(config.getDefaultGroupId(), "");
        waitForAnswer(answered);
        EXPECT_EQ(config.getDefaultGroupId(), c.group) << c.body;
        EXPECT_EQ(ready, c.failed ? 0 : 1) << c.body;
        ASSERT_EQ(errors.size(), c.failed ? 1u : 0u) << c.body;
        const auto lines = errorLines();
        ASSERT_EQ(lines.size() - linesBefore, c.failed ? 1u : 0u) << c.body;
        if (c.failed) {
            EXPECT_FALSE(errors[0].empty());
            EXPECT_EQ(lines.back(), fallbackLine("channel.default.groupId", "glimmotv"));
        }
    }
}

TEST_F(ChannelConfigTest, ReadsAfterAFailedLoadGiveTheDefaultAndSaySo) {
    ChannelConfig config(&configured(500, "down"), nullptr, nullptr);
    EXPECT_EQ(config.getValueFor("channel.placements.preroll", "ChannelInterstitial"), "ChannelInterstitial");
    EXPECT_TRUE(config.isEnabled("glimmotv"));
    const auto lines = errorLines();
    // At least two, because isEnabled() may read more than one key.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], fallbackLine("channel.placements.preroll", "ChannelInterstitial"));
    // isEnabled() first has to learn the main group's id to compare it with the argument, so this
    // key fails before the enabled flag does.
    EXPECT_EQ(lines[1], fallbackLine("channel.glimmotv.groupId", "glimmotv"));
}

TEST_F(ChannelConfigTest, AnAnswerAfterTheConfigIsGoneIsNotDelivered) {
    nbx::Configuration& configuration = configured(R"("channel.default.groupId": "g1")");
    bool called = false;
    auto config = std::make_unique<ChannelConfig>(
        &configuration, [&] { called = true; }, [&](const std::string&) { called = true; });
    // No frame has run yet, so the answer to the constructor's fetch cannot have been delivered.
    config.reset();
    // The service's worker answers in order: once this answer is in, the first one was handled too.
    bool later = false;
    // Both outcomes set the flag, because only the arrival of the answer matters here.
    configuration.fetch(
        "x", [&](const std::string&, const std::string&) { later = true; }, [&](const std::string&) { later = true; });
    waitForAnswer(later);
    EXPECT_FALSE(called);
}

TEST_F(ChannelConfigTest, GroupsAreMatchedByTheirConfiguredIds) {
    ChannelConfig config(&configured(R"(
        "channel.glimmotv.groupId": "main", "channel.zdk.groupId": "zdk", "channel.pellory.groupId": "pel",
        "channel.zdk.enabled": "1", "channel.pellory.enabled": "0",
        "channel.redirect_enabled": "0", "channel.zdk.redirect_enabled": "1",
        "channel.pellory.redirect_enabled": "1",
        "channel.redirect_url": "https://r.main", "channel.zdk.redirect_url": "https://r.zdk",
        "channel.sharing_url": "https://s.main/", "channel.pellory.sharing_url": "https://s.other/")"),
                         nullptr, nullptr);
    const std::string site = ChannelConfig::defaultRedirectUrl();
    struct Case {
        std::string group;
        bool enabled;
        bool redirected;
        std::string redirectUrl;
        std::string sharingUrl;
    };
    // main has no enabled member and takes the default, which is on. Its redirect address is
    // returned although its redirect flag is off, so callers have to ask for the flag themselves.
    // zdk gets the main sharing address, and pel, with no redirect address configured, gets the
    // default site. Ids that match no group are off but still receive pellory's sharing address.
    const std::vector<Case> cases = {
        {"main", true, false, "https://r.main", "https://s.main/"},
        {"zdk", true, true, "https://r.zdk", "https://s.main/"},
        {"pel", false, true, site, "https://s.other/"},
        {"glimmotv", false, false, site, "https://s.other/"}, // the default id was replaced
        {"unknown", false, false, site, "https://s.other/"},
        {"", false, false, site, "https://s.other/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config.isEnabled(c.group), c.enabled) << c.group;
        EXPECT_EQ(config.isRedirectEnabled(c.group), c.redirected) << c.group;
        EXPECT_EQ(config.getRedirectUrl(c.group), c.redirectUrl) << c.group;
        EXPECT_EQ(config.getSharingUrl(c.group), c.sharingUrl) << c.group;
    }
}

TEST_F(ChannelConfigTest, AnEmptyGroupIsNotTakenForAnUnsetZdkGroup) {
    ChannelConfig config(&configured(R"("channel.zdk.enabled": "1", "channel.zdk.redirect_enabled": "1",
                                        "channel.zdk.redirect_url": "https://r.zdk",
                                        "channel.sharing_url": "https://s.main/",
                                        "channel.pellory.sharing_url": "https://s.other/")"),
                         nullptr, nullptr);
    // No zdk group id is configured, so it reads as empty. A bare comparison would match the empty
    // group to it and switch on both the group and its redirect.
    EXPECT_FALSE(config.isEnabled(""));
    EXPECT_FALSE(config.isRedirectEnabled(""));
    EXPECT_EQ(config.getRedirectUrl(""), ChannelConfig::defaultRedirectUrl());
    EXPECT_EQ(config.getSharingUrl(""), "https://s.other/");
    // The flag itself is on, so the refusals above come from the group match and not from the
    // flag.
    EXPECT_TRUE(config.isZdkEnabled());
}

TEST_F(ChannelConfigTest, TheDeviceQueryEncodesTheFactsAndEndsWithTheViewSize) {
    EXPECT_EQ(ChannelConfig::makeDeviceQuery("Linux", "12", "a,b", 2048, 1536),
              "on=Linux&ov=12&dm=a%2Cb&sw=2048&sh=1536");
    // Empty facts keep their keys, and sizes are written as given with no range check.
    EXPECT_EQ(ChannelConfig::makeDeviceQuery("", "", "", 20000000, -1), "on=&ov=&dm=&sw=20000000&sh=-1");

    // The parameters and the device query do not need a configuration, so null is enough here.
    ChannelConfig config(nullptr, nullptr, nullptr);
    ChannelConfig::Params params;
    params.width = 2048;
    params.height = 1536;
    params.timeout = 60;
    params.imageFolder = "glimmodata/images";
    config.setParams(params);
    EXPECT_EQ(config.getParams().imageFolder, "glimmodata/images");
    const std::string query = config.getDeviceQuery();
    EXPECT_EQ(query.rfind("on=Linux&ov=", 0), 0u) << query;
    const std::string tail = "&sw=2048&sh=1536";
    // Keeps the subtraction below from wrapping around on a short query. Only the two ends are
    // compared, because the system version and the device between them depend on the machine.
    ASSERT_GE(query.size(), tail.size());
    EXPECT_EQ(query.substr(query.size() - tail.size()), tail);
}

} // namespace
} // namespace glimmotv
