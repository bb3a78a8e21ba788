/*
 * Runs ServerTimeStamp against a local HTTP server and checks the request URL built from Lua
 * settings, the reading of replies, the retry timing and the date functions offered to scripts.
 * One update starts a request, the server's handler answers it with the text in reply, and a later
 * update takes the result in and calls the notification callback. Tests therefore call
 * waitForRequests between two updates, so that the second finds the request finished. The handler
 * runs on another thread and shares the reply texts, the query and the counters with the test,
 * taking mutex while it touches them.
 */
#include "native/ServerTimeStamp.h"

#include "TestServer.h"
#include "data/DataFixture.h"
#include "lang/Exception.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

namespace {

using common_test::LogRecorder;
using Date = ServerTimeStamp::Date;

class ServerTimeStampTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.server().Get("/content/feature/time2014/",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                std::string body, gzipped;
                                bool stall;
                                {
                                    // Everything needed is copied under the lock, which is
                                    // released before stalling or answering, so a held request
                                    // cannot block a test that wants the mutex.
                                    std::lock_guard<std::mutex> lock(mutex);
                                    ++requests;
                                    query = request.params;
                                    body = reply;
                                    gzipped = gzipReply;
                                    stall = stalls > 0;
                                    // The bool counts as 1 or 0, so the number falls by one per
                                    // held request and stops at zero. With stalls = 1 the first
                                    // request hangs and the second is answered.
                                    stalls -= stall;
                                }
                                if (stall) server.stallUntilReleased();
                                if (!gzipped.empty())
                                    net::test::setGzipped(response, gzipped);
                                else
                                    response.set_content(body, "text/plain");
                            });
        server.start();
        // The values contain &, # and a space, which have meaning in a URL, so the expected
        // addresses show whether they are percent-encoded.
        game(R"(gamelua = {cloudDomain = ")" + server.url("") +
             R"(", timeMachineServer = "a&b", deviceModel = "dev#1", gameVersionNumber = "1.2",
                 settings = {uid = "u 1"}})");
    }
    void TearDown() override {
        server.stop();
        // The handler uses members of this fixture and the requests are counted across stamps, so
        // one left running could reach into the next test.
        EXPECT_TRUE(ServerTimeStamp::waitForRequests(std::chrono::seconds(5)));
    }

    void game(const std::string& script) { state.doBuffer(script.data(), script.size(), "game", nullptr); }
    // Goes through tostring so that numbers, booleans and strings can all be compared as text. The
    // expression must yield a value.
    std::string text(const std::string& expression) {
        game("result = tostring(" + expression + ")");
        return state.getGlobals()->get<std::string>("result");
    }
    std::unique_ptr<ServerTimeStamp> make() {
        ServerTimeStamp::Settings settings;
        settings.developmentHost = "http://dev.example";
        // A short limit keeps the tests with a stalled request well inside the five seconds that
        // waitForRequests is given.
        settings.requestTimeoutMs = 200;
        return std::make_unique<ServerTimeStamp>(
            native, &state, [this] { ++notifications; }, settings);
    }
    // One whole request: started by update, answered, and taken in by the next update.
    void fetch(ServerTimeStamp& stamp, const std::string& body) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            reply = body;
        }
        // Makes the next update send at once, whatever the refresh timer has reached.
        stamp.requestRefresh();
        stamp.update(0);
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(ServerTimeStamp::waitForRequests(std::chrono::seconds(5)));
        stamp.update(0);
    }

    net::test::TestServer server;
    std::mutex mutex;
    std::string reply;
    int requests = 0;
    int stalls = 0;
    // Sent as the gzip coding of the reply when not empty.
    std::string gzipReply;
    httplib::Params query;
    // Has to stand before native, which is built on this state and must be destroyed before it.
    lua::LuaState state;
    lua::LuaTable native{&state};
    int notifications = 0;
};

