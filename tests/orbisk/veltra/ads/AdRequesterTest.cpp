/*
 * Tests the ad requester against a scripted HTTP server: what a fetch or tracking call puts in its
 * form, and how replies turn into states, parameters and events. Replies are queued with script()
 * before the call, requests are read back from seen(), and events are collected by two listeners
 * in the fixture. A call does its network work on the calling thread, and frame() is run before
 * the collected events are examined. The last part covers broken replies and use from two threads.
 */
#include "AdsTestSupport.h"

#include "kestra/net/TestServer.h"
#include "veltra/ads/AdRequester.h"
#include "veltra/core/TaskDispatcher.h"
#include "veltra/core/Utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nbx::test {
namespace {

using ads::AdRequester;
using Form = std::vector<std::pair<std::string, std::string>>;

struct StateSeen {
    AdRequester::State state;
    AdRequester::Reply params;
};

// One tracking event. An empty voucherId and an unseenAds of -1 mean that the reply gave none. The
// defaulted comparison lets a test check a whole list of events, order included.
struct TrackingSeen {
    std::string path;
    bool success;
    std::string voucherId;
    int unseenAds;
    bool operator==(const TrackingSeen&) const = default;
};

class AdRequesterTest : public AdsFixture {
protected:
    void SetUp() override {
        AdsFixture::SetUp();
        // Queued before the Config is built, because building it sets off the list request that
        // takes this reply.
        server.script({{200, R"({"gameCount":0,"ttl":1})"}});
        config = std::make_unique<ads::Config>(identity);
        // The tracker's list request is the first the server sees.
        ASSERT_TRUE(eventually([&] { return server.seen().size() == 1; }));
        // Dropped only after its request was seen, so the scripted reply is used up and cannot be
        // mixed up with one meant for a test.
        ads::InstallTracker::resetInstance();
        requester = new AdRequester("menu", config.get());
        // The listeners write into this fixture, so the links are kept as members and cut at the
        // start of TearDown.
        stateLink = lang::event::EventProcessor::getDefault()->doListen(
            requester->stateEvent,
            [this](const std::string& placement, AdRequester::State state, const AdRequester::Reply& params) {
                EXPECT_EQ(placement, "menu");
                states.push_back({state, params});
            },
            true);
        trackingLink = lang::event::EventProcessor::getDefault()->doListen(
            requester->trackingEvent,
            [this](const std::string& placement, const std::string& path, bool success, std::string voucher,
                   int unseen) {
                EXPECT_EQ(placement, "menu");
                tracked.push_back({path, success, voucher, unseen});
            },
            true);
    }
    void TearDown() override {
        // The order matters: first the listeners that point into the fixture, then the requester,
        // and last the config, to which the requester was given a plain pointer.
        stateLink = nullptr;
        trackingLink = nullptr;
        requester = nullptr;
        config.reset();
        AdsFixture::TearDown();
    }
    // The form of one fetch whose reply the server gives.
    Form fetchWith(const std::string& reply, int width = 0, int height = 0, bool passback = false,
                   bool seen = false) {
        server.script({{200, reply}});
        // fetch returns once the reply has been handled, so the newest request the server has seen
        // is this one.
        requester->fetch(width, height, passback, seen);
        frame();
        return server.seen().back().form();
    }
    static std::string value(const Form& form, const std::string& name) {
        for (const auto& pair : form)
            if (pair.first == name) return pair.second;
        // Sets a field that was not sent apart from one sent empty.
        return "<none>";
    }
    static std::vector<std::string> names(const Form& form) {
        std::vector<std::string> out;
        for (const auto& pair : form) out.push_back(pair.first);
        return out;
    }
    // Counts exact matches of tag, level and text, so a changed wording or a line logged twice
    // both show up.
    static int errors(LogRecorder& log, const std::string& message) {
        int count = 0;
        for (const auto& r : log.records())
            count += r.tag == "Ads/Ad" && r.level == lang::log::ERROR && r.message == message;
        return count;
    }

