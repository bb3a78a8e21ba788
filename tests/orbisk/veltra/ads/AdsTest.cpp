/*
 * Tests the ads service from the game's calls down to the requests its backend receives. A test
 * queues replies per placement, calls the facade, plays the network or web page through delegates,
 * and then checks the fetches seen, the placement's fields and the state changes recorded as "name
 * number". Two kinds of time are kept apart: frame(seconds) moves the timers, while clock is the
 * monotonic time used for ad age, suspensions and intervals. Work often runs one update after its
 * cause, so frame(0) appears wherever something must run without time passing. Replies have to be
 * queued before the step that triggers their fetch, as an empty queue answers "{}".
 */
#include "AdsServiceSupport.h"

#include "veltra/ads/ConversionTracker.h"
#include "veltra/ads/RendererView.h"
#include "veltra/ads/ReplyValues.h"
#include "veltra/ads/RichMediaView.h"
#include "veltra/core/Lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace nbx::test {
namespace {

using Lines = std::vector<std::string>;

// Fetching, view reuse, passbacks, sessions and callbacks, on the plain service fixture.
class AdsTest : public AdsServiceFixture {};

TEST_F(AdsTest, ReplyNumbersAreWholeBase10NumbersOfThirtyTwoBits) {
    // Leading space and a sign are accepted, but one character left over, even a space, makes the
    // whole value 0, and so does a number beyond 32 bits; both limits themselves still fit.
    const std::pair<const char*, int> cases[] = {
        {"7", 7},  {" 7", 7},           {"+7", 7}, {"-3", -3}, {"7x", 0},          {"", 0},
        {"x", 0},  {"99999999999", 0},  {"2147483647", 2147483647}, {"-2147483648", -2147483648LL}, {"7 ", 0},
        {"0x10", 0}, {"1e3", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ads::replyNumber(text), value) << '"' << text << '"';
    // The length 3 keeps the zero byte and the "1" behind it. A parser that stops at the zero byte
    // would return 7. The literal is split because "\01" would be read as a single escape.
    EXPECT_EQ(ads::replyNumber(std::string("7\0" "1", 3)), 0);
    EXPECT_EQ(ads::replyNumber({{"a", "5"}}, "b"), 0);
}

TEST_F(AdsTest, APlacementIsAddedOnceUnderANameThatIsNotEmpty) {
    // Two answers are queued so that a wrongly repeated add would have one to fetch; fetched()
    // then insists on exactly one request.
    backend.ad("menu", {{200, "{}"}, {200, "{}"}});
    service->addPlacement("menu");
    service->addPlacement("menu", [](const std::string&, const std::string&, const std::vector<uint8_t>&) { return true; });
    service->addPlacement("menu", 0, 0, 1, 1);
    service->addPlacement("");
    service->addPlacement("", [](const std::string&, const std::string&, const std::vector<uint8_t>&) { return true; });
    service->addPlacement("", 0, 0, 1, 1);
    fetched("menu", 1);
    EXPECT_EQ(impl().placements.size(), 1u);
    // The first add wins completely: the later calls leave neither their callback nor their size
    // on the placement.
    EXPECT_FALSE(ad("menu").contentCallback);
    EXPECT_EQ(ad("menu").width, 0);
    EXPECT_TRUE(fetches("").empty());
    EXPECT_TRUE(takeStates().empty()) << "a new placement is FAILED without a report";

    // Shares of the 640 x 1136 screen become whole pixels: 0.9 x 1136 = 1022.4 gives 1022 and 0.1
    // x 1136 = 113.6 gives 114. The size goes out with the fetch, while a placement without one
    // sends no such fields.
    service->addPlacement("bar", 0, 0.9f, 1, 0.1f);
    fetched("bar", 1);
    const ads::Ad& bar = ad("bar");
    EXPECT_EQ((std::vector<int>{bar.x, bar.y, bar.width, bar.height}), (std::vector<int>{0, 1022, 640, 114}));
    EXPECT_EQ(fetches("bar")[0].formValue("vw"), "640");
    EXPECT_EQ(fetches("bar")[0].formValue("vh"), "114");
    EXPECT_EQ(fetches("menu")[0].formValue("vw"), "<none>");
}

TEST_F(AdsTest, FailedFetchesAreTriedAgainByTheReplysTimeOrAfterAMinute) {
    LogRecorder log;
    // The five cases: no usable reply (a minute), a given time (5 seconds), zero and a negative
    // time (no retry), and a reply that no view can show, which is not retried although it names 5
    // seconds.
    backend.ad("error", {{500, "down"}});
    backend.ad("five", {{200, R"({"nextAvailableSeconds":"5"})"}});
    backend.ad("never", {{200, R"({"nextAvailableSeconds":"0"})"}});
    backend.ad("negative", {{200, R"({"nextAvailableSeconds":"-3"})"}});
    backend.ad("unfit", {{"type", "ad"}, {"adType", "banner"}, {"contentType", "text"}, {"nextAvailableSeconds", "5"}});
    for (const char* name : {"error", "five", "never", "negative", "unfit"}) {
        service->addPlacement(name);
        fetched(name, 1);
    }
    // fetched() passes no frame time, so all timers still stand at zero here. 4 + 1 seconds reach
    // the retry of "five", and 54 + 1 more make the 60 of "error".
    frame(4);
    frame(0);
    EXPECT_EQ(fetches("five").size(), 1u);
    frame(1);
    fetched("five", 2);
    frame(54);
    frame(0);
    EXPECT_EQ(fetches("error").size(), 1u);
    frame(1);
    fetched("error", 2);
    frame(3600);
    frame(0);
    for (const char* name : {"never", "negative", "unfit"})
        EXPECT_EQ(fetches(name).size(), 1u) << name;
    bool logged = false;
    for (const auto& record : log.records()) logged |= record.message == "Failed to create view for unfit";
    EXPECT_TRUE(logged);
    EXPECT_FALSE(view("unfit"));
    EXPECT_EQ(ad("unfit").state, Ads::FAILED);
    EXPECT_TRUE(takeStates().empty()) << "every placement stayed FAILED";
}

TEST_F(AdsTest, AnAdIsReadyShownAndHiddenAndItsNextFetchWaitsForTheFirstHiddenAndTheTimer) {
    added("inter", sdkReply("inter", "interstitial", {{"nextAvailableSeconds", "30"}}));
    ASSERT_TRUE(view("inter"));
    EXPECT_TRUE(view("inter")->isLoading());
    // The true result makes the view READY (state 3), which show() needs.
    adapterOf("inter").delegate->onAdReady(true);
    EXPECT_EQ(takeStates(), Lines{"inter 3"});
    EXPECT_TRUE(service->show("inter"));
    adapterOf("inter").delegate->onAdShown();
    // No timer before the first closing.
    frame(60);
    frame(0);
    EXPECT_EQ(fetches("inter").size(), 1u);
    // The 30 seconds start with this closing and not with the reply; the minute that passed on
    // screen does not count. Hence nothing at 29 seconds and a fetch at 30.
    adapterOf("inter").delegate->onAdHidden(true);
    EXPECT_EQ(takeStates(), (Lines{"inter 1", "inter 0"}));
    backend.ad("inter", sdkReply("inter", "interstitial", {{"nextAvailableSeconds", "30"}}));
    frame(29);
    frame(0);
    EXPECT_EQ(fetches("inter").size(), 1u);
    frame(1);
    fetched("inter", 2);
    EXPECT_EQ(fetches("inter")[1].formValue("ps"), "<none>") << "no passback was named";
    EXPECT_EQ(takeStates(), Lines{"inter 4"}) << "a fetch makes the placement FAILED";
}

TEST_F(AdsTest, ARefreshWaitsForTheShowingViewAndIsIgnoredWhileLoading) {
    added("inter", sdkReply("inter", "interstitial"));
    // The view loads: nothing.
    service->refresh("inter");
    // Two updates leave room for the queued refresh and for whatever it might start, so an
    // unchanged count means that it was dropped.
    frame(0);
    frame(0);
    EXPECT_EQ(fetches("inter").size(), 1u);
    adapterOf("inter").delegate->onAdReady(true);
    ASSERT_TRUE(service->show("inter"));
    adapterOf("inter").delegate->onAdShown();
    // Showing: the fetch waits for the closing.
    service->refresh("inter");
    frame(0);
    frame(0);
    EXPECT_EQ(fetches("inter").size(), 1u);
    // Queued before the closing, because the closing itself releases the waiting fetch.
    backend.ad("inter", {{503, "busy"}});
    adapterOf("inter").delegate->onAdHidden(false);
    fetched("inter", 2);
    EXPECT_FALSE(view("inter")) << "a failed fetch drops the view";
    // The requester loads: nothing.
    backend.ad("inter", {{200, "{}", true}});
    service->refresh("inter");
    // The held answer keeps the requester in LOADING. Waiting until the backend has the request
    // makes sure that the next refresh meets a fetch under way; it is dropped, not queued, so the
    // count stays at 3.
    ASSERT_TRUE(settle([&] { return fetches("inter").size() == 3; }));
    service->refresh("inter");
    server.release();
    fetched("inter", 3);
    frame(0);
    EXPECT_EQ(fetches("inter").size(), 3u);
    // Unknown names are ignored.
    service->refresh("nobody");
    frame(0);
}

TEST_F(AdsTest, AViewThatAcceptsTheNextReplyIsKeptAndOneThatDoesNotIsReplaced) {
    added("slot", sdkReply("slot", "interstitial", {{"configCounter", "3"}}));
    // A counted reference keeps the first view alive, so the comparison below cannot be fooled by
    // a new view at the same address.
    const lang::Ptr<ads::View> first = ad("slot").view;
    EXPECT_EQ(ad("slot").displaysLeft, 3);
    backend.ad("slot", sdkReply("slot", "banner", {{"configCounter", "5"}}));
    // The refresh runs at the next update, and the ready event on the following line comes before
    // that. Were the view still loading by then, the refresh would be ignored.
    service->refresh("slot");
    adapterOf("slot").delegate->onAdReady(true);
    fetched("slot", 2);
    EXPECT_EQ(ad("slot").view, first) << "an ad-network view takes another network reply";
    EXPECT_EQ(ad("slot").displaysLeft, 3) << "the countdown keeps running";
    adapterOf("slot").delegate->onAdReady(true);
    // An ad-network view cannot take rich media, so this reply brings a new view and with it a new
    // countdown from 2.
    backend.ad("slot", richMediaReply("banner", {{"configCounter", "2"}}));
    service->refresh("slot");
    fetched("slot", 3);
    ASSERT_TRUE(dynamic_cast<ads::RichMediaView*>(view("slot")));
    EXPECT_EQ(ad("slot").displaysLeft, 2) << "a new view counts anew";
    // Replies that switch kind keep defined states: a renderer's reply on a placement without a
    // content callback becomes rich media again, an unfit one drops the view.
    backend.ad("slot", {{"type", "nothing we know"}});
    // Ends the page's loading, without which the refresh would be ignored.
    pages.back()->delegate->didFinishLoad();
    service->refresh("slot");
    fetched("slot", 4);
    EXPECT_FALSE(view("slot"));
    EXPECT_EQ(ad("slot").displaysLeft, 0);
    EXPECT_EQ(ad("slot").state, Ads::FAILED);
}

TEST_F(AdsTest, TheClosingCountdownFetchesTheReplacementAsAPassback) {
    // Three closings are allowed before a replacement is fetched, and the passback names what to
    // send with that fetch.
    added("banner", richMediaReply("banner", {{"configCounter", "3"}, {"passback", "pb-1"}}));
    const auto closeOnce = [&] {
        pages.back()->delegate->didFinishLoad();
        ASSERT_TRUE(service->show("banner"));
        // The closing is animated, so it is complete, and counted, only after the frame time below
        // has passed.
        service->hide("banner");
        runFor(1);
    };
    closeOnce();
    EXPECT_EQ(ad("banner").displaysLeft, 2);
    // A reused view whose new reply allows more keeps the countdown.
    backend.ad("banner", richMediaReply("banner", {{"configCounter", "5"}, {"passback", "pb-2"}}));
    // An ordinary refresh sends no passback. It keeps the countdown at 2 rather than 5 but takes
    // over the new passback, so the two closings that follow reach 0 and send "pb-2".
    service->refresh("banner");
    fetched("banner", 2);
    EXPECT_EQ(ad("banner").displaysLeft, 2);
    EXPECT_EQ(fetches("banner")[1].formValue("pi"), "<none>");
    closeOnce();
    closeOnce();
    fetched("banner", 3);
    EXPECT_EQ(fetches("banner")[2].formValue("pi"), "pb-2");
    EXPECT_EQ(fetches("banner")[2].formValue("ps"), "true") << "the last ad was seen";
    // By rounds: ready, shown, hidden; 4 from the refresh, then ready, shown, hidden; shown and
    // hidden again without a new ready, as the ad is the same; and 4 from the replacement's fetch.
    EXPECT_EQ(takeStates(), (Lines{"banner 3", "banner 1", "banner 0", "banner 4", "banner 3", "banner 1", "banner 0",
                                   "banner 1", "banner 0", "banner 4"}));
}

TEST_F(AdsTest, AViewFailureWithAPassbackFetchesTheReplacementAtOnce) {
    added("inter", sdkReply("inter", "interstitial", {{"passback", "pb-9"}, {"nextAvailableSeconds", "600"}}));
    // No frame time passes from here to the second fetch, so the 600 seconds cannot have caused
    // it. The ad was never on screen, hence "false" in the request.
    adapterOf("inter").delegate->onAdReady(false);
    fetched("inter", 2);
    EXPECT_EQ(fetches("inter")[1].formValue("pi"), "pb-9");
    EXPECT_EQ(fetches("inter")[1].formValue("ps"), "false");
    // Without a passback a failure only arms the timer.
    added("other", sdkReply("other", "interstitial", {{"nextAvailableSeconds", "20"}}));
    adapterOf("other").delegate->onAdReady(false);
    frame(19);
    frame(0);
    EXPECT_EQ(fetches("other").size(), 1u);
    frame(1);
    fetched("other", 2);
}

TEST_F(AdsTest, ASessionRefreshesFailedAndOldAdsAndResumesLongAfterASuspension) {
    // The first download report has to fail, so that the session below has something to repeat.
    // The wait covers both its arrival and the handling of its answer.
    backend.conversion({500, "not now"});
    ASSERT_TRUE(settle([&] { return tracked("track/download").size() == 1 && ads::ConversionTracker::getStatus() !=
                                                                                     ads::ConversionTracker::TRACKING; }));
    // Zero seconds arm no timer, so only a session can fetch this placement again.
    backend.ad("failed", {{200, R"({"nextAvailableSeconds":"0"})"}});
    service->addPlacement("failed");
    fetched("failed", 1);
    // Ready views: a loading one is never refreshed.
    added("old", sdkReply("old", "interstitial"));
    adapterOf("old").delegate->onAdReady(true);
    added("fresh", sdkReply("fresh", "interstitial"));
    adapterOf("fresh").delegate->onAdReady(true);
    backend.ad("loading", {{200, "{}", true}});
    service->addPlacement("loading");
    ASSERT_TRUE(settle([&] { return fetches("loading").size() == 1; }));
    // Ages are set one millisecond apart: after the step below "old" is 3600001 ms old and is
    // refreshed, while "fresh" is exactly 3600000 ms old and is not.
    ad("fresh").loadTime = clock + 1;
    clock += 3600001;
    backend.conversion({200, "OK"});
    service->startSession();
    // The refreshes run at the next update, behind the stalled fetch on the one worker.
    frame(0);
    server.release();
    // Expects exactly one fetch: the session left the placement alone while its request was under
    // way.
    fetched("loading", 1);
    fetched("failed", 2);
    fetched("old", 2);
    EXPECT_EQ(fetches("fresh").size(), 1u);
    EXPECT_TRUE(settle([&] { return ads::ConversionTracker::getStatus() == ads::ConversionTracker::TRACKED; }));
    EXPECT_EQ(tracked("track/download").size(), 2u);

    // Suspended for exactly ten minutes: no new session; a millisecond more: one.
    applicationSuspended();
    // Exactly the limit, which must not be enough; the next suspension is one millisecond longer.
    // The placement "failed" serves as the probe because every session fetches it again.
    clock += 600000;
    applicationResumed();
    frame(0);
    frame(0);
    EXPECT_EQ(fetches("failed").size(), 2u);
    applicationSuspended();
    clock += 600001;
    applicationResumed();
    fetched("failed", 3);
}

TEST_F(AdsTest, ACallbackMayReplaceItselfAndNoneRunsOnceTheFacadeIsGone) {
    std::vector<std::string> seen;
    // The callback replaces itself while it runs and then reads its own captured text. If the
    // setter destroyed the running function, tag would be gone; at 64 characters it normally lives
    // on the heap, so such a read would hit freed memory.
    service->setStateChangedCallback([&, tag = std::string(64, 'a')](const std::string& name, Ads::State) {
        service->setStateChangedCallback([&](const std::string& again, Ads::State) { seen.push_back("second " + again); });
        // The first callback's own state is still there.
        seen.push_back(tag.substr(0, 1) + " " + name);
    });
    added("inter", sdkReply("inter", "interstitial"));
    // The first event runs the old callback, which installs the second; the next event must reach
    // only the new one.
    adapterOf("inter").delegate->onAdReady(true);
    adapterOf("inter").delegate->onAdReady(false);
    EXPECT_EQ(seen, (Lines{"a inter", "second inter"}));

    // A fetch still running when the facade goes completes, and nothing reaches the game.
    seen.clear();
    service->setStateChangedCallback([&](const std::string& name, Ads::State) { seen.push_back(name); });
    service->setSizeChangedCallback([&](const std::string& name, int, int) { seen.push_back(name); });
    service->setRewardResultCallback([&](const std::string& name, Ads::RewardResult, const std::string&) {
        seen.push_back(name);
    });
    backend.ad("slow", {{200, util::JSON::fromMap(sdkReply("slow", "interstitial")).toString(false), true}});
    service->addPlacement("slow");
    // The facade may go only after the backend holds the request, or there would be no running
    // fetch to test.
    ASSERT_TRUE(settle([&] { return fetches("slow").size() == 1; }));
    service.reset();
    server.release();
    // A use count of 1 means that the service has let go of the identity, so the late answer can
    // no longer cause a call.
    EXPECT_TRUE(settle([&] { return identity.use_count() == 1; }));
    EXPECT_TRUE(seen.empty());
}

// A banner the game draws itself, whose content download ends after the facade has gone but before
// the service is deleted (its worker still busy): the content reaches no callback of the game.
TEST_F(AdsTest, ContentDownloadedAfterTheFacadeIsGoneReachesNoContentCallback) {
    // The eight-byte PNG signature and five bytes of filler, 13 in all.
    const std::string png("\x89PNG\r\n\x1a\n-png-", 13);
    server.script({{200, png, true}});
    backend.ad("promo", {{"type", "ad"}, {"adType", "banner"}, {"contentType", "image"},
                         {"content", server.base() + "/promo.png"}});
    int delivered = 0;
    service->addPlacement("promo", [&](const std::string&, const std::string&, const std::vector<uint8_t>&) {
        ++delivered;
        return true;
    });
    // Waits until the image request has reached the server, where its answer is held back.
    ASSERT_TRUE(settle([&] {
        const auto seen = server.seen();
        return std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.path == "/promo.png"; });
    }));
    auto* renderer = dynamic_cast<ads::RendererView*>(view("promo"));
    ASSERT_TRUE(renderer);
    std::promise<void> finish;
    // Blocks the worker until finish is set, which keeps the service, and so the plain renderer
    // pointer, alive after the facade has gone. The shared future makes the lambda copyable.
    impl().postTask([done = finish.get_future().share()] { done.wait(); });
    service.reset();
    server.release();
    // Must come before finish.set_value(): once the worker is free the service may be deleted, and
    // the renderer with it.
    EXPECT_TRUE(settle([&] { return !renderer->isLoading(); }));
    finish.set_value();
    EXPECT_TRUE(settle([&] { return identity.use_count() == 1; }));
    EXPECT_EQ(delivered, 0);
}

} // namespace
} // namespace nbx::test

