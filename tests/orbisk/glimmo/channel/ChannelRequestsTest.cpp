/*
 * Runs ChannelRequests against a scripted HTTP server and checks which requests arrive, what they
 * carry and which callback comes back. The fixture first loads a session configuration from that
 * same server, so the first request seen belongs to the load and the tests count only what follows
 * it. Calls start on the test's thread, which then pumps frames until an Outcome has counted a
 * success or a failure. Failures are also checked by the text they leave in the recorded log. The
 * path rules and the address parser are static and are tested from tables without a server answer.
 */
#include "glimmo/channel/ChannelRequests.h"
#include "CloudClientSupport.h"
#include "ChannelLog.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "veltra/core/Configuration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace glimmotv {
namespace {

using nbx::test::FakeIdentity;
using nbx::test::ScriptServer;

const DeviceFacts DEVICE{"Linux", "12", "a,b"};
// The query expected for DEVICE. The comma of "a,b" stands as %2C, so a value left raw or encoded
// twice (%252C) fails the comparison. sw and sh are the width and height that configure() puts
// into the parameters.
const std::string DEVICE_QUERY = "on=Linux&ov=12&dm=a%2Cb&sw=1136&sh=640";

// Sets an environment variable for one test, or clears it, and puts back what was there.
class EnvVar {
public:
    // The name is kept as a pointer, so it must outlive the object; the tests pass literals. The
    // old value is copied before setenv runs, since the text getenv points to may change with the
    // environment. A null value clears the variable, which is not the same as setting it to "".
    EnvVar(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // An unset variable is unset again rather than left empty, because code that reads the
    // environment can tell the two apart.
    ~EnvVar() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    // A copy would put the old value back a second time, possibly over a newer one.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// What one call delivered on the main thread.
struct Outcome {
    int successes = 0;
    int failures = 0;
    std::string body;
    // Starts true and is and-ed by bodyTo(), so one callback on another thread leaves it false for
    // good. It is also true when no callback ran, so it means something only together with the
    // success count.
    bool onMainThread = true;
};

class ChannelRequestsTest : public nbx::test::RegistryRoots {
protected:
    // The base is set up first and torn down last, so the settings made here lie wholly inside its
    // lifetime.
    void SetUp() override {
        RegistryRoots::SetUp();
        PlatformSettings platform;
        platform.bundleIdentifier = "com.example.tides";
        setPlatformSettings(platform);
    }
    // The platform settings are set through a free function and outlive the fixture. Putting the
    // defaults back keeps this bundle identifier out of later tests.
    void TearDown() override {
        setPlatformSettings({});
        RegistryRoots::TearDown();
    }

    // The channel configuration over a session configuration of these members, loaded now.
    ChannelConfig& configure(const std::string& members = "") {
        // The members are spliced in as raw text, so they must be JSON pairs without outer braces,
        // such as "a": "1", "b": "2". An empty string gives {"config": {}}.
        server.script({{200, R"({"config": {)" + members + "}}"}});
        configuration = std::make_unique<nbx::Configuration>(identity.get());
        config = std::make_unique<ChannelConfig>(configuration.get(), nullptr, nullptr);
        // Called for its effect and not its result: it makes the load happen here, so that the
        // load's request is the first one the server sees. sent() depends on that.
        config->getServiceName();
        ChannelConfig::Params params;
        params.width = 1136;
        params.height = 640;
        config->setParams(params);
        return *config;
    }

    // Loads a configuration without members only if the test has not made one, so a test that
    // needs members has to call configure() first. The requests get a plain pointer to the
    // configuration but a share in the identity.
    std::unique_ptr<ChannelRequests> makeRequests(size_t workers = 4) {
        if (!config) configure();
        ChannelRequests::Settings settings;
        settings.workers = workers;
        settings.playbackLogDomain = "backend.test";
        // Fixed facts instead of the machine's own, so that DEVICE_QUERY holds wherever the test
        // runs.
        settings.device = [] { return DEVICE; };
        return std::make_unique<ChannelRequests>(config.get(), identity, settings);
    }

    // Requests after the configuration's load.
    std::vector<nbx::test::Seen> sent() {
        std::vector<nbx::test::Seen> seen = server.seen();
        // Needs at least one request to have been seen, since erasing from an empty vector is
        // undefined. A loaded configuration guarantees it.
        seen.erase(seen.begin());
        return seen;
    }

    ChannelRequests::BodyCallback bodyTo(Outcome& outcome) {
        // The thread is noted when the callback is made, not when it runs, so bodyTo() must be
        // called on the main thread. The outcome is held by reference and has to live until the
        // callback can no longer come.
        const std::thread::id main = std::this_thread::get_id();
        return [&outcome, main](const std::string& body) {
            ++outcome.successes;
            outcome.body = body;
            outcome.onMainThread = outcome.onMainThread && std::this_thread::get_id() == main;
        };
    }
    ChannelRequests::DoneCallback doneTo(Outcome& outcome) {
        return [&outcome] { ++outcome.successes; };
    }
    ChannelRequests::DoneCallback failureTo(Outcome& outcome) {
        return [&outcome] { ++outcome.failures; };
    }

    static void pumpUntil(const std::function<bool()>& done) {
        // The frame runs before the condition is asked, so work that it delivers counts at once. A
        // timeout ends only this helper and not the test, whose own expectations then fail on the
        // counts.
        ASSERT_TRUE(nbx::test::eventually([&] {
            nbx::test::frame();
            return done();
        }));
    }
    static void awaitOne(const Outcome& outcome) {
        // Either callback ends the wait, so the wrong one shows up in the counts at once instead
        // of as a timeout.
        pumpUntil([&] { return outcome.successes + outcome.failures > 0; });
    }

    std::vector<std::string> errorLines() { return test::channelErrorLines(log); }

    nbx::test::LogRecorder log;
    ScriptServer server;
    // Built from the server's address, so the server has to be declared above it. Destruction runs
    // the other way: the channel configuration goes before the session configuration it points to,
    // and the server outlives them both.
    std::shared_ptr<FakeIdentity> identity = std::make_shared<FakeIdentity>(server.base());
    std::unique_ptr<nbx::Configuration> configuration;
    std::unique_ptr<ChannelConfig> config;
};

TEST_F(ChannelRequestsTest, ANullConfigurationIsReportedBeforeANullIdentity) {
    configure();
    // Both arguments are null here, so the message tells which check comes first.
    EXPECT_EQ(thrownText<nbx::Exception>([] { ChannelRequests(nullptr, nullptr); }),
              "ChannelRequests::ChannelRequests: Invalid 'config' argument.");
    EXPECT_EQ(thrownText<nbx::Exception>([&] { ChannelRequests(config.get(), nullptr); }),
              "ChannelRequests::ChannelRequests: Invalid 'identity' in config.");
}

TEST_F(ChannelRequestsTest, TheFrontAddressCarriesDeviceLocaleBundleAndGroupButNoToken) {
    struct Case {
        const char* viewLocale;
        const char* language;
        const char* locale;
    };
    const Case cases[] = {
        {"de_DE", "fr_FR", "de_DE"}, // the view's locale wins
        {"", "fr_FR:it_IT", "fr_FR"}, // else the first preferred locale
        {"", nullptr, "en_EN"},      // else the fixed one
    };
    configure(R"("channel.front_url": "https://front.test/panel?x=1")");
    auto requests = makeRequests();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The four variables are fixed together. With only LANGUAGE set, a LANG of the machine
        // could supply the locale in the last case, which expects the built-in en_EN.
        EnvVar language("LANGUAGE", c.language);
        EnvVar all("LC_ALL", nullptr);
        EnvVar messages("LC_MESSAGES", nullptr);
        EnvVar lang("LANG", nullptr);
        // Read, changed and set again, so that the width and height from configure() stay as they
        // are.
        ChannelConfig::Params params = config->getParams();
        params.locale = c.viewLocale;
        config->setParams(params);
        Outcome outcome;
        requests->requestChannelFrontUrl("g7", bodyTo(outcome), failureTo(outcome));
        awaitOne(outcome);
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_EQ(outcome.body, "https://front.test/panel?x=1?" + DEVICE_QUERY + "&locale=" + c.locale +
                                    "&bundleId=com.example.tides&groupId=g7");
    }
    // The address is the web view's to load: nothing was requested here.
    EXPECT_TRUE(sent().empty());
}

// A match with the zdk group is decided before the default group: with zdk on and both groups
// "glimmotv" the path is gaming/videos, not content/videos. Without a match "glimmotv" becomes
// "content" and another group stands as it is. A suffix that is not empty follows after a slash,
// as in g/videos/x.
TEST_F(ChannelRequestsTest, ContentPathsFollowTheGroupAndTheZdkSetting) {
    struct Case {
        bool zdkEnabled;
        const char* zdkGroup;
        const char* group;
        const char* suffix;
        const char* path;
    };
    const Case cases[] = {
        {false, "", "glimmotv", "", "content/videos"},
        {false, "", "g", "", "g/videos"},
        {false, "", "g", "x", "g/videos/x"},
        {false, "", "glimmotv", "v1", "content/videos/v1"},
        {true, "z", "z", "", "gaming/videos"},
        {true, "glimmotv", "glimmotv", "", "gaming/videos"},
        {true, "z", "g", "", "g/videos"},
        {false, "z", "z", "", "z/videos"},
        // An unset zdk group never matches a group by being empty.
        {true, "", "g", "", "g/videos"},
    };
    for (const Case& c : cases) {
        ChannelRequests::ContentTarget target;
        target.zdkEnabled = c.zdkEnabled;
        target.zdkGroupId = c.zdkGroup;
        EXPECT_EQ(ChannelRequests::getVideosContentPath(target, c.group, c.suffix), c.path)
            << c.group << " " << c.suffix << " " << c.zdkEnabled;
    }
}

TEST_F(ChannelRequestsTest, ContentIsFetchedWithThePlatformParametersEncodedOnce) {
    configure(R"("channel.base_url.service": "chan", "channel.base_url.version": "9.9",
                 "channel.zdk.enabled": "1", "channel.zdk.groupId": "glimmotv")");
    auto requests = makeRequests();
    // Scripted once configure() has done its load, so that the load cannot use up the content
    // answer.
    server.script({{200, R"({"content": []})"}});
    Outcome outcome;
    requests->requestVideosContent("glimmotv", bodyTo(outcome), failureTo(outcome));
    awaitOne(outcome);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(outcome.body, R"({"content": []})");
    const auto seen = sent();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    // Service and version give the first two segments. The third is "gaming" because zdk is on and
    // its group equals the one asked for.
    EXPECT_EQ(seen[0].path, "/chan/9.9/gaming/videos");
    EXPECT_EQ(seen[0].query, DEVICE_QUERY);
    EXPECT_EQ(seen[0].header("X-Access-Token"), "token-1");
}

// A call succeeds only with content. A 204 fails although it is a success status, and as it has no
// body the logged line ends after the colon. A 401 is not reported at all when a new login and a
// second try succeed.
TEST_F(ChannelRequestsTest, ContentFailuresAreLoggedAndReported) {
    struct Case {
        std::vector<ScriptServer::Answer> answers;
        bool success;
        const char* logged;
    };
    const Case cases[] = {
        // Accepted by the client, but no content.
        {{{204, ""}}, false, "ChannelRequests::getVideosContentRequest failed: "},
        {{{500, "broken"}}, false, "ChannelRequests::getVideosContentRequest failed: broken"},
        {{{404, "gone"}}, false, "ChannelRequests::getVideosContentRequest failed: gone"},
        {{{401, "expired"}, {200, "{}"}}, true, nullptr},
    };
    configure();
    auto requests = makeRequests();
    int logins = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.front().status);
        server.script(c.answers);
        // The recorder keeps the lines of the earlier cases, so each case is judged by how many it
        // adds.
        const size_t linesBefore = errorLines().size();
        Outcome outcome;
        requests->requestVideosContent("g", bodyTo(outcome), failureTo(outcome));
        awaitOne(outcome);
        EXPECT_EQ(outcome.successes, c.success ? 1 : 0);
        EXPECT_EQ(outcome.failures, c.success ? 0 : 1);
        const auto lines = errorLines();
        if (c.logged) {
            ASSERT_EQ(lines.size(), linesBefore + 1);
            EXPECT_EQ(lines.back(), c.logged);
        } else {
            EXPECT_EQ(lines.size(), linesBefore);
            // The case without a logged line is the one answered with 401, so this counts the
            // logins to expect.
            ++logins;
        }
    }
    // One renewal for the one 401.
    EXPECT_EQ(identity->logins, logins);
}

TEST_F(ChannelRequestsTest, AnEmptyTokenFailsWithoutARequest) {
    configure();
    // Cleared after the configuration has loaded, so only the content call meets the empty token.
    // The logged text comes from the client, and no request reaches the server.
    identity->clearAccessToken();
    auto requests = makeRequests();
    Outcome outcome;
    requests->requestVideosContent("g", bodyTo(outcome), failureTo(outcome));
    awaitOne(outcome);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(errorLines().back(),
              "ChannelRequests::getVideosContentRequest failed: HttpCloudClient: access token is empty");
}

TEST_F(ChannelRequestsTest, APlaybackAddressIsReissuedWithItsQueryAsItStood) {
    auto requests = makeRequests();
    Outcome outcome;
    // The event text is added as a last pair, event=Q25. The pairs before it keep their order and
    // spelling: %20 becomes neither a space nor %2520.
    requests->sendPlaybackEvent("https://log.backend.test/channel/1.2.1/log/v1?a=%20b&c=d", "Q25",
                                doneTo(outcome), failureTo(outcome));
    awaitOne(outcome);
    EXPECT_EQ(outcome.successes, 1);
    const auto seen = sent();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    // The identity's server, not the address's host.
    EXPECT_EQ(seen[0].path, "/channel/1.2.1/log/v1");
    EXPECT_EQ(seen[0].query, "a=%20b&c=d&event=Q25");
    EXPECT_EQ(seen[0].header("X-Access-Token"), "token-1");
}

TEST_F(ChannelRequestsTest, PlaybackAddressesAreReadByTheirDomainSuffix) {
    const std::string many = [] {
        std::string query;
        // Each pair brings its own '&', so the query starts with one. The empty piece before it is
        // left out and exactly 1000 pairs remain.
        for (int i = 0; i < 1000; ++i)
            query += "&p" + std::to_string(i) + "=" + std::to_string(i);
        return query;
    }();
    struct Case {
        std::string address;
        bool read;
        std::string path;
        size_t pairs;
    };
    // The host must have something in front of the domain suffix, so backend.test alone is
    // refused. The first two path segments must not be empty and are dropped; what follows must
    // not be empty either and becomes the path: /channel/1.2.1/log/v1 gives log/v1. Slashes behind
    // the '?' do not count as path. Of "=&a&b=c=d&e=f&&" only "=" and "e=f" hold exactly one '=',
    // so two pairs are left.
    const Case cases[] = {
        {"https://log.backend.test/channel/1.2.1/log/v1?a=1", true, "log/v1", 1},
        {"https://log.backend.test/channel/1.2.1/log", true, "log", 0},
        {"https://log.backend.test/channel/1.2.1/log?", true, "log", 0},
        // Pieces that are not exactly name=value are left out.
        {"https://log.backend.test/s/v/p?=&a&b=c=d&e=f&&", true, "p", 2},
        {"https://log.backend.test/s/v/p?=", true, "p", 1},
        {"https://log.backend.test/s/v/p?" + many, true, "p", 1000},
        {"https://log.backend.test/s/v/p?q=" + std::string(65536, 'x'), true, "p", 1},
        {"https://backend.test/channel/1.2.1/log", false, "", 0},
        {"https://log.other.test/channel/1.2.1/log", false, "", 0},
        {"https://log.backend.test/channel/1.2.1", false, "", 0},
        {"https://log.backend.test/channel/1.2.1/", false, "", 0},
        {"https://log.backend.test/channel//log", false, "", 0},
        {"https://log.backend.test//1/log", false, "", 0},
        {"https://log.backend.test/channel?x=/1/log", false, "", 0},
        {"", false, "", 0},
        {std::string(65536, '/'), false, "", 0},
    };
    for (const Case& c : cases) {
        const auto call = ChannelRequests::parsePlaybackAddress(c.address, "backend.test");
        // Stops the test on a mismatch, and the next line skips refused addresses, so the call is
        // read only where there is one. The message is cut to 80 characters because some addresses
        // are 64 KB long.
        ASSERT_EQ(call.has_value(), c.read) << c.address.substr(0, 80);
        if (!call) continue;
        EXPECT_EQ(call->path, c.path) << c.address.substr(0, 80);
        EXPECT_EQ(call->query.size(), c.pairs) << c.address.substr(0, 80);
    }
}

TEST_F(ChannelRequestsTest, UnreadablePlaybackAddressesAndRefusalsFailAndAreLogged) {
    auto requests = makeRequests();
    struct Case {
        std::string address;
        std::vector<ScriptServer::Answer> answers;
        bool sent;
        std::string logged;
    };
    const Case cases[] = {
        {"https://log.elsewhere.test/channel/1.2.1/log", {}, false,
         "Failed to log PlaybackEvent: not a playback-log address"},
        {"https://log.backend.test/channel/1.2.1", {}, false,
         "Failed to log PlaybackEvent: not a playback-log address"},
        {"https://log.backend.test/channel/1.2.1/log", {{500, "down"}}, true, "Failed to log PlaybackEvent: down"},
        {"https://log.backend.test/channel/1.2.1/log", {{204, ""}}, true, "Failed to log PlaybackEvent: "},
    };
    // sent() grows over all the cases, so the expected number is a running total. The two refused
    // addresses must not add to it.
    size_t sentCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        server.script(c.answers);
        Outcome outcome;
        requests->sendPlaybackEvent(c.address, doneTo(outcome), failureTo(outcome));
        awaitOne(outcome);
        EXPECT_EQ(outcome.failures, 1);
        if (c.sent) ++sentCount;
        EXPECT_EQ(sent().size(), sentCount);
        EXPECT_EQ(errorLines().back(), c.logged);
    }
}