    std::unique_ptr<ads::Config> config;
    lang::Ptr<AdRequester> requester;
    lang::Ptr<lang::event::Link> stateLink, trackingLink;
    std::vector<StateSeen> states;
    std::vector<TrackingSeen> tracked;
};

TEST_F(AdRequesterTest, FetchSendsTheContextThenItsOwnFieldsWithTheUserAgent) {
    EXPECT_EQ(AdRequester::getUserAgentHeader(), std::string("User-Agent: ") + USER_AGENT);
    const Form form = fetchWith(R"({"type":"ad"})", 320, 50);
    // Compares the order of the fields as well as their presence: the context ones first, then ctx
    // and the view size.
    EXPECT_EQ(names(form), (std::vector<std::string>{"did", "mn", "sw", "sh", "nt", "sdk", "ia", "cs", "si", "ctx",
                                                     "vw", "vh"}));
    EXPECT_EQ(value(form, "ctx"), "menu");
    EXPECT_EQ(value(form, "cs"), R"({"bundleId":"com.example.tides","ppi":"160"})");
    EXPECT_EQ(value(form, "vw"), "320");
    EXPECT_EQ(value(form, "vh"), "50");
    const Seen request = server.seen().back();
    EXPECT_EQ(request.path, "/ads/1.0/ad");
    EXPECT_EQ(request.header("User-Agent"), USER_AGENT);
    EXPECT_EQ(request.header("X-Access-Token"), "token-1");

    // The size goes out only when both sides are positive. For 320x0 the valid width is dropped as
    // well, so a lone vw or vh is never sent in these cases.
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{0, 50}, {320, 0}, {-1, -1}, {0, 0}}) {
        const Form without = fetchWith(R"({"type":"ad"})", width, height);
        EXPECT_EQ(value(without, "vw"), "<none>") << width << "x" << height;
        EXPECT_EQ(value(without, "vh"), "<none>") << width << "x" << height;
    }
}

TEST_F(AdRequesterTest, TextsThatAreNotUtf8LeaveAsReplacementCharacters) {
    config->setCustomParameters({{"k\xff", "a\xc3" "(b"}});
    const Form form = fetchWith(R"({"type":"ad"})");
    // Each broken byte becomes one U+FFFD, written here as EF BF BD. In "a\xc3(b" the lead byte
    // has no valid continuation, so it alone is replaced and the bracket after it is kept.
    EXPECT_EQ(value(form, "cs"), "{\"bundleId\":\"com.example.tides\",\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD(b\",\"ppi\":\"160\"}");
}

TEST_F(AdRequesterTest, PassbacksTravelByTheirRules) {
    struct Step {
        const char* reply;
        bool passback, seen;
        const char *pi, *ps;
    };
    // The steps depend on each other and must run in this order. P1 is never sent, because the
    // plain fetch of step two does not pass it on and the reply replaces it with P2. Step three
    // sends P2, and step four repeats it although reply three carried none. Step five asks for a
    // passback when none is left, which also clears the old one for step six.
    const Step steps[] = {
        {R"({"type":"ad","passback":"P1"})", false, false, "<none>", "<none>"},
        // The reply before carried a passback: ps goes even with a plain fetch.
        {R"({"type":"ad","passback":"P2"})", false, true, "<none>", "true"},
        {R"({"type":"ad"})", true, false, "P2", "false"},
        // A plain fetch after a passback fetch sends the earlier pi again.
        {R"({"type":"ad"})", false, true, "P2", "true"},
        // A passback fetch after a reply without one sends neither.
        {R"({"type":"ad"})", true, true, "<none>", "<none>"},
        {R"({"type":"ad"})", false, false, "<none>", "<none>"},
    };
    int index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(index++);
        const Form form = fetchWith(step.reply, 0, 0, step.passback, step.seen);
        EXPECT_EQ(value(form, "pi"), step.pi);
        EXPECT_EQ(value(form, "ps"), step.ps);
    }
}

