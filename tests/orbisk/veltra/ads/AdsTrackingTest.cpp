/*
 * Exercises what the ad service does once an ad has been shown: paying out rewards, telling the
 * backend and outside trackers about impressions and clicks, and opening links. A test puts a
 * placement in place with a scripted answer, then plays the ad's part through its adapter, its web
 * page or a direct call on the service's implementation. The effects land in the recorded rewards,
 * the opened addresses and the requests seen by the scripted server. Backend calls run on a
 * worker, so a test waits with settle() for something that must arrive, and drains the worker
 * before asserting that something did not.
 */
#include "AdsServiceSupport.h"

#include "pf/Launcher.h"
#include "veltra/ads/AdLinks.h"
#include "veltra/ads/linux/BRWBrowserController.h"
#include "veltra/ads/RichMediaView.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

using Lines = std::vector<std::string>;

class AdsTrackingTest : public AdsServiceFixture {
protected:
    void SetUp() override {
        AdsServiceFixture::SetUp();
        pf::Launcher::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // A result becomes one line of name, number and voucher. Without a voucher the line still
        // ends in a space, which is why the expected texts look like "done 1 ".
        service->setRewardResultCallback([this](const std::string& name, Ads::RewardResult result,
                                                const std::string& voucher) {
            rewards.push_back(std::string(name).append(" ").append(std::to_string(result)).append(" ").append(voucher));
        });
        // A placement whose fetches follow the calls of interest on the one worker.
        backend.ad("probe", std::vector<AdsBackend::Answer>(50, {200, R"({"nextAvailableSeconds":"0"})"}));
        // The fifty prepared answers are shared by this first fetch and by one fetch for each
        // drain(), so a test that drains very often needs more of them.
        service->addPlacement("probe");
        fetched("probe", 1);
    }
    void TearDown() override {
        // The opener captures this fixture, so it is removed before the fixture goes away.
        pf::Launcher::setOpener({});
        AdsServiceFixture::TearDown();
    }
    // Brings a network ad to the point where show() can succeed: the placement is added with a
    // network reply, then its adapter reports that loading worked.
    void ready(const std::string& name, const std::string& adType, Params more = {}) {
        added(name, sdkReply(name, adType, std::move(more)));
        adapterOf(name).delegate->onAdReady(true);
    }
    // Every call queued on the worker so far is answered and its outcome handled.
    void drain() {
        // The count is taken before the refresh, so the wait is for this very fetch and not an
        // earlier one. As the one worker takes calls in turn, the probe's answer means that those
        // queued before it are done.
        const size_t count = fetches("probe").size();
        service->refresh("probe");
        fetched("probe", count + 1);
    }
    std::vector<std::string> trackerPaths() {
        std::vector<std::string> out;
        // Keeps the order in which the server saw the requests. rfind with position 0 matches only
        // at the start of the path, so it works as a prefix test.
        for (const Seen& request : server.seen())
            if (request.path.rfind("/tracker/", 0) == 0) out.push_back(request.path);
        return out;
    }
    // Outside trackers are played by the same scripted server, which lets trackerPaths() see the
    // calls to them.
    std::string tracker(const std::string& name) { return server.base() + "/tracker/" + name; }
    bool presenting(const std::string& name) { return view(name)->isShowing(); }

    std::vector<std::string> opened;
    std::vector<std::string> rewards;
};


