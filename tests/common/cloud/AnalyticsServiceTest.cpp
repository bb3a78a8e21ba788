/*
 * Checks the path of an analytics event from a script's Analytics.logEvent, or from a push that
 * opened the game, to those who hear it. Engine listeners get every accepted event, the
 * analytics-service client writes its calls to a file as JSON lines, and the cloud service uploads
 * to a fake collector while the game is active. The fixture reads the last two back through
 * clientEvents() and uploaded(). Uploads arrive some time after the call, so tests run frames
 * until the awaited event is there.
 */
#include "cloud/VeltraAnalytics/AnalyticsService.h"

#include "CloudServiceFixture.h"
#include "gamelua/AnalyticsServiceListener.h"
#include "lang/Analytics.h"
#include "lang/event/EventProcessor.h"
#include "pf/AnalyticsClient.h"
#include "pf/DeviceInfo.h"
#include "util/JSON.h"
#include "veltra/analytics/SessionManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Parameters = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

const std::string API_KEY = "ABCDEFGHIJ0123456789";

// Every event the engine's analytics hands its listeners.
class RecordingListener : public lang::analytics::Listener {
public:
    // Registers itself by address for exactly its own lifetime, so the scope of a recorder decides
    // which events it holds. It must not be copied or moved while registered.
    RecordingListener() { lang::analytics::addListener(this); }
    ~RecordingListener() override { lang::analytics::removeListener(this); }
    void onEvent(const lang::analytics::EventRecord& event) override {
        // Keeps its own strings, so the events can be compared after the record passed in is gone.
        events.emplace_back(event.name, event.params);
    }
    std::vector<std::pair<std::string, Parameters>> events;
};

class AnalyticsServiceTest : public cloud_test::CloudServiceTest {
protected:
    void SetUp() override {
        // The key is static state of the listener and is set before any service exists, because
        // the listener is made once per process and outlives a single service.
        gamelua::AnalyticsServiceListener::setApiKey(API_KEY);
        CloudServiceTest::SetUp();
        backend.addAnalytics("APP");
        backend.addTime("APP");
        backend.endpoint("GET", "/configuration/1.0/sessions/my", nbx::test::FakeBackend::Access::Open,
                         [](const nbx::test::Seen&) {
                             return nbx::test::Reply{200, R"({"config":{}})"};
                         });
    }
    void TearDown() override {
        // The service was built on game.get(), a plain pointer, so it goes before the base fixture
        // is torn down.
        service.reset();
        CloudServiceTest::TearDown();
    }