TEST_F(ServerTimeStampTest, AReplySetsTheDateAndNotifiesOnce) {
    auto stamp = make();
    // The global and the member refer to one Lua table, so the functions added by the stamp are
    // visible whether this is done before or after make.
    state.getGlobals()->set("native", native);
    stamp->setupTimeUrl();
    EXPECT_EQ(stamp->getUrl(),
              server.url("") +
                  "/content/feature/time2014/?clock=a%26b&device=dev%231&version=1.2&&uid=u%201");
    // Until a reply brings a date, even arithmetic on a date the caller supplies answers -1, and
    // the check for a passed date answers 0.
    EXPECT_EQ(text("native.TimeStamp.getCurrentDate()"), "-1");
    EXPECT_EQ(text("native.TimeStamp.getDateAfterSecondsFromDate(1, 1, 2015, 86400)"), "-1");
    EXPECT_EQ(text("native.TimeStamp.checkIfDatePassed(2015, 1, 1)"), "0");

    fetch(*stamp, "today,2015-04-09,seconds-to-next,3600,extra");
    EXPECT_EQ(notifications, 1);
    // The server sees decoded parameters, so these match the original settings and not their
    // escaped form in the URL.
    EXPECT_EQ(query.find("clock")->second, "a&b");
    EXPECT_EQ(query.find("device")->second, "dev#1");
    EXPECT_EQ(query.find("uid")->second, "u 1");
    EXPECT_EQ(text("native.TimeStamp.getCurrentDate()"), "2015_4_9");
    EXPECT_EQ(text("native.TimeStamp.isTimeStampAvailable()"), "true");
    EXPECT_EQ(text("native.TimeStamp.getCurrentSecondsToNext()"), "3600");
    // Half a second leaves 3599.5, which scripts see as 3599 because the fraction is dropped. No
    // new reply came, so the callback stays at one call.
    stamp->update(0.5f);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(text("native.TimeStamp.getCurrentSecondsToNext()"), "3599");

    // Every successful reply that leaves a date known notifies, even one without a date.
    fetch(*stamp, "nothing,here");
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(stamp->getCurrentDate(), "2015_4_9");
}

TEST_F(ServerTimeStampTest, RepliesAreReadTokenByToken) {
    // About a million empty tokens, placed before and after a real date to show that long runs of
    // separators are passed over.
    const std::string huge(1 << 20, ',');
    // A keyword takes the token after it as its value, in either order of the pairs. Year -1 means
    // no date was read. A keyword at the end has no value and changes nothing, and 2015-4-9 is
    // refused because it lacks the ten-character form. abcd-ef-gh has that form, so it is accepted
    // and its parts read as 0. Seconds too large to be sensible stop at 1e9.
    const struct {
        std::string body;
        Date expected;
    } cases[] = {
        {"today,2015-04-09,seconds-to-next,3600", {2015, 4, 9, 3600}},
        {"seconds-to-next,12,x,today,2016-12-31,", {2016, 12, 31, 12}},
        {"today", {-1, 0, 0, 0}},
        {"seconds-to-next,3600,today", {-1, 0, 0, 3600}},
        {"", {-1, 0, 0, 0}},
        {",,,", {-1, 0, 0, 0}},
        {"today,2015-4-9", {-1, 0, 0, 0}},
        {"today,,seconds-to-next,", {-1, 0, 0, 0}},
        {"today,abcd-ef-gh", {0, 0, 0, 0}},
        {"seconds-to-next,99999999999999999999", {-1, 0, 0, 1e9f}},
        {huge + "today,2015-04-09" + huge, {2015, 4, 9, 0}},
        {std::string(1 << 20, 'x'), {-1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Date date;
        ServerTimeStamp::readReply(c.body, date);
        // Keeps the megabyte-long bodies out of the failure messages.
        const std::string shown = c.body.substr(0, 40);
        EXPECT_EQ(date.year, c.expected.year) << shown;
        EXPECT_EQ(date.month, c.expected.month) << shown;
        EXPECT_EQ(date.day, c.expected.day) << shown;
        EXPECT_EQ(date.secondsToNext, c.expected.secondsToNext) << shown;
    }
}

TEST_F(ServerTimeStampTest, AStalledRequestTimesOutAndTheNextUpdateRetries) {
    auto stamp = make();
    LogRecorder log;
    stamp->setupTimeUrl();
    // Needs no lock, because no request has been sent yet and so no handler is running.
    stalls = 1;
    reply = "today,2015-04-09";
    // A new stamp sends on its first update, without requestRefresh and without time passing.
    stamp->update(0);
    stamp->update(0); // still in flight: no second request
    ASSERT_TRUE(ServerTimeStamp::waitForRequests(std::chrono::seconds(5)));
    EXPECT_EQ(requests, 1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].tag, "TimeStamp");
    // rfind with position 0 tests for a prefix; the wording after the code is left open.
    EXPECT_EQ(
        log.lines[0].message.rfind("HttpException in TimeStamp: HTTP request failed with code -1001: ", 0),
        0u)
        << log.lines[0].message;
    EXPECT_FALSE(stamp->isTimeStampAvailable());
    // A timeout does not wait for the normal interval: an update with no time passed is enough to
    // send the second request.
    stamp->update(0);
    ASSERT_TRUE(ServerTimeStamp::waitForRequests(std::chrono::seconds(5)));
    EXPECT_EQ(requests, 2);
    stamp->update(0);
    EXPECT_EQ(stamp->getCurrentDate(), "2015_4_9");
    EXPECT_EQ(notifications, 1);
}

TEST_F(ServerTimeStampTest, AReplyPastItsSmallCapFailsNamingTheAddressAndTheCap) {
    auto stamp = make();
    LogRecorder log;
    stamp->setupTimeUrl();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The zeros travel as a much smaller gzip body but unpack to 67108864 bytes, 4096 times
        // the cap of 16384.
        gzipReply = net::test::gzipOfZeros(size_t{64} << 20);
    }
    stamp->update(0);
    ASSERT_TRUE(ServerTimeStamp::waitForRequests(std::chrono::seconds(5)));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].message,
              "HttpException in TimeStamp: HTTP request failed with code -1: Reply of " + stamp->getUrl() +
                  " is larger than the cap of 16384 bytes");
    // Takes in the failed request, which must leave the date unknown.
    stamp->update(0);
    EXPECT_FALSE(stamp->isTimeStampAvailable());
}