// A reward comes in two steps. Completion reports result 1 at once with no voucher, and the
// backend's answer to the track/video call later adds result 2 with the voucher, or result 3 if
// the call failed. A skipped ad gives a single 0 and nothing after it.
TEST_F(AdsTrackingTest, ARewardedNetworkAdIsRewardedWhenCompletedAndConfirmedByTheBackend) {
    // Each placement watches its ad once: completed and confirmed, skipped, completed and refused.
    const auto watch = [&](const std::string& name, bool completed) {
        ready(name, "interstitial", {{"rewardable", "true"}});
        ASSERT_TRUE(service->show(name));
        adapterOf(name).delegate->onAdShown();
        adapterOf(name).delegate->onAdHidden(completed);
    };
    backend.track({{200, R"({"voucher":{"id":"abc"},"unseenAds":2})"}});
    watch("done", true);
    EXPECT_EQ(rewards, Lines{"done 1 "});
    ASSERT_TRUE(settle([&] { return rewards.size() == 2; }));
    EXPECT_EQ(rewards[1], "done 2 abc");
    ASSERT_EQ(tracked("track/video").size(), 1u);
    EXPECT_EQ(tracked("track/video")[0].formValue("adId"), "ad-done");
    EXPECT_EQ(tracked("track/video")[0].formValue("percentComplete"), "100");
    EXPECT_TRUE(tracked("track/image").empty()) << "a rewardable network ad reports no impression";

    rewards.clear();
    watch("skipped", false);
    // No second result is expected here, so there is nothing to settle on; draining gives a wrong
    // confirmation the time to show up.
    drain();
    EXPECT_EQ(rewards, Lines{"skipped 0 "}) << "no confirmation without a reward";
    // One entry from "done" and one from this ad: a skipped view is still reported to the backend.
    EXPECT_EQ(tracked("track/video").size(), 2u);

    rewards.clear();
    backend.track({{500, "down"}});
    watch("refused", true);
    ASSERT_TRUE(settle([&] { return rewards.size() == 2; }));
    EXPECT_EQ(rewards, (Lines{"refused 1 ", "refused 3 "}));
}

// With no threshold, or an empty one, 95 percent is not enough and 96 is. A number is an inclusive
// limit, as 100 at "100" shows. Text that is no number acts as a limit of 0, so "abc" rewards 0
// and 7 percent, yet -5 stays unrewarded because a negative end never pays.
TEST_F(AdsTrackingTest, AVideoEndIsRewardedFromItsThresholdAndANegativeEndNever) {
    ready("video", "interstitial");
    struct Case {
        const char* threshold;  // null: absent
        int percent;
        int result;
    } cases[] = {
        {nullptr, 95, Ads::NOT_REWARDED}, {nullptr, 96, Ads::REWARDED}, {nullptr, -1, Ads::NOT_REWARDED},
        {"", 95, Ads::NOT_REWARDED},      {"50", 60, Ads::REWARDED},    {"50", 49, Ads::NOT_REWARDED},
        {"abc", 0, Ads::REWARDED},        {"abc", 7, Ads::REWARDED},    {"abc", -5, Ads::NOT_REWARDED},
        {"100", 100, Ads::REWARDED},
    };
    for (const Case& c : cases) {
        rewards.clear();
        // Replacing the whole map drops the threshold of the previous case, so the cases with a
        // null threshold really run without one.
        ad("video").params = {{"rewardable", "true"}, {"adId", "v-1"}};
        if (c.threshold) ad("video").params["videoCompletePercentage"] = c.threshold;
        impl().onVideoEnded(view("video"), c.percent, "");
        EXPECT_EQ(rewards, Lines{"video " + std::to_string(c.result) + " "})
            << (c.threshold ? c.threshold : "absent") << " at " << c.percent;
        // Only a rewarded end leaves the placement waiting for the backend's confirmation.
        EXPECT_EQ(ad("video").rewardPending, c.result == Ads::REWARDED);
    }
    drain();
    // All ten ends were tracked, the unrewarded ones included.
    EXPECT_EQ(tracked("track/video").size(), std::size(cases));
    EXPECT_EQ(tracked("track/video").back().formValue("adId"), "v-1");

    // Not rewardable: tracked, no result; a view that is no placement's: nothing.
    rewards.clear();
    ad("video").params = {{"adId", "v-2"}};
    impl().onVideoEnded(view("video"), 100, "");
    impl().onVideoEnded(nullptr, 100, "x");
    drain();
    EXPECT_TRUE(rewards.empty());
    EXPECT_EQ(tracked("track/video").size(), std::size(cases) + 1);
}