    cloud::AnalyticsService& makeService() {
        // The new service is complete before the assignment destroys an earlier one. A test that
        // wants no overlap calls service.reset() first.
        service = std::make_unique<cloud::AnalyticsService>(nullptr, game.get(),
                                                            nbx::analytics::DispatcherTiming{50, 300, 10000});
        return *service;
    }
    // The analytics-service client's calls, each as its JSON line.
    std::vector<util::JSON> clientCalls() {
        // Reads the file afresh on each call, so the result covers what the client has written up
        // to now, other calls such as startSession included.
        std::istringstream in(readFile(appData + pf::AnalyticsClient::FILE_NAME));
        std::vector<util::JSON> calls;
        for (std::string line; std::getline(in, line);)
            calls.push_back(util::JSON::parse(line));
        return calls;
    }
    Texts clientEvents() {
        Texts names;
        for (const auto& call : clientCalls())
            if (call.at("call").getString() == "logEvent") names.push_back(call.at("name").getString());
        return names;
    }
    // The names of the events the fake's collector received, in order.
    Texts uploaded() {
        // Goes through the requests in the order the fake saw them and skips those from which no
        // log can be read. One request may carry several events.
        Texts names;
        for (const auto& seen : backend.seen("POST", "/collector/1.0/events"))
            if (auto log = nbx::test::FakeBackend::uploadedLog(seen))
                for (const auto& event : log->events)
                    names.push_back(event.name);
        return names;
    }
    bool uploadedHas(const std::string& name) {
        const Texts names = uploaded();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    std::unique_ptr<cloud::AnalyticsService> service;
};

TEST_F(AnalyticsServiceTest, LogEventTakesItsParametersFromTheArgumentsGiven) {
    makeService();
    struct Case {
        const char* call;
        Parameters parameters;
    };
    // A lone key gets an empty value. From a table only pairs with both a string key and a string
    // value are kept, so n, [1] and t drop out and key stays. Too many arguments, or a second one
    // that is neither string nor table, still log the event, but without parameters.
    const std::vector<Case> cases = {
        {"Analytics.logEvent('e')", {}},
        {"Analytics.logEvent('e', 'key')", {{"key", ""}}},
        {"Analytics.logEvent('e', {key = 'v', n = 1, [1] = 'x', t = {}})", {{"key", "v"}}},
        {"Analytics.logEvent('e', 'key', 'v')", {{"key", "v"}}},
        {"Analytics.logEvent('e', 'a', 'b', 'c')", {}},
        {"Analytics.logEvent('e', 7)", {}},
        {"Analytics.logEvent('e', true)", {}},
    };
    for (const auto& c : cases) {
        RecordingListener events;
        run(c.call);
        ASSERT_EQ(events.events.size(), 1u) << c.call;
        EXPECT_EQ(events.events[0].first, "e") << c.call;
        EXPECT_EQ(events.events[0].second, c.parameters) << c.call;
    }
    // A name that is not a string, or a key and value of which one is not, is a script error. The
    // number 5 is not turned into text, and the event must not get out at all.
    for (const char* call :
         {"Analytics.logEvent(5)", "Analytics.logEvent()", "Analytics.logEvent('e', 'k', 5)",
          "Analytics.logEvent('e', 5, 'v')", "Analytics.logEvent(nil, 'k')"}) {
        RecordingListener events;
        EXPECT_NE(scriptError(call), "") << call;
        EXPECT_TRUE(events.events.empty()) << call;
    }
    // Each of them reached the analytics-service client as well.
    const Texts client = clientEvents();
    // The count is exact, so it also shows that the failed calls named 'e' did not reach the
    // client.
    EXPECT_EQ(std::count(client.begin(), client.end(), "e"), long(cases.size()));
}

TEST_F(AnalyticsServiceTest, TheCloudHearsEventsOnlyWhileTheGameIsActive) {
    makeService();
    EXPECT_TRUE(service->getSessionManager().isStarted());
    run("Analytics.logEvent('first', 'k', 'v')");
    // Each try runs a frame before it looks, so that work waiting for the game's thread can go on
    // between tries.
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame(0);
        return uploadedHas("first");
    }));
    service->activate(false);
    EXPECT_FALSE(service->getSessionManager().isStarted());
    run("Analytics.logEvent('hidden')");
    service->activate(true);
    run("Analytics.logEvent('again')");
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame(0);
        return uploadedHas("again");
    }));
    // Looked at only after 'again' has arrived. Any earlier, 'hidden' could be absent just because
    // its upload was still to come.
    EXPECT_FALSE(uploadedHas("hidden"));
    // The analytics-service client heard all three.
    const Texts client = clientEvents();
    for (const char* name : {"first", "hidden", "again"})
        EXPECT_NE(std::find(client.begin(), client.end(), name), client.end()) << name;
}

TEST_F(AnalyticsServiceTest, OneListenerReportsTheDeviceOncePerProcess) {
    makeService();
    // The first service is gone before the second is made. A listener added by each of them would
    // write "once" twice, and a device report tied to the service or to activate() would show up
    // again.
    service.reset();
    makeService();
    service->activate(false);
    service->activate(true);
    lang::analytics::logEvent("once", {});
    pf::DeviceInfo device;
    int deviceInfo = 0, once = 0, sessions = 0;
    for (const auto& call : clientCalls()) {
        const std::string what = call.at("call").getString();
        sessions += what == "startSession";
        if (what != "logEvent") continue;
        once += call.at("name").getString() == "once";
        if (call.at("name").getString() != "Device Info") continue;
        ++deviceInfo;
        // Both sides are turned to text with the same setting, so the comparison covers the names
        // and values and shows that there are no further parameters.
        EXPECT_EQ(call.at("parameters").toString(false),
                  util::JSON::fromMap(
                      {{"Hardware Model", device.getModel()}, {"OS Version", device.getOSVersion()}})
                      .toString(false));
    }
    // ctest gives each test a process of its own; a run of the whole program made the listener earlier.
    if (sessions == 0) GTEST_SKIP() << "the listener was made by an earlier test of this process";
    EXPECT_EQ(deviceInfo, 1);
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(once, 1);
    // The client's file must not hold the key in plain text.
    EXPECT_EQ(readFile(appData + pf::AnalyticsClient::FILE_NAME).find(API_KEY), std::string::npos);
}