TEST_F(ChannelRequestsTest, DestroyedRequestsDropContentButStillReportPlaybackLogs) {
    configure();
    auto requests = makeRequests();
    // The third value holds an answer back until release(), so both calls are still under way when
    // their owner is destroyed.
    server.script({{200, "content", true}, {200, "logged", true}});
    Outcome content, playback;
    requests->requestVideosContent("g", bodyTo(content), failureTo(content));
    requests->sendPlaybackEvent("https://log.backend.test/channel/1.2.1/log", doneTo(playback),
                                failureTo(playback));
    // Both requests have to be at the server before anything is torn down; a job that had not
    // started yet would test something else.
    ASSERT_TRUE(nbx::test::eventually([&] { return sent().size() == 2; }));
    // Nothing the jobs use may belong to the caller any longer.
    std::weak_ptr<FakeIdentity> watched = identity;
    // The requests go before the configuration they point to.
    requests.reset();
    config.reset();
    identity.reset();
    server.release();
    pumpUntil([&] { return playback.successes == 1; });
    // The identity ends only when the last job has dropped its share, so this shows that no job
    // keeps one for good.
    ASSERT_TRUE(nbx::test::eventually([&] { return watched.expired(); }));
    // A content callback queued by mistake gets frames to run in; without them the zero below
    // would prove little.
    for (int i = 0; i < 5; ++i)
        nbx::test::frame();
    EXPECT_EQ(content.successes + content.failures, 0);
}

