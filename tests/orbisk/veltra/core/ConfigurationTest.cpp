/*
 * Checks how Configuration fetches session properties over HTTP, converts them to strings, keeps a
 * copy in CloudRegistry and answers lookups. A ScriptServer supplies the replies and records the
 * requests, so the tests can tell a fetched answer from a remembered one. FakeIdentity provides
 * the base URL and the token. Asynchronous fetches deliver their callbacks only while the test
 * runs frames.
 */
#include "veltra/core/Configuration.h"
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "util/JSON.h"
#include "veltra/core/CloudRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace nbx {
namespace {

using test::FakeIdentity;
using test::ScriptServer;

const char* const PATH = "/configuration/1.0/sessions/my";

// Returns the text of the Exception the call throws, after checking its code; -1 is the code
// expected of errors that carry no HTTP status. If nothing is thrown the test fails and the result
// is empty. Exceptions of other types pass through.
std::string thrownText(const std::function<void()>& call, int expectedCode = -1) {
    try {
        call();
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), expectedCode);
        return e.what();
    }
    ADD_FAILURE() << "nothing was thrown";
    return "";
}

class ConfigurationTest : public test::RegistryRoots {
protected:
    // The order matters: the identity needs the server's URL when it is built, and the
    // configuration keeps using the identity, so they are destroyed in reverse.
    ScriptServer server;
    FakeIdentity identity{server.base()};
    Configuration config{&identity};
};

TEST_F(ConfigurationTest, RefreshConvertsTheConfigMembersAndStoresTheBody) {
    const std::string body =
        R"({"config": {"a": true, "b": 7, "c": "s", "d": 2.5, "e": -3.5, "f": false}, "other": 1})";
    server.script({{200, body}});
    config.refresh();
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, PATH);
    EXPECT_EQ(seen[0].header("X-Access-Token"), "token-1");
    // Fractions are cut towards zero, so 2.5 gives "2" and -3.5 gives "-3". The member "other"
    // lies outside config and reads as missing, which is an empty string.
    for (const auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
             {"a", "true"}, {"b", "7"}, {"c", "s"}, {"d", "2"}, {"e", "-3"}, {"f", "false"}, {"other", ""}})
        EXPECT_EQ(config.getStoredValue(key), text) << key;
    // The body is stored exactly as received, including the members that were not converted.
    EXPECT_EQ(CloudRegistry::getString("session_configuration"), body);
    // Fetched in this run: no second request.
    EXPECT_EQ(config.getValue("b"), "7");
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(ConfigurationTest, BadRepliesThrowAndKeepTheOldProperties) {
    server.script({{200, R"({"config": {"k": "old"}})"}});
    config.refresh();
    // The bodies cover unsupported value types, a config that is no object, an empty body, text
    // that is not JSON, a truncated object and bytes that are not valid UTF-8. All must give the
    // same message and leave the earlier properties in place.
    for (const std::string body : {R"({"config": {"k": null}})", R"({"config": {"k": [1]}})",
                                   R"({"config": {"k": {}}})", R"({"config": 5})", R"({"config": "x"})", "",
                                   "not json", R"({"config": {"k": "new")", "\xff\xfe"}) {
        server.script({{200, body}});
        EXPECT_EQ(thrownText([&] { config.refresh(); }), "Unable to parse configuration response") << body;
        EXPECT_EQ(config.getStoredValue("k"), "old") << body;
    }
    // The stored copy must stay at the last good body too, or the next loadStored would meet the
    // bad one.
    EXPECT_EQ(CloudRegistry::getString("session_configuration"), R"({"config": {"k": "old"}})");
}

TEST_F(ConfigurationTest, AReplyWithoutConfigEmptiesTheSetAndIsStored) {
    // A missing config member is a valid reply with no properties, unlike a config of the wrong
    // type, which throws.
    server.script({{200, R"({"config": {"k": "v"}})"}, {200, R"({"other": {}})"}});
    config.refresh();
    config.refresh();
    EXPECT_EQ(config.getStoredValue("k"), "");
    EXPECT_EQ(CloudRegistry::getString("session_configuration"), R"({"other": {}})");
}

TEST_F(ConfigurationTest, HttpFailuresPassThroughUnchanged) {
    server.script({{200, R"({"config": {"k": "v"}})"}, {404, "no such thing"}});
    config.refresh();
    // The exception carries the HTTP status as its code and the reply body as its text.
    EXPECT_EQ(thrownText([&] { config.refresh(); }, 404), "no such thing");
    EXPECT_EQ(config.getStoredValue("k"), "v");

    // Nothing is expected to listen on port 1, so the connection itself fails. There is no HTTP
    // status then, and the code stays at the default -1.
    FakeIdentity unreachable("http://127.0.0.1:1/");
    Configuration offline(&unreachable);
    const std::string text = thrownText([&] { offline.getValue("k"); });
    EXPECT_NE(text.find("HTTP Exception"), std::string::npos) << text;
}

