/*
 * Drives the view for ads of third-party networks through a scripted adapter instead of a real
 * network. A reply goes in through load(), which has the registered factory make an adapter; the
 * test then plays the network by calling that adapter's delegate, and what the view passes on
 * arrives in reports as lines of text. Checks read both ends: the lines for the service, and the
 * adapter's counters and results for the network. Timers move only with frame(seconds), while
 * downloads need pumpUntil() to wait for the test server.
 */
#include "AdsTestSupport.h"

#include "lang/event/EventProcessor.h"
#include "veltra/ads/AdsSdkView.h"
#include "veltra/core/ContentCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace nbx::test {
namespace {

using ads::AdsSdk;
using ads::AdsSdkView;
using Params = ads::View::Params;

// Every report as one line.
struct Reports : ads::ViewListener {
    void onAdStateChanged(ads::View*, int state) override { lines.push_back("state " + std::to_string(state)); }
    void onAdSizeChanged(ads::View*, int w, int h) override {
        lines.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void onAdClicked(ads::View*, const std::string& link) override { lines.push_back("click " + link); }
    void onVideoClicked(ads::View*, int, const std::string&) override { lines.push_back("video click"); }
    void onAdImpression(ads::View*, const std::string& ad) override { lines.push_back("impression " + ad); }
    void onVideoEnded(ads::View*, int percent, const std::string& ad) override {
        lines.push_back("ended " + std::to_string(percent) + " " + ad);
    }
    void onTrackingUrl(ads::View*, const std::string& url) override { lines.push_back("track " + url); }
    void onUrlOpenRequest(ads::View*, const std::string& url, bool embeddable) override {
        lines.push_back("open " + url + (embeddable ? " embeddable" : ""));
    }
    // Empties the record, so each check sees just the lines that came since the previous one.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;
};

using Lines = std::vector<std::string>;

// The adapters belong to whoever asked the factory for them; the fixture keeps plain pointers and
// never removes one, so entries before the last may point to adapters already gone.
class AdsSdkViewTest : public AdsFixture {
protected:
    void SetUp() override {
        AdsFixture::SetUp();
        // Registered with the suffix "Sdk", while the replies say "TestNet": the lookup adds the
        // suffix to the name in the reply.
        ads::AdsSdkRegistry::add("TestNetSdk", [this](bool banner) {
            auto adapter = std::make_unique<ScriptedAdapter>(banner);
            adapters.push_back(adapter.get());
            return adapter;
        });
        cache = new ContentCache("ads", 1 << 20);
        view = new AdsSdkView(&reports, cache.get());
    }
    void TearDown() override {
        // The view goes before the cache it was given and before the registry entry its adapters
        // come from.
        view = nullptr;
        cache = nullptr;
        ads::AdsSdkRegistry::remove("TestNetSdk");
        AdsFixture::TearDown();
    }
    static Params reply(const std::string& adType, const std::string& sdkConfig) {
        return {{"type", "otherSDK"}, {"adType", adType}, {"sdkConfig", sdkConfig}};
    }
    // back() needs a non-empty list, so a test must be sure that a load has made an adapter before
    // it calls this.
    ScriptedAdapter& adapter() { return *adapters.back(); }