TEST_F(AdRequesterTest, RepliesDecideTheStateAndDirectAdsAreCounted) {
    fetchWith(R"({"type":"ad","category":"direct-ad","nextAvailableSeconds":60})");
    // One fetch gives two events, LOADING with no parameters and then the outcome, so the second
    // fetch ends at four.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].state, AdRequester::LOADING);
    EXPECT_TRUE(states[0].params.empty());
    EXPECT_EQ(states[1].state, AdRequester::LOADED);
    // Parameters are all text: the number 60 arrives as "60".
    EXPECT_EQ(states[1].params, (AdRequester::Reply{{"category", "direct-ad"}, {"nextAvailableSeconds", "60"}, {"type", "ad"}}));
    EXPECT_EQ(requester->getState(), AdRequester::LOADED);

    const Form next = fetchWith(R"({"nextAvailableSeconds":30})");
    // The count rises with the reply and shows in the next request: the direct ad just loaded
    // appears here as si 2.
    EXPECT_EQ(value(next, "si"), "2") << "one more direct ad";
    ASSERT_EQ(states.size(), 4u);
    // A reply without a type is no ad, so the state is FAILED, but its parameters are still passed
    // on and nextAvailableSeconds stays readable.
    EXPECT_EQ(states[3].state, AdRequester::FAILED);
    EXPECT_EQ(states[3].params, (AdRequester::Reply{{"nextAvailableSeconds", "30"}}));

    // A category without an ad counts nothing.
    fetchWith(R"({"category":"direct-ad"})");
    // Still 2 after a reply that had the direct-ad category but no type.
    EXPECT_EQ(value(fetchWith(R"({"type":"ad"})"), "si"), "2");
}

TEST_F(AdRequesterTest, FailuresGiveFailedWithNothingAndOneLogLine) {
    struct Case {
        int status;
        const char* body;
        // Null where the wording is the parser's own; then only the "menu failed: " prefix is
        // checked.
        const char* message;
    };
    const Case cases[] = {
        {200, "[]", "menu failed: Expected type: Object, got: Array"},
        {200, "not json", nullptr},
        {200, "", nullptr},
        {500, "server fault", "menu failed: server fault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A fresh recorder for each case, so the single expected line is counted for that case
        // alone.
        LogRecorder log;
        states.clear();
        server.script({{c.status, c.body}});
        requester->fetch(0, 0, false, false);
        frame();
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[1].state, AdRequester::FAILED);
        EXPECT_TRUE(states[1].params.empty());
        int lines = 0;
        for (const auto& r : log.records())
            if (r.tag == "Ads/Ad" && r.level == lang::log::ERROR) {
                ++lines;
                // Searching backwards from position 0 can only match at the start, which makes
                // this a prefix test.
                EXPECT_EQ(r.message.rfind("menu failed: ", 0), 0u) << r.message;
                if (c.message) {
                    EXPECT_EQ(r.message, c.message);
                }
            }
        EXPECT_EQ(lines, 1);
    }
}

TEST_F(AdRequesterTest, ABodyCutMidTransferFails) {
    // Announces 100 bytes but sends 12 and closes, so the body ends early although the status was
    // 200.
    net::test::RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"type\":\"ad\"");
    auto cutIdentity = std::make_shared<FakeIdentity>(cut.url(""));
    ads::Config cutConfig(cutIdentity);
    // The second Config brings up a tracker again, so it is dropped here as in SetUp.
    ads::InstallTracker::resetInstance();
    lang::Ptr<AdRequester> other(new AdRequester("menu", &cutConfig));
    LogRecorder log;
    other->fetch(0, 0, false, false);
    // No frame() is needed: the state is already set when fetch returns, only the events wait for
    // one.
    EXPECT_EQ(other->getState(), AdRequester::FAILED);
    int lines = 0;
    for (const auto& r : log.records()) lines += r.tag == "Ads/Ad" && r.level == lang::log::ERROR;
    EXPECT_EQ(lines, 1);
}