TEST_F(ConfigurationTest, StoredCopyAnswersWithoutARequestUntilTheFirstGetValue) {
    CloudRegistry::setString("session_configuration", R"({"config": {"k": "stored"}})");
    config.loadStored();
    EXPECT_EQ(config.getStoredValue("k"), "stored");
    EXPECT_TRUE(server.seen().empty());

    server.script({{200, R"({"config": {"k": "fresh"}})"}});
    // The stored value does not count as fetched, so the first getValue still asks the server. The
    // second is answered from memory, which leaves one request in total.
    EXPECT_EQ(config.getValue("k"), "fresh");
    EXPECT_EQ(config.getValue("k"), "fresh");
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(ConfigurationTest, UnreadableStoredCopiesAreIgnored) {
    CloudRegistry::setString("session_configuration", R"({"config": {"k": "first"}})");
    config.loadStored();
    // loadStored does not throw on these; it leaves the properties loaded before as they were.
    for (const std::string stored : {"", "{", R"({"config": {"k": null}})", R"({"config": []})"}) {
        CloudRegistry::setString("session_configuration", stored);
        config.loadStored();
        EXPECT_EQ(config.getStoredValue("k"), "first") << stored;
    }
}

TEST_F(ConfigurationTest, SetConfigurationReplacesAndStoresWithoutTheBackend) {
    // The argument holds the bare properties. They count as fetched, so getValue sends no request,
    // and they are stored wrapped in a config member, the same shape as a server reply.
    config.setConfiguration(util::JSON::parse(R"({"log": "3", "on": true})"));
    EXPECT_EQ(config.getValue("log"), "3");
    EXPECT_EQ(config.getValue("on"), "true");
    EXPECT_TRUE(server.seen().empty());
    // Both sides are parsed and printed again so that formatting cannot make them differ.
    EXPECT_EQ(util::JSON::parse(CloudRegistry::getString("session_configuration")).toString(),
              util::JSON::parse(R"({"config": {"log": "3", "on": true}})").toString());

    // The valid x stands before the unsupported y, which shows that the set is replaced as a whole
    // or not at all: x must not appear afterwards.
    EXPECT_EQ(thrownText([&] { config.setConfiguration(util::JSON::parse(R"({"x": 1, "y": [1]})")); }),
              "JSON parse error when parsing session configuration: unsupported property value type");
    // An array instead of an object raises the JSON library's own error, not an Exception.
    EXPECT_THROW(config.setConfiguration(util::JSON::parse("[1]")), util::JSON::BadType);
    EXPECT_EQ(config.getStoredValue("log"), "3");
    EXPECT_EQ(config.getStoredValue("x"), "");
    EXPECT_EQ(util::JSON::parse(CloudRegistry::getString("session_configuration")).toString(),
              util::JSON::parse(R"({"config": {"log": "3", "on": true}})").toString());
}

TEST_F(ConfigurationTest, FetchAnswersOnTheMainThread) {
    server.script({{200, R"({"config": {"k": "v"}})"}});
    const auto mainThread = std::this_thread::get_id();
    test::Trace trace;
    auto record = [&](const std::string& key, const std::string& value) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        trace.add(key + "=" + value);
    };
    config.fetch("k", record, [&](const std::string& m) { trace.add("error " + m); });
    // The script holds one reply only. A second request would get the server's default "ok", which
    // is not JSON, so this fetch has to be answered from the first one's result.
    config.fetch("absent", record, [&](const std::string& m) { trace.add("error " + m); });
    ASSERT_TRUE(test::eventually([&] {
        // Callbacks run inside frame(), on the thread that calls it, so the wait has to drive
        // frames itself.
        test::frame();
        return trace.entries().size() == 2;
    }));
    EXPECT_EQ(trace.entries(), (std::vector<std::string>{"k=v", "absent="}));
}

TEST(ConfigurationFetchTest, FailingFetchCallsOnErrorWithTheText) {
    ScriptServer server;
    FakeIdentity identity(server.base());
    Configuration config(&identity);
    // The reply body becomes the message handed to the error callback.
    server.script({{503, "busy"}});
    const auto mainThread = std::this_thread::get_id();
    test::Trace trace;
    config.fetch(
        "k", [&](const std::string&, const std::string&) { trace.add("success"); },
        [&](const std::string& message) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            trace.add(message);
        });
    ASSERT_TRUE(test::eventually([&] {
        test::frame();
        return !trace.entries().empty();
    }));
    EXPECT_EQ(trace.entries(), std::vector<std::string>{"busy"});
}

TEST_F(ConfigurationTest, StoredValueWaitsForARunningRefresh) {
    // Gives the reader an old value to find, so a read that did not wait would return "old" at
    // once.
    config.setConfiguration(util::JSON::parse(R"({"k": "old"})"));
    // The last member stalls the reply until release() is called, which keeps the refresh in
    // progress.
    server.script({{200, R"({"config": {"k": "new"}})", true}});
    std::thread refresher([&] { config.refresh(); });
    // The server records a request before it stalls, so one seen request means the refresh is
    // under way when the reader starts.
    ASSERT_TRUE(test::eventually([&] { return server.seen().size() == 1; }));

    std::atomic<bool> done{false};
    std::string read;
    std::thread reader([&] {
        read = config.getStoredValue("k");
        done = true;
    });
    // Gives the reader plenty of chances to finish wrongly before the check that it is still
    // blocked.
    for (int i = 0; i < 10000; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(done);
    server.release();
    refresher.join();
    reader.join();
    EXPECT_EQ(read, "new");
}

} // namespace
} // namespace nbx