TEST_F(ServerTimeStampTest, FailuresMoveTheRefreshTimerByTheirCode) {
    // The timer holds the seconds gathered towards the next refresh, here 40 before the failure.
    // Code -1001 moves it to 300, enough for the next update to send again; -1009 sets it back to
    // 10; the remaining codes leave it at 40.
    const struct {
        int32_t code;
        float timer;
    } cases[] = {{-1001, 300}, {-1009, 10}, {-1004, 40}, {0, 40}, {404, 40}};
    for (const auto& c : cases)
        EXPECT_EQ(ServerTimeStamp::timerAfterFailure(ServerTimeStamp::failureKindOf(c.code), 40), c.timer)
            << c.code;

    // A refused connection waits for the normal interval.
    auto stamp = make();
    stamp->setupTimeUrl();
    // Stopped after its address has gone into the URL, so the connection is refused and the
    // handler never counts a request.
    server.stop();
    stamp->update(0);
    ASSERT_TRUE(ServerTimeStamp::waitForRequests(std::chrono::seconds(5)));
    // One second short of the 300 that a timeout would set.
    stamp->update(299);
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(stamp->isTimeStampAvailable());
}

TEST_F(ServerTimeStampTest, WithoutATimeServerNoRequestIsSentAndTheDateStaysUnknown) {
    game("gamelua.cloudDomain = ''");
    state.getGlobals()->set("native", native);
    auto stamp = make();
    LogRecorder log;
    stamp->setupTimeUrl();
    // The second call must not repeat the notice; one log line is expected below for the whole
    // test.
    stamp->setupTimeUrl();
    // A round both asks for a refresh and lets more than the interval pass, so neither way of
    // starting a request may send one.
    for (int i = 0; i < 3; ++i) {
        stamp->requestRefresh();
        stamp->update(400);
    }
    ASSERT_TRUE(ServerTimeStamp::waitForRequests(std::chrono::seconds(5)));
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(stamp->getUrl(), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, lang::log::INFO);
    EXPECT_EQ(log.lines[0].message, "No time server configured; the server date stays unknown");
    // The scripts' date calls answer as for a date not yet known.
    EXPECT_EQ(text("native.TimeStamp.getCurrentDate()"), "-1");
    EXPECT_EQ(text("native.TimeStamp.isTimeStampAvailable()"), "false");
    EXPECT_EQ(text("native.TimeStamp.checkIfDatePassed(2015, 1, 1)"), "0");
    EXPECT_EQ(text("native.TimeStamp.getDateAfterSeconds(86400)"), "-1");
    EXPECT_EQ(notifications, 0);

    // The cheat clock has its own host, so it asks there.
    text("native.TimeStamp.cheatToggleDevClock()");
    EXPECT_EQ(stamp->getUrl().rfind("http://dev.example/", 0), 0u);
}