TEST_F(AdRequesterTest, AnExpiredTokenIsRenewedOnce) {
    // The 401 makes the requester log in again and repeat the request within the same fetch, so
    // listeners still see one LOADING and one LOADED, and the repeated request carries token-2.
    server.script({{401, "expired"}, {200, R"({"type":"ad"})"}});
    requester->fetch(0, 0, false, false);
    frame();
    EXPECT_EQ(identity->logins, 1);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].state, AdRequester::LOADED);
    EXPECT_EQ(server.seen().back().header("X-Access-Token"), "token-2");
}

TEST_F(AdRequesterTest, ASecondFetchWhileOneRunsReturnsAtOnce) {
    // The third member makes the server hold this answer until release().
    server.script({{200, R"({"type":"ad"})", true}});
    const size_t before = server.seen().size();
    lang::Ptr<TaskDispatcher> worker(new TaskDispatcher(true, false));
    worker->dispatch([this] { requester->fetch(0, 0, false, false); });
    // Waiting until the server has the request makes sure the worker's fetch is under way before
    // the second one is tried.
    ASSERT_TRUE(eventually([&] { return server.seen().size() == before + 1; }));
    // Would block on the held answer if it sent a request or waited for the first fetch.
    requester->fetch(0, 0, false, false);
    EXPECT_EQ(requester->getState(), AdRequester::LOADING);
    server.release();
    // The worker must be finished before frame(), or the LOADED event might not be there yet to
    // deliver.
    worker->waitForTasks();
    frame();
    EXPECT_EQ(server.seen().size(), before + 1);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].state, AdRequester::LOADED);
}

TEST_F(AdRequesterTest, FlatReplyGivesEveryMemberAsText) {
    // Texts lose their quotes and everything else keeps its JSON form, so 60 and "60" come out
    // alike and null becomes the word "null". Nested arrays and objects stay whole as compact JSON
    // under their top-level name.
    EXPECT_EQ(AdRequester::flattenReply(R"({"a":60,"b":"60","c":true,"d":null,"e":[1,"x"],"f":{"g":{"h":1.5}},"s":""})"),
              (AdRequester::Reply{{"a", "60"}, {"b", "60"}, {"c", "true"}, {"d", "null"}, {"e", R"([1,"x"])"},
                                  {"f", R"({"g":{"h":1.5}})"}, {"s", ""}}));
    EXPECT_EQ(AdRequester::flattenReply("{}"), AdRequester::Reply{});
}

TEST_F(AdRequesterTest, BadBodiesAreRefusedOrReadNeverFatal) {
    std::string deep;
    for (int i = 0; i < 64; ++i) deep += R"({"a":)";
    deep += "1" + std::string(64, '}');
    std::string deeper;
    // 100000 brackets that are never closed: a parser that recursed once for each without a limit
    // could run out of stack.
    for (int i = 0; i < 100000; ++i) deeper += "[";
    const std::string big = R"({"content":")" + std::string(1 << 20, 'x') + R"(","type":"ad"})";
    const std::string bodies[] = {
        "",
        "{\"type\":\"a",
        "{\"type\":",
        "[1,2]",
        "\"text\"",
        "42",
        "{\"type\":\"\xff\xfe\"}",
        "{\"\xc3\x28\":1}",
        deep,
        "{\"x\":" + deeper,
        big,
        R"({"n":123456789012345678901234567890,"m":-1e400,"type":"ad"})",
        R"({"type":"ad","type":"video"})",
        "{\"a\":1}garbage",
    };
    for (const auto& body : bodies) {
        // Cut short, since two of the bodies are far too long to print on a failure.
        SCOPED_TRACE(body.substr(0, 40));
        // A body may be read or refused, but a refusal has to be a lang::Exception. Another
        // exception type gets past this handler and fails the test.
        try {
            const auto reply = AdRequester::flattenReply(body);
            if (body == big) {
                EXPECT_EQ(reply.at("content").size(), size_t{1} << 20);
            }
        } catch (const lang::Exception&) {
        }
    }
    // Valid JSON that is not an object is a wrong type, while an empty body is not JSON at all;
    // callers can tell the two apart.
    EXPECT_THROW(AdRequester::flattenReply("[1,2]"), util::JSON::BadType);
    EXPECT_THROW(AdRequester::flattenReply("\"text\""), util::JSON::BadType);
    EXPECT_THROW(AdRequester::flattenReply(""), util::JSON::ParseError);
}