namespace nbx::test {
namespace {

// Adds helpers for tests of which ad may show, for how long and how often.
class AdsPacingTest : public AdsServiceFixture {
protected:
    // A ready ad-network banner or interstitial.
    void ready(const std::string& name, const std::string& adType, Params more = {}) {
        added(name, sdkReply(name, adType, std::move(more)));
        adapterOf(name).delegate->onAdReady(true);
    }
    // Needs a placement that has a view; there is no check for a missing one.
    bool presenting(const std::string& name) { return view(name)->isShowing(); }
    // Seconds of frame time; a shot due at the end fires at the update that follows.
    static void advance(float seconds) {
        frame(seconds);
        frame(0);
    }
};

TEST_F(AdsPacingTest, AShowGivesWayOnlyToAHigherPriorityAndNeverToAnInterstitial) {
    LogRecorder log;
    EXPECT_FALSE(service->show("nobody"));
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records().back().message, "show() called for an unknown placement, 'nobody'");
    EXPECT_EQ(log.records().back().tag, "Ads/Manager");

    // Equal priority is not enough to take the screen: "b" with 5 fails against "a" with 5, while
    // "c" with 6 dismisses it.
    ready("a", "banner", {{"priority", "5"}});
    ready("b", "banner", {{"priority", "5"}});
    ready("c", "banner", {{"priority", "6"}});
    ASSERT_TRUE(service->show("a"));
    EXPECT_FALSE(service->show("a")) << "what shows cannot show again";
    EXPECT_FALSE(service->show("b"));
    EXPECT_TRUE(presenting("a"));
    EXPECT_TRUE(service->show("c"));
    EXPECT_FALSE(presenting("a"));
    EXPECT_EQ(adapterOf("a").dismisses, 1);
    EXPECT_TRUE(presenting("c"));