    Reports reports;
    lang::Ptr<ContentCache> cache;
    lang::Ptr<AdsSdkView> view;
    std::vector<ScriptedAdapter*> adapters;
};

// Only the first entry is loaded. Its config mixes a text, a number and an object to show how each
// is turned into text; adId returns in impression and end reports, linkId in click reports.
const char* const NETWORK = R"([{"sdk":"TestNet","config":{"zoneId":"z1","timeout":30,"flags":{"a":[1]}},)"
                            R"("adId":"ad-1","linkId":"link-1"},{"sdk":"Other"}])";

TEST_F(AdsSdkViewTest, SupportedRepliesAreOtherSdkInterstitialsAndBannersWithAConfig) {
    EXPECT_TRUE(AdsSdkView::isSupported(reply("interstitial", "[]")));
    // "x" is no valid JSON, yet the reply counts as supported: only the presence of sdkConfig is
    // checked here, and parsing waits for load().
    EXPECT_TRUE(AdsSdkView::isSupported(reply("banner", "x")));
    EXPECT_FALSE(AdsSdkView::isSupported(reply("video", "[]")));
    EXPECT_FALSE(AdsSdkView::isSupported({{"type", "otherSDK"}, {"adType", "banner"}}));
    EXPECT_FALSE(AdsSdkView::isSupported({{"type", "ad"}, {"adType", "banner"}, {"sdkConfig", "[]"}}));
    EXPECT_TRUE(view->canReuse(reply("banner", "[]")));

    view->load(reply("video", NETWORK));
    EXPECT_FALSE(view->bridge());
    view->load({{"adType", "interstitial"}, {"rewardable", "true"}});
    EXPECT_TRUE(view->bridge()) << "the bridge is made, nothing loads";
    EXPECT_TRUE(adapters.empty());
    EXPECT_TRUE(reports.take().empty());
    // An empty network list is valid but leaves nothing to load, so the failure (state 4) is
    // reported within the call.
    view->load(reply("interstitial", "[]"));
    EXPECT_EQ(reports.take(), Lines{"state 4"});
    EXPECT_TRUE(adapters.empty());
}

TEST_F(AdsSdkViewTest, TheFirstNetworkLoadsWithItsConfigAsTexts) {
    Params params = reply("interstitial", NETWORK);
    // Both values stand in the reply, outside the network's own config, and are merged into the
    // one map the adapter gets. There the number 30 becomes "30" and the object under "flags" its
    // compact JSON text.
    params["rewardable"] = "true";
    params["uiProperties"] = R"({"showAdsLabel":true})";
    view->load(params);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_FALSE(adapter().banner);
    EXPECT_EQ(adapter().config, (std::map<std::string, std::string>{{"flags", R"({"a":[1]})"},
                                                                     {"rewardable", "true"},
                                                                     {"timeout", "30"},
                                                                     {"uiProperties", R"({"showAdsLabel":true})"},
                                                                     {"zoneId", "z1"}}));
    EXPECT_TRUE(view->isLoading());
}

TEST_F(AdsSdkViewTest, AnInterstitialGoesFromReadyToShownToHidden) {
    view->load(reply("interstitial", NETWORK));
    EXPECT_FALSE(view->show()) << "not ready yet";
    adapter().delegate->onAdReady(true);
    EXPECT_EQ(reports.take(), Lines{"state 3"});
    EXPECT_TRUE(view->show());
    EXPECT_FALSE(view->show()) << "already presenting";
    EXPECT_EQ(adapter().presents, 1);
    // One shown event gives two lines, the impression first and then state 1. The click that
    // follows is reported by the entry's linkId, not its adId.
    adapter().delegate->onAdShown();
    adapter().delegate->onClick();
    adapter().delegate->onAdSizeChanged(640, 100);
    adapter().delegate->onUrlOpenRequest("https://example.com");
    EXPECT_FALSE(view->hide()) << "an interstitial is not hidden by the service";
    adapter().delegate->onAdHidden(true);
    EXPECT_EQ(reports.take(), (Lines{"impression ad-1", "state 1", "click link-1", "size 640x100",
                                     "open https://example.com", "state 0"}));
    EXPECT_FALSE(view->isShowing());

    LogRecorder log;
    // A closed ad stays closed: a late ready event is logged and dropped, or the service would
    // offer an ad that has already been used. After reset() and another load the same event counts
    // again.
    adapter().delegate->onAdReady(true);
    EXPECT_TRUE(reports.take().empty()) << "refused after the close";
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records().back().message, "onAdReady while ad is hidden");
    view->reset();
    view->load(reply("interstitial", NETWORK));
    adapter().delegate->onAdReady(true);
    EXPECT_EQ(reports.take(), Lines{"state 3"});
}

TEST_F(AdsSdkViewTest, RewardedAdsReportTheirEndAndNoImpression) {
    Params params = reply("interstitial", NETWORK);
    params["rewardable"] = "true";
    view->load(params);
    // For a rewarded ad the end report takes the place of the impression, and it comes before
    // state 0, so the reward is known by the time the ad is reported hidden.
    adapter().delegate->onAdReady(true);
    view->show();
    adapter().delegate->onAdShown();
    adapter().delegate->onAdHidden(true);
    EXPECT_EQ(reports.take(), (Lines{"state 3", "state 1", "ended 100 ad-1", "state 0"}));

    // Hidden without ever being seen: a failure, with no end reported.
    view->reset();
    view->load(params);
    adapter().delegate->onAdReady(true);
    view->show();
    adapter().delegate->onAdHidden(false);
    EXPECT_EQ(reports.take(), (Lines{"state 3", "state 4"}));
}

TEST_F(AdsSdkViewTest, BannersHideAndAKindChangeMakesANewBridge) {
    view->load(reply("banner", NETWORK));
    EXPECT_TRUE(adapter().banner);
    // Hiding a banner that is not on screen succeeds without a dismiss call to the adapter; only
    // the later hide, after show(), raises the count to 1.
    EXPECT_TRUE(view->hide()) << "a banner not presenting";
    EXPECT_EQ(adapter().dismisses, 0);
    adapter().delegate->onAdReady(true);
    view->show();
    EXPECT_TRUE(view->hide());
    EXPECT_EQ(adapter().dismisses, 1);

    ASSERT_TRUE(view->bridge()->isBanner());
    // No reset() comes between: the load alone must notice that the bridge is of the wrong kind
    // and replace it.
    view->load(reply("interstitial", NETWORK));
    ASSERT_TRUE(view->bridge());
    EXPECT_FALSE(view->bridge()->isBanner()) << "a bridge of the new kind";
    EXPECT_FALSE(adapter().banner);
    EXPECT_FALSE(view->hide());
}

TEST_F(AdsSdkViewTest, UnknownNetworksAndBadConfigsFail) {
    struct Case {
        const char* config;
        const char* error;
    };
    // A null error means that no parse error may be logged: the first two entries parse well but
    // name no known network. A null config stands for the huge text, which cannot be a literal in
    // the table.
    const Case cases[] = {
        {R"([{"sdk":"NoSuchNet"}])", nullptr},
        {R"([{"config":{}}])", nullptr},
        {"not json", "Error parsing sdkConfig: "},
        {R"({"sdk":"TestNet"})", "Error parsing sdkConfig: "},
        {"[5]", "Error parsing sdkConfig: "},
        {R"([{"sdk":7}])", "Error parsing sdkConfig: "},
        {nullptr, "Error parsing sdkConfig: "},
    };
    // A string of 1048576 characters that is never closed, so the parser meets the end of the text
    // inside it.
    const std::string huge = "[{\"sdk\":\"" + std::string(1 << 20, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "1 MB, cut");
        LogRecorder log;
        view->reset();
        view->load(reply("interstitial", c.config ? c.config : huge));
        EXPECT_EQ(reports.take(), Lines{"state 4"}) << "no adapter: not ready at once";
        bool logged = false;
        // rfind(text, 0) == 0 means "starts with". For cases without an error the prefix is a
        // control character that no message begins with, so logged stays false.
        for (const auto& r : log.records()) logged |= r.message.rfind(c.error ? c.error : "\x01", 0) == 0;
        EXPECT_EQ(logged, c.error != nullptr);
    }
    EXPECT_TRUE(adapters.empty());