TEST_F(AdRequesterTest, TrackingCallsSendTheirFieldsAndTheScreenInCs) {
    // width and ppi clash with the values the requester adds itself. Its own win, giving 640 and
    // 160 in cs below, while campaign passes through.
    requester->setTrackingParameters({{"width", "1"}, {"campaign", "c"}, {"ppi", "9"}});
    server.script({{200, "OK"}});
    requester->trackImpression("ad-7", 0);
    frame();
    const Seen request = server.seen().back();
    EXPECT_EQ(request.path, "/ads/1.0/track/image");
    EXPECT_EQ(request.header("User-Agent"), USER_AGENT);
    EXPECT_EQ(request.form(), (Form{{"ctx", "menu"},
                                    {"did", getDeviceId()},
                                    {"adId", "ad-7"},
                                    {"unseenAds", "0"},
                                    {"cs", R"({"bundleId":"com.example.tides","campaign":"c","height":"1136",)"
                                           R"("ppi":"160","width":"640"})"},
                                    {"sdk", "3.3.0"}}));

    server.script({{200, "OK"}, {200, "OK"}, {200, "OK"}});
    requester->trackLink("link-1");
    requester->trackVideo("ad-7", 50);
    requester->trackVideoLink("link-2", 0);
    frame();
    const auto seen = server.seen();
    // Counts from the end: last(1) is the newest request, so last(3) is the trackLink call.
    const auto last = [&](size_t back) { return seen[seen.size() - back]; };
    EXPECT_EQ(last(3).path, "/ads/1.0/track/link");
    EXPECT_EQ(names(last(3).form()), (std::vector<std::string>{"ctx", "did", "linkId", "cs", "sdk"}));
    EXPECT_EQ(last(2).path, "/ads/1.0/track/video");
    EXPECT_EQ(last(2).formValue("percentComplete"), "50");
    EXPECT_EQ(last(2).formValue("unseenAds"), "<none>");
    EXPECT_EQ(last(1).formValue("linkId"), "link-2");
    // Zero percent is a real value and is sent, not treated as missing.
    EXPECT_EQ(last(1).formValue("percentComplete"), "0");
    // "OK" is not JSON, yet the calls count as successful: success follows the HTTP status, and an
    // unreadable reply only means no voucher and -1. Both kinds of link report under track/link.
    EXPECT_EQ(tracked, (std::vector<TrackingSeen>{{"track/image", true, "", -1},
                                                   {"track/link", true, "", -1},
                                                   {"track/video", true, "", -1},
                                                   {"track/link", true, "", -1}}));
}

TEST_F(AdRequesterTest, TrackingRepliesAndFailuresReachTheEvent) {
    server.script({{200, R"({"voucher":{"id":"abc"},"unseenAds":2})"}, {200, R"({"voucher":5})"}, {500, "down"}});
    LogRecorder log;
    requester->trackImpression("ad-1", 3);
    requester->trackImpression("ad-2", -1);
    requester->trackImpression("ad-3", -1);
    EXPECT_EQ(errors(log, "track/image for menu failed: down"), 1);
    const size_t before = server.seen().size();
    // Refused before anything is sent: the request count stays the same, and no event follows,
    // which is why only three are expected below.
    requester->trackLink("");
    EXPECT_EQ(errors(log, "track/link called with an empty id"), 1);
    EXPECT_EQ(server.seen().size(), before);
    frame();
    // The second reply has a voucher of the wrong type but status 200, so it is a success without
    // a voucher. Only the 500 gives false.
    EXPECT_EQ(tracked, (std::vector<TrackingSeen>{{"track/image", true, "abc", 2},
                                                   {"track/image", true, "", -1},
                                                   {"track/image", false, "", -1}}));
}