TEST_F(ServerTimeStampTest, TheCheatClockUsesTheDevelopmentHost) {
    auto stamp = make();
    state.getGlobals()->set("native", native);
    stamp->setupTimeUrl();
    const std::string normal = stamp->getUrl();
    fetch(*stamp, "today,2015-04-09");
    // Switching clocks discards the date that came from the other host, so none is available until
    // a new reply arrives.
    EXPECT_EQ(text("native.TimeStamp.cheatToggleDevClock()"), "0");
    EXPECT_EQ(stamp->getUrl(),
              "http://dev.example/content/feature/time2014/?clock=a%26b&dev=true&device=dev%231"
              "&version=1.2&&uid=u%201");
    EXPECT_EQ(text("native.TimeStamp.isUsingCheatTime()"), "true");
    EXPECT_FALSE(stamp->isTimeStampAvailable());
    text("native.TimeStamp.cheatToggleDevClock()");
    EXPECT_EQ(stamp->getUrl(), normal);
    fetch(*stamp, "today,2015-04-10");
    EXPECT_EQ(stamp->getCurrentDate(), "2015_4_10");

    // The settings can start with the cheat clock; only type 2 does.
    for (const auto& [type, cheat] :
         {std::pair{"2", true}, {"2.7", true}, {"'2'", true}, {"1", false}, {"'x'", false}}) {
        // The type is pasted in as Lua source, so numbers and quoted strings are both tried. 2.7
        // is cut to 2 and the string '2' is converted, while 'x' is no number and leaves the
        // normal clock.
        game(std::string("gamelua.settings.defaultCheatClockType = ") + type);
        // A new stamp per case, since the setting decides the clock a stamp starts with.
        auto other = make();
        other->setupTimeUrl();
        EXPECT_EQ(other->getUrl().rfind("http://dev.example/", 0) == 0, cheat) << type;
    }
}

TEST_F(ServerTimeStampTest, DateArithmeticAndComparison) {
    auto stamp = make();
    state.getGlobals()->set("native", native);
    stamp->setupTimeUrl();
    fetch(*stamp, "today,2015-04-09,seconds-to-next,3600");
    // getDateAfterSecondsFromDate takes day, month, year, seconds, while the checks take year,
    // month, day. Only whole days count: 86399 seconds add none, 86400 add one, and a negative
    // number adds none. 2100 is not a leap year but 2000 is. In the case of the largest year,
    // 2147483647 seconds are 24855 days; the year cannot grow and has 365 days, so 68 rounds take
    // 24820 and leave 35, and 1 January plus 35 days is 5 February.
    const std::pair<const char*, const char*> cases[] = {
        {"getDateAfterSeconds(86399)", "2015_4_9"},
        {"getDateAfterSeconds(86400)", "2015_4_10"},
        {"getDateAfterSeconds(-5)", "2015_4_9"},
        {"getDateAfterSecondsFromDate(28, 2, 2016, 86400)", "2016_2_29"},
        {"getDateAfterSecondsFromDate(28, 2, 2100, 86400)", "2100_3_1"},
        {"getDateAfterSecondsFromDate(28, 2, 2000, 86400)", "2000_2_29"},
        {"getDateAfterSecondsFromDate(31, 12, 2015, 86400)", "2016_1_1"},
        {"getDateAfterSecondsFromDate(30, 4, 2015, 2 * 86400)", "2015_5_2"},
        // The year stays at its largest value rather than overflowing.
        {"getDateAfterSecondsFromDate(1, 1, 2147483647, 2147483647)", "2147483647_2_5"},
        {"checkIfDatePassed(-1, 1, 1)", "-1"},
        {"checkIfDatePassed(2015, 4, 9)", "1"},
        {"checkIfDatePassed(2014, 12, 31)", "1"},
        {"checkIfDatePassed(2015, 4, 10)", "0"},
        {"checkIfDatePassed(2015, 5, 1)", "0"},
        {"checkIfDateCurrent(2015, 4, 9)", "1"},
        {"checkIfDateCurrent(2015, 4, 8)", "0"},
        {"checkIfDateCurrent(-3, 4, 9)", "-1"},
        {"getCurrentYear() .. getCurrentMonth() .. getCurrentDay()", "201549"},
    };
    for (const auto& [call, expected] : cases) {
        const std::string expression = std::string(call);
        std::string prefixed = "native.TimeStamp." + expression;
        // The simple prefix would reach only the first of the three calls, so this case is spelled
        // out in full.
        if (expression.rfind("getCurrentYear", 0) == 0)
            prefixed = "native.TimeStamp.getCurrentYear() .. native.TimeStamp.getCurrentMonth() .. "
                       "native.TimeStamp.getCurrentDay()";
        EXPECT_EQ(text(prefixed), expected) << call;
    }
    // The current day itself counts as reached, hence 1 for 2015-04-09, and a negative year
    // answers -1.
    EXPECT_EQ(stamp->compareDate(-1, 0, 0), -1);
    EXPECT_EQ(stamp->compareDate(2015, 4, 9), 1);
    // A wrong argument type or a missing argument raises a Lua error, which doBuffer passes on as
    // an exception.
    EXPECT_THROW(game("native.TimeStamp.checkIfDatePassed('x', 1, 1)"), lang::Exception);
    EXPECT_THROW(game("native.TimeStamp.getSecondsToDate(2015)"), lang::Exception);
}