// The backend's impression doubles as the request that confirms the reward, so for a rewardable ad
// it waits until the ad closes. Outside impression trackers are not held back.
TEST_F(AdsTrackingTest, ARewardableAdsImpressionIsHeldUntilItCloses) {
    backend.track({{200, R"({"voucher":{"id":"v-7"}})"}});
    // The links travel as JSON text inside a single string parameter, hence the nested object
    // built by hand.
    const std::string links = std::string(R"({"impression":[")").append(tracker("i1")).append(R"(",")")
                                  .append(tracker("i2")).append(R"("],"click":[")").append(tracker("c1")).append(R"("]})");
    added("rich", richMediaReply("banner", {{"rewardable", "true"}, {"track", "true"}, {"adId", "r-1"},
                                            {"trackingLinks", links}}));
    // The rich media ad lives in the page created last; its finished load is what makes the
    // placement showable.
    pages.back()->delegate->didFinishLoad();
    ASSERT_TRUE(service->show("rich"));
    ASSERT_TRUE(settle([&] { return trackerPaths().size() == 2; }));
    EXPECT_EQ(trackerPaths(), (Lines{"/tracker/i1", "/tracker/i2"})) << "other parties hear of it at once";
    drain();
    EXPECT_TRUE(tracked("track/image").empty());
    EXPECT_TRUE(rewards.empty());
    // Closing triggers both steps: result 1 first, then the held track/image call, whose answer
    // brings the voucher.
    service->hide("rich");
    runFor(1);
    EXPECT_EQ(rewards, Lines{"rich 1 "});
    ASSERT_TRUE(settle([&] { return rewards.size() == 2; }));
    EXPECT_EQ(rewards[1], "rich 2 v-7");
    ASSERT_EQ(tracked("track/image").size(), 1u);
    EXPECT_EQ(tracked("track/image")[0].formValue("adId"), "r-1");

    // A link's answer never confirms, even while a confirmation is awaited.
    ad("rich").rewardPending = true;
    // Fires the tracking event by hand as a successful track/link answer with a pending
    // confirmation. Only the call's name tells it apart from a confirming one, so neither the
    // rewards nor the pending flag may change.
    lang::event::EventProcessor::getDefault()->fire(ad("rich").requester->trackingEvent, std::string("rich"),
                                                     std::string("track/link"), true, std::string("x"), 0);
    EXPECT_EQ(rewards.size(), 2u);
    EXPECT_TRUE(ad("rich").rewardPending);
}