    // An interstitial cannot be taken away, whatever comes.
    service->hide("c");
    // The lowest priority here, so that the refusal of "c" with its 6 can only come from the other
    // ad being an interstitial.
    ready("inter", "interstitial", {{"priority", "1"}});
    ASSERT_TRUE(service->show("inter"));
    EXPECT_FALSE(service->show("c"));
    EXPECT_TRUE(presenting("inter"));
}

TEST_F(AdsPacingTest, AShowBeforeTheAdIsAWishThatOnlyRotatingBannersKeep) {
    backend.ad("plain", sdkReply("plain", "banner"));
    service->addPlacement("plain");
    // The reply is not in yet, so the call fails but leaves showPending set. For a plain banner
    // the ready event clears that wish without presenting.
    EXPECT_FALSE(service->show("plain"));
    EXPECT_TRUE(ad("plain").showPending);
    fetched("plain", 1);
    adapterOf("plain").delegate->onAdReady(true);
    EXPECT_EQ(adapterOf("plain").presents, 0) << "the game asks again once READY";
    EXPECT_FALSE(ad("plain").showPending);

    // Display time and interval together make a banner rotate.
    const Params rotating = {{"adDisplaySeconds", "10"}, {"adDisplayIntervalSeconds", "30"}};
    backend.ad("rotating", sdkReply("rotating", "banner", rotating));
    service->addPlacement("rotating");
    EXPECT_FALSE(service->show("rotating"));
    // A wish that waits for its ad gives way to any other show.
    backend.ad("other", sdkReply("other", "banner"));
    service->addPlacement("other");
    EXPECT_FALSE(service->show("other"));
    EXPECT_FALSE(ad("rotating").showPending);
    EXPECT_TRUE(ad("other").showPending);
    service->hide("other");
    // Asks again, since the show of "other" had taken the wish away. This time the ready event
    // presents the ad without a further call.
    EXPECT_FALSE(service->show("rotating"));
    fetched("rotating", 1);
    adapterOf("rotating").delegate->onAdReady(true);
    EXPECT_EQ(adapterOf("rotating").presents, 1);
    EXPECT_TRUE(ad("rotating").rotating);
    EXPECT_TRUE(ad("rotating").showPending) << "each new ad of a rotating banner shows when ready";
}

TEST_F(AdsPacingTest, TheDisplayTimeHidesTheAdAndTheIntervalAppliesToBannersOnly) {
    ready("timed", "banner", {{"adDisplaySeconds", "10"}});
    ASSERT_TRUE(service->show("timed"));
    // Hidden at 9 + 1 seconds. Without an interval nothing brings the ad back, so the 100 seconds
    // below leave presents at 1.
    advance(9);
    EXPECT_TRUE(presenting("timed"));
    advance(1);
    EXPECT_FALSE(presenting("timed"));
    EXPECT_EQ(adapterOf("timed").dismisses, 1);
    advance(100);
    EXPECT_EQ(adapterOf("timed").presents, 1);

    // Not a banner: the interval is not read, the display ends once.
    added("expandable", richMediaReply("expandable", {{"adDisplaySeconds", "10"}, {"adDisplayIntervalSeconds", "30"}}));
    pages.back()->delegate->didFinishLoad();
    ASSERT_TRUE(service->show("expandable"));
    // One second beyond the display time, in short steps, lets the closing animation finish; the
    // 40 seconds after it exceed the interval of 30.
    runFor(11);
    EXPECT_FALSE(ad("expandable").rotating);
    EXPECT_FALSE(presenting("expandable"));
    runFor(40);
    EXPECT_FALSE(presenting("expandable"));

    // Video content and bad values get no timer.
    const Params cases[] = {{{"adDisplaySeconds", "10"}, {"contentType", "video"}},
                            {{"adDisplaySeconds", "-10"}},
                            {{"adDisplaySeconds", "10x"}}};
    int n = 0;
    for (const Params& values : cases) {
        const std::string name = "untimed" + std::to_string(n++);
        ready(name, "banner", values);
        ASSERT_TRUE(service->show(name));
        advance(11);
        EXPECT_TRUE(presenting(name)) << name;
        // Clears the screen for the next case, which has no higher priority and would otherwise be
        // refused.
        service->hide(name);
    }
}

TEST_F(AdsPacingTest, ARotatingBannerWaitsOutTheIntervalThenAlternatesUntilHidden) {
    ready("other", "interstitial");
    ASSERT_TRUE(service->show("other"));
    adapterOf("other").delegate->onAdShown();
    adapterOf("other").delegate->onAdHidden(true);
    // 10500 ms count as 10 whole seconds since the other ad, leaving 30 - 10 = 20 to wait: nothing
    // at 19 seconds, the banner at 20.
    clock += 10500;
    ready("rotating", "banner", {{"adDisplaySeconds", "10"}, {"adDisplayIntervalSeconds", "30"}});
    EXPECT_FALSE(service->show("rotating")) << "30 - 10 whole seconds to wait";
    advance(19);
    EXPECT_EQ(adapterOf("rotating").presents, 0);
    advance(1);
    EXPECT_EQ(adapterOf("rotating").presents, 1);
    // From here the cycle runs by itself: 10 seconds on screen, 30 off, then the second
    // presentation.
    advance(10);
    EXPECT_FALSE(presenting("rotating"));
    advance(29);
    EXPECT_EQ(adapterOf("rotating").presents, 1);
    advance(1);
    EXPECT_EQ(adapterOf("rotating").presents, 2);
    EXPECT_FALSE(service->show("rotating")) << "never presented twice";
    // The game's hide ends the rotation as well, so even 1000 seconds bring no third presentation.
    service->hide("rotating");
    EXPECT_FALSE(presenting("rotating"));
    advance(1000);
    EXPECT_EQ(adapterOf("rotating").presents, 2);
    EXPECT_FALSE(ad("rotating").rotating);
}

TEST_F(AdsPacingTest, AnExpandedAdKeepsTheDisplayAndItsTimerStops) {
    added("rich", richMediaReply("banner", {{"adDisplaySeconds", "10"}, {"richMediaStandard", "mraid"}}));
    pages.back()->delegate->didFinishLoad();
    ASSERT_TRUE(service->show("rich"));
    auto* rich = dynamic_cast<ads::RichMediaView*>(view("rich"));
    ASSERT_TRUE(rich);
    // Calls the view's handler directly, as if the page had asked to expand.
    rich->onWebViewExpanded(*rich->webView());
    EXPECT_EQ(ad("rich").state, Ads::EXPANDED);
    // Twice the display time. The running timer would have hidden the ad at 10 seconds, and a
    // state 0 would then appear in the list below.
    runFor(20);
    EXPECT_TRUE(presenting("rich"));
    EXPECT_FALSE(service->show("rich"));
    EXPECT_EQ(takeStates(), (Lines{"rich 3", "rich 1", "rich 2"}));
}

} // namespace
} // namespace nbx::test