TEST_F(AdRequesterTest, TrackingReplyReaderKeepsWhatItReadBeforeAFault) {
    struct Case {
        const char* body;
        const char* voucher;
        int unseen;
    };
    // The voucher is read before unseenAds, and reading stops at the first fault. With "voucher":5
    // the valid count of 2 is lost too, while a bad count leaves "abc" in place. A missing member
    // is no fault, so an empty voucher object still lets the 2 through. Fractions are cut, 2.7 to
    // 2, and numbers beyond the int range give -1.
    const Case cases[] = {
        {"OK", "", -1},
        {"", "", -1},
        {"not json", "", -1},
        {R"({"voucher":{"id":"abc"},"unseenAds":2})", "abc", 2},
        {R"({"voucher":5,"unseenAds":2})", "", -1},
        {R"({"voucher":"abc"})", "", -1},
        {R"({"voucher":[],"unseenAds":2})", "", -1},
        {R"({"voucher":null})", "", -1},
        {R"({"voucher":{"id":7},"unseenAds":2})", "", -1},
        {R"({"voucher":{},"unseenAds":2})", "", 2},
        {R"({"voucher":{"id":"abc"},"unseenAds":"2"})", "abc", -1},
        {R"({"voucher":{"id":"abc"},"unseenAds":true})", "abc", -1},
        {R"({"voucher":{"id":"abc"},"unseenAds":{}})", "abc", -1},
        {R"({"unseenAds":99999999999})", "", -1},
        {R"({"unseenAds":-99999999999})", "", -1},
        {R"({"unseenAds":2.7})", "", 2},
        {R"([{"voucher":{"id":"abc"}}])", "", -1},
        {R"({"unseenAds":1e400})", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto reply = AdRequester::readTrackingReply(c.body);
        EXPECT_EQ(reply.voucherId, c.voucher);
        EXPECT_EQ(reply.unseenAds, c.unseen);
    }
}

// Run under ThreadSanitizer: the worker fetches while the main thread reads and writes.
TEST_F(AdRequesterTest, FetchesOnTheWorkerRaceNothingOnTheMainThread) {
    // Twenty rounds of one fetch and one impression need 40 replies.
    std::vector<ScriptServer::Answer> answers(40, {200, R"({"type":"ad","passback":"p"})"});
    server.script(answers);
    lang::Ptr<TaskDispatcher> worker(new TaskDispatcher(true, false));
    for (int i = 0; i < 20; ++i)
        worker->dispatch([this, i] {
            // Alternates passback and plain fetches, so the kept passback is both used and
            // replaced while the main thread is busy.
            requester->fetch(10, 10, i % 2 == 0, true);
            requester->trackImpression("ad", i);
        });
    std::atomic<bool> done{false};
    // waitForTasks blocks, so it gets a thread of its own and the main thread stays free to touch
    // the requester and run frames. done is atomic because the two threads share it.
    std::thread waiter([&] {
        worker->waitForTasks();
        done = true;
    });
    while (!done) {
        requester->getState();
        requester->setTrackingParameters({{"round", "r"}});
        config->setCustomParameters({{"k", "v"}});
        frame();
    }
    waiter.join();
    // The worker may have finished after the loop's last frame, so one more delivers the events
    // still waiting before they are counted.
    frame();
    EXPECT_EQ(tracked.size(), 20u);
    EXPECT_EQ(states.back().state, AdRequester::LOADED);
}

} // namespace
} // namespace nbx::test