TEST_F(AdsTrackingTest, TrackingLinksAreReadInOrderAndClicksOfVideosCallNoClickAddresses) {
    LogRecorder log;
    const std::string good = std::string(R"({"impression":[")").append(tracker("i1")).append(R"(",")")
                                 .append(tracker("i2")).append(R"("],"click":[")").append(tracker("c1"))
                                 .append(R"(",")").append(tracker("c2")).append(R"("]})");
    ready("net", "banner", {{"trackingLinks", good}});
    EXPECT_EQ(ad("net").impressionLinks.size(), 2u);
    ASSERT_TRUE(service->show("net"));
    adapterOf("net").delegate->onAdShown();
    // A video click is sent to the backend with its percentage and link but calls no click
    // trackers. The count below depends on it: two impressions, two clicks from onClick() and one
    // direct address make 5, where a video click that called them too would make 7.
    impl().onVideoClicked(view("net"), 40, "v-link");
    adapterOf("net").delegate->onClick();
    impl().onTrackingUrl(view("net"), tracker("other"));
    ASSERT_TRUE(settle([&] { return trackerPaths().size() == 5; }));
    EXPECT_EQ(trackerPaths(), (Lines{"/tracker/i1", "/tracker/i2", "/tracker/c1", "/tracker/c2", "/tracker/other"}));
    drain();
    EXPECT_EQ(tracked("track/image").size(), 1u);
    ASSERT_EQ(tracked("track/link").size(), 2u);
    EXPECT_EQ(tracked("track/link")[0].formValue("percentComplete"), "40") << "the video click";
    EXPECT_EQ(tracked("track/link")[0].formValue("linkId"), "v-link");
    EXPECT_EQ(tracked("track/link")[1].formValue("linkId"), "link-net");

    struct Case {
        const char* what;
        std::string links;
        Lines impressions, clicks;
        bool logged;
    } cases[] = {
        {"a member of the wrong type", R"({"impression":["a",5],"click":["c"]})", {"a"}, {}, true},
        {"not JSON", "impression", {}, {}, true},
        {"not an object", R"(["a"])", {}, {}, true},
        {"a list that is not one", R"({"impression":"a","click":["c"]})", {}, {}, true},
        {"clicks only", R"({"click":["c"]})", {}, {"c"}, false},
    };
    // Impressions are read before clicks and reading stops at the first bad member, keeping what
    // came before it. In the first case "a" is kept, 5 ends the reading, and the valid click "c"
    // is never reached.
    for (const Case& c : cases) {
        Lines impressions, clicks;
        const std::string error = ads::readTrackingLinks(c.links, impressions, clicks);
        EXPECT_EQ(impressions, c.impressions) << c.what;
        EXPECT_EQ(clicks, c.clicks) << c.what;
        EXPECT_EQ(!error.empty(), c.logged) << c.what;
    }
    // A long list is read in full: ten thousand entries give no error and none is cut off.
    std::string many = R"({"impression":[)";
    for (int i = 0; i < 10000; ++i) many.append(i ? ",\"u\"" : "\"u\"");
    many.append("]}");
    Lines impressions, clicks;
    EXPECT_EQ(ads::readTrackingLinks(many, impressions, clicks), "");
    EXPECT_EQ(impressions.size(), 10000u);

    // Through the service: the error is logged, what came before it kept; video ads carry their own.
    backend.ad("net", sdkReply("net", "banner", {{"trackingLinks", R"({"impression":["a",5]})"}}));
    service->hide("net");
    adapterOf("net").delegate->onAdHidden(false);
    service->refresh("net");
    fetched("net", 2);
    EXPECT_EQ(ad("net").impressionLinks, Lines{"a"});
    bool logged = false;
    for (const auto& record : log.records())
        logged |= record.message.rfind("Error parsing tracking links: ", 0) == 0 && record.tag == "Ads/Manager";
    EXPECT_TRUE(logged);
    adapterOf("net").delegate->onAdReady(true);
    // The same well-formed links that gave two impressions at the start now leave both lists
    // empty, since the content type is video.
    backend.ad("net", sdkReply("net", "banner", {{"contentType", "video"}, {"trackingLinks", good}}));
    service->refresh("net");
    fetched("net", 3);
    EXPECT_TRUE(ad("net").impressionLinks.empty());
    EXPECT_TRUE(ad("net").clickLinks.empty());
}