TEST_F(ServerTimeStampTest, SecondsToADateFollowDaylightSaving) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards saved serves only
    // to tell an unset variable from an empty one.
    const std::string savedZone = saved ? saved : "";
    auto stamp = make();
    state.getGlobals()->set("native", native);
    stamp->setupTimeUrl();
    for (const char* zone : {"UTC", "Europe/Helsinki"}) {
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed TZ.
        tzset();
        // One hour before the server's midnight, in summer and in winter.
        fetch(*stamp, "today,2015-06-01,seconds-to-next,3600");
        // With 3600 seconds left it is 23:00 on 1 June, so the start of 2 June is 3600 ahead and
        // the start of 1 June is 3600 - 86400 = -82800, that is 23 hours back. Helsinki is on
        // summer time then, and must give the same answers as UTC.
        EXPECT_EQ(text("native.TimeStamp.getSecondsToDate(2015, 6, 2)"), "3600") << zone;
        EXPECT_EQ(text("native.TimeStamp.getSecondsToDate(2015, 6, 1)"), "-82800") << zone;
        fetch(*stamp, "today,2015-01-01,seconds-to-next,3600");
        EXPECT_EQ(text("native.TimeStamp.getSecondsToDate(2015, 1, 2)"), "3600") << zone;
    }
    // The epoch value expected below holds for UTC, so the zone is fixed before fetching.
    setenv("TZ", "UTC", 1);
    tzset();
    fetch(*stamp, "today,2015-04-09,seconds-to-next,3600");
    // 13:00 plus the time of day, normalised into the next day; exact, not rounded to 128 s.
    EXPECT_EQ(text("string.format('%d', native.TimeStamp.getEpoch())"), "1428667200");
    // The zone belongs to the whole process, so it is put back for the tests that follow.
    if (saved)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(ServerTimeStampTest, DestructionDuringAStalledRequestIsClean) {
    auto stamp = make();
    stamp->setupTimeUrl();
    stalls = 1;
    reply = "today,2015-04-09,seconds-to-next,3600";
    stamp->update(0);
    // The stamp is destroyed while its request is still held. However that request ends, it must
    // not reach the stamp or the callback; waitForRequests is static, so it still works without a
    // stamp.
    stamp.reset();
    server.released = true;
    ASSERT_TRUE(ServerTimeStamp::waitForRequests(std::chrono::seconds(5)));
    EXPECT_EQ(notifications, 0);
}

TEST_F(ServerTimeStampTest, GameluaMustBeATable) {
    game("gamelua = 3");
    try {
        // The exception comes from construction, before any URL is set up.
        make();
        ADD_FAILURE() << "no exception";
    } catch (const lua::LuaException& e) {
        EXPECT_STREQ(e.what(), "Tried to get a Lua table from index 'gamelua', but type was NUMBER");
    }
}

} // namespace