TEST_F(ChannelRequestsTest, FiftyCallsReachTheServerAtMostFourAtATime) {
    // Each request is held until four are in flight (or the last have arrived), so a wider pool shows.
    std::mutex mutex;
    std::condition_variable changed;
    // Written by handlers on the server's threads, hence the mutex around each use, including the
    // final checks.
    int inFlight = 0, arrived = 0, widest = 0;
    const int calls = 50;
    net::test::TestServer backend;
    backend.server().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(mutex);
        ++arrived;
        widest = std::max(widest, ++inFlight);
        changed.notify_all();
        // Near the end fewer than four calls are left, and arrived == calls lets those go without
        // waiting. The three seconds bound the wait if the pool is narrower than four, and the
        // test then fails on the widest count instead of hanging.
        changed.wait_for(lock, std::chrono::seconds(3), [&] { return inFlight >= 4 || arrived == calls; });
        --inFlight;
        response.set_content("ok", "text/plain");
    });
    backend.start();
    // The calls go to the counting server through an identity of its own, while configure() still
    // loads from the fixture's scripted server.
    auto own = std::make_shared<FakeIdentity>(backend.url(""));
    configure();
    // The number of workers is left at its default, so the limit of four checked below is the
    // default one.
    ChannelRequests::Settings settings;
    settings.playbackLogDomain = "backend.test";
    settings.device = [] { return DEVICE; };
    ChannelRequests requests(config.get(), own, settings);
    int done = 0;
    for (int i = 0; i < calls; ++i)
        requests.sendPlaybackEvent("https://log.backend.test/channel/1.2.1/log?i=" + std::to_string(i),
                                   [&] { ++done; }, nullptr);
    // Only successes are counted, so one failed call makes this wait time out. Waiting for all
    // fifty also means that no callback touches the counter after it has gone.
    pumpUntil([&] { return done == calls; });
    std::lock_guard lock(mutex);
    EXPECT_EQ(arrived, calls);
    EXPECT_EQ(widest, 4);
}

} // namespace
} // namespace glimmotv