    // A configuration that is not an object reaches the adapter as nothing.
    LogRecorder log;
    // The network is known here, so its adapter is still made and loaded, with an empty map in
    // place of the array.
    view->load(reply("interstitial", R"([{"sdk":"TestNet","config":[1,2]}])"));
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_TRUE(adapter().config.empty());
    EXPECT_EQ(log.records().back().message.rfind("Failed to parse SDK config: ", 0), 0u);
}

TEST_F(AdsSdkViewTest, TheWatchdogPokesOnceAfterAMinute) {
    view->load(reply("interstitial", NETWORK));
    // The clock stops at 59 seconds and then at 62, so the check does not depend on the exact
    // frame in which the minute ends.
    for (int i = 0; i < 59; ++i) frame(1.0f);
    EXPECT_EQ(adapter().pokes, 0);
    for (int i = 0; i < 3; ++i) frame(1.0f);
    EXPECT_EQ(adapter().pokes, 1);
    for (int i = 0; i < 120; ++i) frame(1.0f);
    EXPECT_EQ(adapter().pokes, 1);
    // A ready report stops it.
    view->reset();
    view->load(reply("interstitial", NETWORK));
    // The false matters: a report that the ad failed stops the watchdog just as a success does.
    adapter().delegate->onAdReady(false);
    for (int i = 0; i < 70; ++i) frame(1.0f);
    EXPECT_EQ(adapter().pokes, 0);
}