TEST_F(AdsTrackingTest, GameLinksGoToTheHandlersInOrderAndFallBackToTheSystem) {
    ready("banner", "banner");
    ASSERT_TRUE(service->show("banner"));
    Lines asked;
    service->addUrlHandler([&](const std::string& placement, const std::string& link) {
        asked.push_back("first " + placement + " " + link);
        return link == "store";
    });
    // A null handler between two real ones must not stop the walk: the second is still asked
    // below.
    service->addUrlHandler(nullptr);
    service->addUrlHandler([&](const std::string&, const std::string& link) {
        asked.push_back("second " + link);
        return link == "shop";
    });
    const auto open = [&](const std::string& link) { adapterOf("banner").delegate->onUrlOpenRequest(link); };

    // The first handler takes "store", so neither the second handler nor the fallback address is
    // used.
    open("veltra://store;https://example.test/x");
    EXPECT_EQ(asked, Lines{"first banner store"});
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(presenting("banner")) << "a link the game took hides the placement";

    asked.clear();
    open("veltra://shop");
    EXPECT_EQ(asked, (Lines{"first banner shop", "second shop"}));
    asked.clear();
    open("veltra://nothing;https://example.test/fallback");
    EXPECT_EQ(asked, (Lines{"first banner nothing", "second nothing"}));
    EXPECT_EQ(opened, Lines{"https://example.test/fallback"});
    opened.clear();
    // With no handler taking it and no fallback, this link opens nothing; only the plain address
    // after it reaches the opener.
    open("veltra://nothing");
    open("https://example.test/plain");
    EXPECT_EQ(opened, Lines{"https://example.test/plain"});

    // Odd links: the handlers see no empty link, and the system opens only what it accepts.
    asked.clear();
    opened.clear();
    const std::string odd[] = {"veltra://", "veltra://;", ";", "", "veltra://;javascript:alert(1)",
                               "veltra://\x01;https://example.test/a\nb", "https://" + std::string(65536, 'x'),
                               "file:///etc/passwd"};
    // Only the link with a control character for its handler part reaches the handlers. Its
    // fallback contains a line break and is not opened, nor are the javascript and file addresses.
    // The very long https address does open, so length alone is no reason to refuse.
    for (const std::string& link : odd) open(link);
    EXPECT_EQ(asked, (Lines{"first banner \x01", "second \x01"}));
    EXPECT_EQ(opened, Lines{"https://" + std::string(65536, 'x')});
}

TEST_F(AdsTrackingTest, EmbeddableWebLinksOpenInOneInAppBrowserUntilTheUserClosesIt) {
    ready("banner", "banner");
    // Taken before the first link, so that the check for one more page proves both links shared a
    // page.
    const size_t pagesBefore = pages.size();
    impl().onUrlOpenRequest(view("banner"), "https://example.test/one", true);
    ASSERT_TRUE(impl().browser);
    const lang::Ptr<ads::EmbeddedBrowser> first = impl().browser;
    impl().onUrlOpenRequest(view("banner"), "http://example.test/two", true);
    EXPECT_EQ(impl().browser, first) << "a second link loads into the same browser";
    ASSERT_EQ(pages.size(), pagesBefore + 1);
    EXPECT_EQ(pages.back()->loads, (Lines{"https://example.test/one", "http://example.test/two"}));
    EXPECT_TRUE(opened.empty());

    runFor(1);
    // The user's close makes the implementation let go of its browser, which is why the next link
    // gets a new one.
    first->controller().closeTapped();
    runFor(1);
    EXPECT_FALSE(impl().browser);
    impl().onUrlOpenRequest(view("banner"), "https://example.test/three", true);
    ASSERT_TRUE(impl().browser);
    EXPECT_NE(impl().browser, first);

    // Not embeddable, or not a web address: the system has it.
    impl().onUrlOpenRequest(view("banner"), "https://example.test/four", false);
    impl().onUrlOpenRequest(view("banner"), "mailto:ads@example.test", true);
    EXPECT_EQ(opened, (Lines{"https://example.test/four", "mailto:ads@example.test"}));
}

TEST_F(AdsTrackingTest, TheLinkSplitterTakesTheTextUpToTheFirstSemicolon) {
    struct Case {
        std::string link;
        bool game;
        std::string handler, fallback;
    } cases[] = {
        {"veltra://store;https://x/y", true, "store", "https://x/y"},
        {"veltra://store", true, "store", ""},
        {"veltra://a;b;c", true, "a", "b;c"},
        {"veltra://", true, "", ""},
        {"veltra://;", true, "", ""},
        {"veltra:/", false, "", ""},
        {"VELTRA://store", false, "", ""},
        {"http://veltra://store", false, "", ""},
    };
    for (const Case& c : cases) {
        const auto split = ads::splitGameLink(c.link);
        ASSERT_EQ(split.has_value(), c.game) << c.link;
        if (!split) continue;
        EXPECT_EQ(split->handlerLink, c.handler) << c.link;
        EXPECT_EQ(split->fallback, c.fallback) << c.link;
    }
}