TEST_F(AnalyticsServiceTest, APushThatOpenedTheGameReachesTheScripts) {
    makeService();
    const std::string opened = std::string(cloud::AnalyticsService::PUSH_OPENED_EVENT);
    const std::string service42 = R"("service": {"id": "channel", "content": "42"})";
    struct Case {
        std::string payload;
        bool active;
        std::string heard;
        bool warns;
    };
    const auto payload = [&service42](const std::string& rest) {
        return cloud_test::join("{", service42, rest, "}");
    };
    const auto report = [&opened](const std::string& text) {
        return cloud_test::join(opened, "(channel_42,", text, ")");
    };
    const std::string longText(1 << 20, 'a');
    // An alert under "aps" wins over "gcm", and an "aps" object without an alert gives an empty
    // text rather than the one from "gcm". Only when "aps" is no object does "gcm" count. A
    // missing service or content is passed over in silence, while a wrong type or unreadable JSON
    // warns. The 100000 nested arrays parse but hold no service, so they give neither a report nor
    // a warning.
    const std::vector<Case> cases = {
        {payload(R"(, "aps": {"alert": "New episode"}, "gcm": {"alert": "other"})"), false,
         report("New episode"), false},
        {payload(R"(, "aps": {"alert": "New episode"})"), true, "", false},
        {R"({"service": {"id": "channel"}, "aps": {"alert": "x"}})", false, "", false},
        {R"({"aps": {"alert": "x"}})", false, "", false},
        {payload(R"(, "aps": {"badge": 1}, "gcm": {"alert": "other"})"), false, report(""), false},
        {payload(R"(, "aps": "text", "gcm": {"alert": "Second"})"), false, report("Second"), false},
        {payload(""), false, report(""), false},
        {payload(R"(, "aps": {"alert": {"body": "x"}})"), false, "", true},
        {R"({"service": {"id": 4, "content": "42"}})", false, "", true},
        {R"({"service": "channel"})", false, "", true},
        {"", false, "", true},
        {"not json", false, "", true},
        {cloud_test::join(std::string(100000, '['), std::string(100000, ']')), false, "", false},
        {payload(cloud_test::join(R"(, "aps": {"alert": ")", longText, "\"}")), false, report(longText),
         false},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters, since one payload is over a million characters long.
        SCOPED_TRACE(c.payload.substr(0, 80));
        run("heard = {}");
        nbx::test::LogRecorder warnings;
        lang::event::EventProcessor::getDefault()->fire(
            gamelua::VeltraCloudManager::EVENT_REMOTE_NOTIFICATION_RECEIVED, std::string("channel"),
            c.payload, c.active);
        EXPECT_EQ(heard(), c.heard);
        bool warned = false;
        // Level, empty tag and the whole message must match, so other warnings during the call do
        // not count.
        for (const auto& r : warnings.records())
            warned = warned ||
                     (r.level == lang::log::WARNING && r.tag.empty() &&
                      r.message == "Can't parse the JSON payload of a remote notification for analytics");
        EXPECT_EQ(warned, c.warns);
    }
    // Gone with the service.
    service.reset();
    run("heard = {}");
    // The first payload was reported while the service lived, so silence now means that its
    // handler went with it.
    lang::event::EventProcessor::getDefault()->fire(
        gamelua::VeltraCloudManager::EVENT_REMOTE_NOTIFICATION_RECEIVED, std::string("channel"),
        cases[0].payload, false);
    EXPECT_EQ(heard(), "");
}

TEST_F(AnalyticsServiceTest, ANewIdentitySessionCarriesTheEventsFromThenOn) {
    makeService();
    const auto other =
        std::make_shared<nbx::test::FakeIdentity>(backend.base(), backend.issueToken("access", "other"));
    lang::event::EventProcessor::getDefault()->fire(
        gamelua::VeltraCloudManager::EVENT_IDENTITY_SESSION_CHANGED,
        std::shared_ptr<nbx::IdentitySessionBase>(other));
    run("Analytics.logEvent('later')");
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame(0);
        return uploadedHas("later");
    }));
    // One upload with 'later' under the other session's token is enough, as requests from before
    // the change may be among those seen.
    bool underOther = false;
    for (const auto& seen : backend.seen("POST", "/collector/1.0/events"))
        if (auto log = nbx::test::FakeBackend::uploadedLog(seen))
            for (const auto& event : log->events)
                underOther =
                    underOther || (event.name == "later" && log->accessToken == other->getAccessToken());
    EXPECT_TRUE(underOther);
}

} // namespace