TEST_F(AdsSdkViewTest, MediaFilesAreCachedForTheAdapter) {
    // The other download runs beside this one's, its request at any time: it has an answer of its own.
    server.route([](const Seen& request) -> std::optional<ScriptServer::Answer> {
        if (request.path == "/media/other.png") return ScriptServer::Answer{200, "other"};
        return std::nullopt;
    });
    // Answers are used up in order: the first download, its repeat after the file is removed, and
    // the missing file.
    server.script({{200, "video bytes"}, {200, "video bytes again"}, {404, "gone"}});
    view->load(reply("interstitial", NETWORK));
    const std::string url = server.base() + "/media/1.mp4";
    adapter().delegate->onCachingRequest(url, "mp4");
    // Another download's end is not this one's.
    const std::string other = server.base() + "/media/other.png";
    bool otherEnded = false;
    const auto otherLink = lang::event::EventProcessor::getDefault()->doListen(
        cache->downloadFinished, [&](const std::string& done, bool) { otherEnded |= done == other; }, true);
    cache->cacheContent(other, "png");
    // Waiting for both ends gives the foreign one its chance to be taken for the adapter's; the
    // single result checked below shows that it was not.
    ASSERT_TRUE(pumpUntil([&] { return !adapter().results.empty() && otherEnded; }));
    frame();
    ASSERT_EQ(adapter().results.size(), 1u);
    EXPECT_TRUE(adapter().results[0].second);
    const std::string path = adapter().results[0].first;
    EXPECT_EQ(readFile(path), "video bytes");
    EXPECT_FALSE(view->isLoading());

    adapter().delegate->onAdReady(true);
    // show() looks for the file again. When it is gone, the view refuses and downloads it anew by
    // itself, so a second result arrives without another request from the adapter.
    std::filesystem::remove(path);
    EXPECT_FALSE(view->show()) << "the file went";
    EXPECT_TRUE(view->isLoading());
    ASSERT_TRUE(pumpUntil([&] { return adapter().results.size() == 2; }));
    EXPECT_TRUE(adapter().results[1].second);
    EXPECT_EQ(readFile(adapter().results[1].first), "video bytes again");

    // A failed download, asked for while the next ad loads.
    view->reset();
    view->load(reply("interstitial", NETWORK));
    adapter().delegate->onCachingRequest(server.base() + "/media/missing.mp4", "mp4");
    ASSERT_TRUE(pumpUntil([&] { return !adapter().results.empty(); }));
    EXPECT_EQ(adapter().results[0], (std::pair<std::string, bool>{"", false}));

    // A refused request ends its load as a failed one: the adapter hears of it and the service sees
    // FAILED once.
    for (const char* extension : {"", "../x", "mp4/../../a", "toolongext", "m p4"}) {
        SCOPED_TRACE(extension);
        view->reset();
        view->load(reply("interstitial", NETWORK));
        reports.take();
        adapter().delegate->onCachingRequest(url, extension);
        // The refusal is delivered within the call, with no frame or download in between.
        EXPECT_EQ(adapter().results.back(), (std::pair<std::string, bool>{"", false}));
        EXPECT_FALSE(view->isLoading());
        EXPECT_EQ(reports.take(), Lines{"state 4"});
        EXPECT_FALSE(view->show());
    }
    view->reset();
    view->load(reply("interstitial", NETWORK));
    adapter().delegate->onCachingRequest("", "mp4");
    EXPECT_FALSE(view->isLoading()) << "no address";
    // The refusal stopped the watchdog with the load.
    for (int i = 0; i < 70; ++i) frame(1.0f);
    EXPECT_EQ(adapter().pokes, 0);
}

TEST_F(AdsSdkViewTest, NothingReachesAClearedListener) {
    lang::Ptr<AdsSdk> bridge(new AdsSdk(false));
    // Each callback adds to one counter, so a stray call of whatever kind shows up.
    struct Counting : AdsSdk::Listener {
        void onAdReady(AdsSdk&, bool) override { ++calls; }
        void onAdShown(AdsSdk&) override { ++calls; }
        void onAdHidden(AdsSdk&, bool) override { ++calls; }
        void onClick(AdsSdk&) override { ++calls; }
        void onAdSizeChanged(AdsSdk&, int, int) override { ++calls; }
        void onCachingRequest(AdsSdk&, const std::string&, const std::string&) override { ++calls; }
        void onUrlOpenRequest(AdsSdk&, const std::string&) override { ++calls; }
        int calls = 0;
    } listener;
    bridge->setListener(&listener);
    bridge->load("TestNet", "{}");
    // Proves that the listener is connected; without this the unchanged count at the end would
    // mean nothing.
    adapter().delegate->onClick();
    EXPECT_EQ(listener.calls, 1);
    bridge->setListener(nullptr);
    adapter().delegate->onClick();
    adapter().delegate->onAdReady(true);
    // An unknown network fails to load, and that failure too must stay away from the cleared
    // listener.
    bridge->load("Nothing", "{}");
    EXPECT_EQ(listener.calls, 1);
}

} // namespace
} // namespace nbx::test