TEST_F(AdsTrackingTest, RenderedPlacementsReportTheirOwnClicksAndImpressions) {
    LogRecorder log;
    backend.ad("drawn", {{"type", "ad"}, {"adType", "banner"}, {"contentType", "image"}, {"content", server.base() + "/a.png"},
                         {"adId", "d-1"}, {"linkId", "l-1"}, {"nextAvailableSeconds", "30"}});
    // Eight bytes of PNG signature and five of filler, 13 in all; the renderer is handed this as
    // image/png.
    const std::string png("\x89PNG\r\n\x1a\n-png-", 13);
    server.script({{200, png}});
    std::vector<std::string> rendered;
    // Returning true accepts the content, and the placement then counts as ready.
    service->addPlacement("drawn", [&](const std::string& name, const std::string& type, const std::vector<uint8_t>&) {
        rendered.push_back(name + " " + type);
        return true;
    });
    fetched("drawn", 1);
    ASSERT_TRUE(settle([&] { return !rendered.empty(); }));
    EXPECT_EQ(rendered, Lines{"drawn image/png"});
    EXPECT_EQ(ad("drawn").state, Ads::READY);

    // No link: nothing opens, no click is sent.
    service->handleClick("drawn");
    // Adds no impression either: the two track/image entries checked at the end both come from the
    // later IMPRESSION calls.
    service->trackEvent("drawn", static_cast<Ads::TrackingEvent>(2));
    drain();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(tracked("track/link").empty());
    ad("drawn").params["link"] = "https://example.test/drawn";
    // With a link present, one call both opens the address and sends the single track/link entry
    // checked below.
    service->handleClick("drawn");
    EXPECT_EQ(opened, Lines{"https://example.test/drawn"});

    // The first impression arms the refresh; a second does not restart it.
    service->trackEvent("drawn", Ads::IMPRESSION);
    // The refresh is due 30 seconds after the first impression. 10 and 19 make 29, so there is
    // still one fetch, and the last second brings the second. Had the impression at 10 restarted
    // the wait, it would have been due at 40.
    frame(10);
    service->trackEvent("drawn", Ads::IMPRESSION, "given-id");
    frame(19);
    frame(0);
    EXPECT_EQ(fetches("drawn").size(), 1u);
    frame(1);
    fetched("drawn", 2);
    drain();
    ASSERT_EQ(tracked("track/link").size(), 1u);
    EXPECT_EQ(tracked("track/link")[0].formValue("linkId"), "l-1");
    ASSERT_EQ(tracked("track/image").size(), 2u);
    EXPECT_EQ(tracked("track/image")[0].formValue("adId"), "d-1");
    // An id passed with the event takes the place of the placement's own adId.
    EXPECT_EQ(tracked("track/image")[1].formValue("adId"), "given-id");

    // "nobody" was never added, while "probe" exists but has no renderer; the two get different
    // messages and neither call has another effect on the log.
    for (const char* name : {"nobody", "probe"}) {
        service->handleClick(name);
        service->trackEvent(name, Ads::CLICK);
    }
    // The recorder has run since the start of the test, so this also shows that the valid calls
    // above logged nothing under this tag.
    Lines lines;
    for (const auto& record : log.records())
        if (record.tag == "Ads/Manager") lines.push_back(record.message);
    EXPECT_EQ(lines, (Lines{"handleClick() called for an unknown placement", "trackEvent() called for an unknown placement",
                            "handleClick() called for a placement w/o a renderer",
                            "trackEvent() called for a placement w/o a renderer"}));
}

} // namespace
} // namespace nbx::test
