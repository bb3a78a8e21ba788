/*
 * Drives a channel view through its states and checks the state, the shared trace and the scripts
 * sent to its page. The usual path is load, front address, page ready, channel shown, then a video
 * with or without an ad before it, and back to the channel. The fixture plays the outside world:
 * it answers requests, speaks for the page through its delegate, calls the player and ads
 * callbacks, and moves time on with frame(). Traces are cleared before the step under test so that
 * whole lists can be compared. The last test checks the ad decision without a view.
 */
#include "ChannelViewSupport.h"

#include "framework/App.h"
#include "PlayerTicks.h"
#include "kestra/net/TestServer.h"
#include "media/MovieClips.h"
#include "lang/event/EventProcessor.h"
#include "pf/Launcher.h"
#include "pf/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace glimmotv {
namespace {

using nbx::test::FakeIdentity;
using nbx::test::frame;
using nbx::test::ScriptServer;
using test::pageCalls;
using test::Trace;

// The placements expected when the configuration names none.
const std::string DEFAULT_PREROLL = "ChannelInterstitial";
const std::string DEFAULT_MIDROLL = "ChannelMidroll";

size_t count(const Trace& trace, const std::string& line) {
    return static_cast<size_t>(std::count(trace.begin(), trace.end(), line));
}

bool has(const Trace& trace, const std::string& line) {
    return count(trace, line) > 0;
}

bool hasPrefix(const Trace& trace, const std::string& prefix) {
    // rfind with start 0 can match at the beginning alone, which makes it a prefix test.
    return std::any_of(trace.begin(), trace.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Holds one of each part a view needs. The server, the trace and the recorders exist from the
// start, while the configuration and the view are made by the test, or on demand by make() and
// open().
class ChannelViewTest : public nbx::test::RegistryRoots {
protected:
    void TearDown() override {
        // The view goes first, while the page hooks, the listener and the trace it uses still
        // exist.
        view = nullptr;
        // Late posts of the views find no listener.
        frame(1000);
        // Requests still running hold the identity; a process that ends under them ends badly.
        requests.reset();
        // A count of one means that the fixture holds the last reference. The configuration was
        // given a plain pointer, which does not count.
        EXPECT_TRUE(nbx::test::eventually([&] {
            frame(0);
            return identity.use_count() == 1;
        }));
        RegistryRoots::TearDown();
    }

    void configure(const std::string& members = "") {
        // members is raw JSON placed inside the config object, so "a": "1" becomes {"config":
        // {"a": "1"}}. It must come without outer braces and without a trailing comma.
        server.script({{200, R"({"config": {)" + members + "}}"}});
        // Each of these objects is given a plain pointer to the one before it, and a view gets
        // pointers to config and requests. Release the view before calling this a second time.
        configuration = std::make_unique<nbx::Configuration>(identity.get());
        config = std::make_unique<ChannelConfig>(configuration.get(), nullptr, nullptr);
        config->getServiceName();
        ChannelConfig::Params params;
        params.width = 320;
        params.height = 480;
        // The time-out tests count against these 60 seconds.
        params.timeout = 60;
        params.imageFolder = "glimmodata/images";
        config->setParams(params);
        requests = std::make_unique<test::FrontRequests>(config.get(), identity);
    }

    test::TestView& make(const std::string& clientId = "FenwhistleTidesFull",
                         std::shared_ptr<nbx::IdentitySessionBase> session = nullptr) {
        // Tests that need certain configuration members call configure() first; the others get an
        // empty configuration here.
        if (!config) configure();
        // No audio engine is passed, so the sounds go through the callback and show up in the
        // trace.
        view = new test::TestView(&listener, sounds, nullptr, config.get(), &model, requests.get(), analytics.get(),
                                  session ? session : identity, clientId, trace, adsShow);
        return *view;
    }

    // The page made last. With two views alive it may belong to the other one, so a test has to
    // keep a reference to the older page beforehand.
    pf::test::TestPage& page() { return *pages.back(); }
    std::string frontUrl() { return config->getFrontUrl() + "?on=Linux"; }

    // The page's call as the bridge hears it.
    void call(const std::string& text) {
        // The encoding lets quotes, brackets and question marks of the argument survive the trip
        // through an address.
        page().delegate->shouldStartLoad("js-call:" + nbx::urlEncode(text), false);
    }
    void answerFront(size_t index = std::string::npos) {
        // Without an index the newest request is answered; at() throws when there is none. The
        // frame afterwards gives posted work its turn.
        requests->successes.at(index == std::string::npos ? requests->successes.size() - 1 : index)(frontUrl());
        frame(0);
    }
    // Loads the page and lets it say it is ready.
    void open(const std::string& group = "g1", const std::string& channel = "", bool backButton = false,
              const std::string& stamp = "17") {
        // A view made beforehand is used as it is, so a test can set it up first, for instance
        // with the real player.
        if (!view) make();
        view->loadChannelView(stamp, channel, group, backButton);
        answerFront();
        page().delegate->didFinishLoad();
        call("Veltra.Platform.Channel.ready");
        // A failed ASSERT leaves this helper alone, and the calling test goes on.
        ASSERT_EQ(view->getState(), ChannelView::CHANNEL_VIEW);
    }
    void openVideoCall(const std::string& query) {
        // The first form of openVideo takes one quoted address; id, name and noAds are read from
        // its query.
        call("Veltra.Platform.Channel.openVideo(\"https://cdn.test/v.mp4?" + query + "\")");
    }
    std::string withDevice(const std::string& url) {
        // Continues an existing query with & and starts one with ? otherwise, to match the address
        // the view hands to the player.
        return url + (url.find('?') == std::string::npos ? "?" : "&") + config->getDeviceQuery();
    }
    std::vector<std::string> calls() { return pageCalls(page()); }
    bool pageGot(const std::string& script) {
        const auto c = calls();
        return std::find(c.begin(), c.end(), script) != c.end();
    }

    // Members are built from top to bottom, and the order counts: identity needs the server's
    // address, and listener, analyticsRecorder and sounds refer to the trace above them.
    ScriptServer server;
    std::shared_ptr<FakeIdentity> identity = std::make_shared<FakeIdentity>(server.base());
    std::unique_ptr<nbx::Configuration> configuration;
    std::unique_ptr<ChannelConfig> config;
    std::unique_ptr<test::FrontRequests> requests;
    ChannelModel model{""};
    lang::Ptr<ChannelAnalyticsLogger> analytics{new ChannelAnalyticsLogger};
    Trace trace;
    test::RecordingViewListener listener{trace};
    test::AnalyticsTrace analyticsRecorder{trace};
    ChannelView::SoundCallback sounds = [this](ChannelView::SoundAction action, const std::string& path,
                                               const std::string& name) {
        // Indexed by the enum value, so the words must stand in the order load, play, unload. An
        // empty path leaves two spaces, as in "sound play  channel_swipe".
        static const char* const ACTIONS[] = {"load", "play", "unload"};
        trace.push_back(std::string("sound ").append(ACTIONS[action]).append(" ").append(path).append(" ").append(name));
    };
    // Reaches the ads manager by reference through the view, so a test can change the answer
    // between two videos.
    bool adsShow = true;
    lang::Ptr<test::TestView> view;
    test::TestPagesAndOpener platform;
    // Short names for the lists inside platform, which therefore has to be declared before them.
    std::vector<pf::test::TestPage*>& pages = platform.pages;
    std::vector<std::string>& opened = platform.opened;
};

// The sounds of an audio engine; loading the name in failOn throws.
struct RecordingAudio : ChannelAudioEngine {
    void loadSound(const std::string& path, const std::string& name) override {
        // Throws before writing, so a failed load leaves no line.
        if (name == failOn) throw std::runtime_error("no such file");
        trace.push_back("load " + path + " " + name);
    }
    void unloadSound(const std::string& name) override { trace.push_back("unload " + name); }
    void playAudio(const std::string& name) override { trace.push_back("play " + name); }
    std::string failOn;
    Trace trace;
};

TEST_F(ChannelViewTest, TheSoundsLoadInOrderAFailedLoadSkipsTheRestAndAllUnloadAtTheEnd) {
    // The constructor loads the sounds; no channel has been asked for at this point.
    make();
    const Trace loads = {"sound load glimmodata/audio/channel_toggle_button.ogg channel_toggle_button",
                         "sound load glimmodata/audio/channel_swipe.ogg channel_swipe",
                         "sound load glimmodata/audio/glimmo_transition.ogg glimmo_transition"};
    EXPECT_EQ(trace, loads);
    trace.clear();
    view = nullptr;
    EXPECT_EQ(trace, (Trace{"sound unload  channel_toggle_button", "sound unload  channel_swipe",
                            "sound unload  glimmo_transition"}));

    // An engine takes the callback's place.
    RecordingAudio audio;
    audio.failOn = "channel_swipe";
    configure();
    lang::Ptr<ChannelView> withEngine(new ChannelView(&listener, sounds, &audio, config.get(), &model, requests.get(),
                                                      analytics.get(), identity, "c", "", ""));
    // The second of the three sounds fails, so the third is not tried and one load remains.
    EXPECT_EQ(audio.trace, Trace{"load glimmodata/audio/channel_toggle_button.ogg channel_toggle_button"});
    withEngine = nullptr;
    // One load and three unloads make four: the end also unloads the sounds that were not loaded.
    EXPECT_EQ(audio.trace.size(), 4u);
}

TEST_F(ChannelViewTest, PlacementsAreTheGamingOnesOnlyForAnEnabledGamingGroup) {
    const std::string gamingPre = "ChannelGamingPreroll", gamingMid = "ChannelGamingMidroll";
    struct Case {
        std::string members;
        std::string group;
        std::string preroll, midroll;
    };
    // The fragments are glued together as they are: named ends with a comma and enabled begins
    // with one, so each combination used below stays valid JSON.
    const std::string named = R"("channel.placements.preroll": "Pre", "channel.placements.midroll": "Mid", )";
    const std::string groups = R"("channel.zdk.groupId": "zg", "channel.pellory.groupId": "pg")";
    const std::string enabled = R"(, "channel.zdk.enabled": "1", "channel.pellory.enabled": "1")";
    // The gaming placements need both a matching group and its enabled flag. With another group or
    // without the flag the named ones apply, and without names the defaults do.
    for (const Case& c : std::vector<Case>{{named + groups + enabled, "zg", gamingPre, gamingMid},
                                           {named + groups + enabled, "pg", gamingPre, gamingMid},
                                           {named + groups + enabled, "other", "Pre", "Mid"},
                                           {named + groups, "zg", "Pre", "Mid"},
                                           {named + groups, "pg", "Pre", "Mid"},
                                           {groups, "g1", DEFAULT_PREROLL, DEFAULT_MIDROLL}}) {
        configure(c.members);
        make();
        view->loadChannelView("", "", c.group, false);
        EXPECT_EQ(view->getPrerollPlacement(), c.preroll) << c.members << " " << c.group;
        EXPECT_EQ(view->getMidrollPlacement(), c.midroll) << c.members << " " << c.group;
        // configure() made a new request recorder for this case, so a single entry means that this
        // load asked once.
        EXPECT_EQ(requests->groups, std::vector<std::string>{c.group});
        view = nullptr;
    }
}

TEST_F(ChannelViewTest, AReadyPageIsShownInitialisedAndOpenedAndTheAdsAreMadeOnce) {
    make();
    view->loadChannelView("17", "", "g1", false);
    EXPECT_EQ(view->getState(), ChannelView::LOADING_VIEW);
    // The page exists before the address arrives and takes its width from the params.
    EXPECT_EQ(page().frame.width, 320);
    answerFront();
    EXPECT_EQ(page().loads, std::vector<std::string>{frontUrl()});
    // The end of the page load alone leaves the state as it is; the page has to say it is ready.
    page().delegate->didFinishLoad();
    EXPECT_EQ(view->getState(), ChannelView::LOADING_VIEW);
    trace.clear();
    call("Veltra.Platform.Channel.ready");
    EXPECT_EQ(view->getState(), ChannelView::CHANNEL_VIEW);
    EXPECT_EQ(page().alpha, 1);
    EXPECT_EQ(page().fronts, 1);
    const std::vector<std::string> first = calls();
    // Three scripts go to the page in this order: the initialisation, the view to open, and
    // show().
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[0].find(R"("accessToken":"token-1","clientId":"FenwhistleTidesFull","groupId":"g1",)"
                            R"("lastOpenedTimestamp":"17")"),
              std::string::npos)
        << first[0];
    // With this identity the member is left out; with a session it carries the encoded id, as a
    // later test shows.
    EXPECT_EQ(first[0].find("appEnv"), std::string::npos);
    EXPECT_EQ(first[1], R"(v2.openDefaultView({"groupId":"g1"}))");
    EXPECT_EQ(first[2], "show()");
    EXPECT_EQ(trace, (Trace{"loaded true", "sound play  glimmo_transition", "ads add " + DEFAULT_PREROLL,
                            "ads add " + DEFAULT_MIDROLL}));

    // Ready again changes nothing; a new load starts over and the page is initialised again.
    call("Veltra.Platform.Channel.ready");
    EXPECT_EQ(calls().size(), 3u);
    trace.clear();
    view->loadChannelView("18", "c1", "g2", true);
    EXPECT_EQ(view->getState(), ChannelView::LOADING_VIEW);
    answerFront();
    // No didFinishLoad came before this one: ready is enough to show the channel.
    call("Veltra.Platform.Channel.ready");
    const std::vector<std::string> second = calls();
    // Four more than before: the initialisation, openChannel because a channel was named, the back
    // button because it was asked for, and show().
    ASSERT_EQ(second.size(), 7u);
    EXPECT_NE(second[3].find(R"("lastOpenedTimestamp":"18")"), std::string::npos);
    EXPECT_EQ(second[4], R"(openChannel({"channelId":"c1","groupId":"g2"}))");
    EXPECT_EQ(second[5], "showBackButton()");
    EXPECT_EQ(second[6], "show()");
    // There are no "ads add" lines this time, since the manager from the first load is still in
    // use.
    EXPECT_EQ(trace, (Trace{"loaded true", "sound play  glimmo_transition"}));
    EXPECT_EQ(view->adsManagers, 1);
    EXPECT_EQ(pages.size(), 1u);
}

TEST_F(ChannelViewTest, TheFrontAddressOfTheRealRequestsLoads) {
    configure();
    ChannelRequests real(config.get(), identity);
    view = new test::TestView(&listener, sounds, nullptr, config.get(), &model, &real, analytics.get(), identity,
                              "c", trace, adsShow);
    view->loadChannelView("", "", "g1", false);
    // The real request answers in its own time, so frames run until the page has been given an
    // address.
    ASSERT_TRUE(nbx::test::eventually([&] {
        frame(0);
        return !page().loads.empty();
    }));
    EXPECT_EQ(page().loads[0].rfind(config->getFrontUrl() + "?", 0), 0u);
    // The leading & shows that groupId follows another parameter.
    EXPECT_NE(page().loads[0].find("&groupId=g1"), std::string::npos);
}

TEST_F(ChannelViewTest, TheSessionsEncodedIdReachesThePageAndAThrowingTokenReadFails) {
    configure();
    nbx::Identity::Params params;
    params.serverUrl = server.base();
    // The callback's reply supplies the access token, and the session's own encoded id is expected
    // right after it as appEnv.
    auto session = std::make_shared<nbx::Session>(params, "", "encoded", nullptr, [] {
        return std::string(R"({"accessToken": "session-token", "accessTokenExpiresIn": 3600})");
    });
    make("c", session);
    open();
    EXPECT_NE(calls()[0].find(R"("accessToken":"session-token","appEnv":")" + session->getEncodedId() + "\""),
              std::string::npos)
        << calls()[0];

    struct Throwing : FakeIdentity {
        using FakeIdentity::FakeIdentity;
        // Makes the token read throw at the moment the page is about to be initialised.
        std::string getAccessToken() const override { throw std::runtime_error("keychain locked"); }
    };
    // Drops the entry of the view about to be replaced, so that page() names the new view's page.
    pages.clear();
    make("c", std::make_shared<Throwing>(server.base()));
    trace.clear();
    view->loadChannelView("", "", "g1", false);
    answerFront();
    call("Veltra.Platform.Channel.ready");
    // The exception ends as an ordinary failed load with one report, and no script has gone to the
    // page.
    EXPECT_EQ(view->getState(), ChannelView::FAILED);
    EXPECT_EQ(trace, Trace{"loaded false"});
    EXPECT_TRUE(calls().empty());
}

TEST_F(ChannelViewTest, AFailedFrontRequestPageLoadOrTimeOutFailsTheLoad) {
    // Each entry breaks the load at a different point, and the checks in the loop are the same for
    // all of them.
    const std::vector<std::pair<const char*, std::function<void()>>> failures = {
        {"front request", [this] { requests->failures.back()(), frame(0); }},
        {"page load", [this] { answerFront(), page().delegate->didFailLoad(false); }},
        {"time-out", [this] {
             answerFront();
             // At 59 s the load is still within its 60 s; the two further frames bring it to 61.
             // Having received the address does not stop the clock.
             frame(59);
             ASSERT_EQ(view->getState(), ChannelView::LOADING_VIEW);
             frame(1), frame(1);
         }},
    };
    for (const auto& [name, fail] : failures) {
        make();
        view->loadChannelView("", "", "g1", false);
        trace.clear();
        fail();
        EXPECT_EQ(view->getState(), ChannelView::FAILED) << name;
        EXPECT_EQ(trace, Trace{"loaded false"}) << name;
        // Late results change nothing.
        call("Veltra.Platform.Channel.ready");
        page().delegate->didFailLoad(false);
        frame(100);
        EXPECT_EQ(view->getState(), ChannelView::FAILED) << name;
        EXPECT_EQ(trace, Trace{"loaded false"}) << name;
        view = nullptr;
    }
    // A load the web view cancelled itself counts as loaded.
    make();
    view->loadChannelView("", "", "g1", false);
    // The flag marks the load as cancelled, so the state stays at loading, whereas false in the
    // list above made it fail.
    page().delegate->didFailLoad(true);
    EXPECT_EQ(view->getState(), ChannelView::LOADING_VIEW);
}

TEST_F(ChannelViewTest, AnEarlierLoadsTimeOutOrAddressNeverReachesALaterLoad) {
    make();
    view->loadChannelView("", "", "g1", false);
    // The first load starts at 0 and the second at 30. At 62 the first one's limit of 60 s is
    // past, yet the second has used up 32 s and must go on.
    frame(30);
    view->loadChannelView("", "", "g2", false);
    frame(31), frame(1);
    EXPECT_EQ(view->getState(), ChannelView::LOADING_VIEW);
    // The answer to the replaced load comes late and must not reach the page.
    requests->successes[0]("https://old.test/");
    frame(0);
    EXPECT_TRUE(page().loads.empty());
    answerFront(1);
    EXPECT_EQ(page().loads, std::vector<std::string>{frontUrl()});
    // Another 31 s make 63 for the second load, which now fails. A single "loaded false" in total
    // shows that the limit of the first stayed silent.
    frame(30), frame(1);
    EXPECT_EQ(view->getState(), ChannelView::FAILED);
    EXPECT_EQ(count(trace, "loaded false"), 1u);
}

TEST_F(ChannelViewTest, PrerollsFollowTheDecisionAndTheVideoStartsAtTheEndOfTheAd) {
    open();
    const std::string url1 = "https://cdn.test/v.mp4?id=v1&name=One";
    trace.clear();
    // Never watched before: no ad the first time.
    openVideoCall("id=v1&name=One");
    EXPECT_EQ(view->getState(), ChannelView::VIDEO_VIEW);
    EXPECT_EQ(view->getVideo().contentUrl, withDevice(url1));
    EXPECT_EQ(view->getVideo().title, "One");
    EXPECT_FALSE(view->getVideo().noAds);
    // The skip is logged before the player is touched. Old cue points are cleared before new ones
    // are set, and the new list is empty because the address gave no length.
    EXPECT_EQ(trace, (Trace{"analytics Glimmo_video_ad_skipped channel_id=,group_Id=g1,reason=FirstTimeUse,"
                            "video_name=One",
                            "player setVideo " + withDevice(url1) + " 0.000000", "player clearCuePoints",
                            "player setCuePoints", "player play", "player show"}));
    EXPECT_EQ(view->player->folder, "glimmodata/images");
    // The recording player does not end by itself, so the test reports the end in its place.
    view->onVideoFinished(0, 10, 10);
    view->onPlaylistFinished();
    EXPECT_EQ(view->getState(), ChannelView::CHANNEL_VIEW);

    // The next video has its ad whatever the countdown says; the countdown moves when the ad is over.
    model.setVideoAdsRatio(3);
    const int before = model.getVideosBeforeAd();
    trace.clear();
    openVideoCall("id=v2&name=Two");
    // The skip for first use leaves an ad owed, so v2 gets one.
    EXPECT_EQ(view->getState(), ChannelView::ADS_VIEW);
    EXPECT_EQ(calls().back(), "dim()");
    // The tracking values follow the show() call that was accepted; they are not set ahead of it.
    EXPECT_EQ(trace, (Trace{"ads show " + DEFAULT_PREROLL + " yes",
                            "ads tracking " + DEFAULT_PREROLL + " channel=,group=g1,videoId=v2,videoName=Two"}));
    // The end of some other placement must not start the video that waits for the preroll.
    view->onAdHidden(DEFAULT_MIDROLL);
    EXPECT_EQ(view->getState(), ChannelView::ADS_VIEW);
    view->onAdHidden(DEFAULT_PREROLL);
    EXPECT_EQ(view->getState(), ChannelView::VIDEO_VIEW);
    EXPECT_EQ(model.getVideosBeforeAd(), before - 1);
    EXPECT_TRUE(hasPrefix(trace, "player setVideo https://cdn.test/v.mp4?id=v2"));
    // A second end of the ad is no second start.
    trace.clear();
    view->onAdHidden(DEFAULT_PREROLL);
    EXPECT_TRUE(trace.empty());
    view->onPlayerClosed();

    // The countdown skips; an ad that cannot be shown starts the video at once without moving it.
    trace.clear();
    openVideoCall("id=v3");
    // The owed ad is spent, so now the ratio decides. This kind of skip is counted at once, which
    // makes the second step down from before.
    EXPECT_EQ(trace[0], "analytics Glimmo_video_ad_skipped channel_id=,group_Id=g1,reason=AdsRatio,video_name=");
    EXPECT_EQ(model.getVideosBeforeAd(), before - 2);
    view->onPlayerClosed();
    adsShow = false;
    // With ratio 1 the countdown stands at 0, so an ad is due for the next video.
    model.setVideoAdsRatio(1);
    trace.clear();
    openVideoCall("id=v4");
    EXPECT_EQ(view->getState(), ChannelView::VIDEO_VIEW);
    EXPECT_EQ(trace[0], "ads show " + DEFAULT_PREROLL + " no");
    EXPECT_TRUE(hasPrefix(trace, "player setVideo"));
    EXPECT_EQ(model.getVideosBeforeAd(), 0);
    view->onPlayerClosed();

    // noAds, whatever its value, skips the ad and leaves the countdown.
    trace.clear();
    openVideoCall("id=v5&noAds=0");
    EXPECT_TRUE(view->getVideo().noAds);
    EXPECT_EQ(trace[0], "analytics Glimmo_video_ad_skipped channel_id=,group_Id=g1,reason=VideoNoAds,video_name=");
    EXPECT_EQ(model.getVideosBeforeAd(), 0);
}

TEST_F(ChannelViewTest, VideosWithoutIdOrAddressAreNotOpened) {
    open();
    trace.clear();
    // Missing in turn are the id, the address in the first form, the address in the second form,
    // and the address of a video loaded directly.
    openVideoCall("name=NoId");
    call("Veltra.Platform.Channel.openVideo(\"\")");
    call("Veltra.Platform.Channel.v2.openVideo({\"id\": \"v1\"})");
    VideoInfo noAddress;
    noAddress.id = "v1";
    view->loadVideo(noAddress);
    EXPECT_EQ(view->getState(), ChannelView::CHANNEL_VIEW);
    EXPECT_TRUE(trace.empty());
}

TEST_F(ChannelViewTest, TheAgeRatingLayerAndTheQuartilesFollowTheVideo) {
    // The layer depends on this member: the preroll test runs without it and sees no addLayer in
    // its full trace.
    configure(R"("channel.videoAgeRating": "1")");
    make();
    VideoInfo video;
    video.id = "v1";
    video.contentUrl = "https://cdn.test/a.mp4";
    video.ageRating = "FI_7";
    // The length is in milliseconds while cue points are in seconds: 120000 puts the quartiles at
    // 30, 60 and 90. They are appended after the video's own cue points.
    video.length = 120000;
    video.cuePoints = {{"p", "promotion", 5}};
    view->loadVideo(video);
    EXPECT_TRUE(has(trace, "player addLayer /age_rate_7.png 3 3.000000"));
    EXPECT_TRUE(has(trace, "player setCuePoints p/promotion/5.000000 Q25/quartile/30.000000 "
                           "Q50/quartile/60.000000 Q75/quartile/90.000000"));
    view->onPlaylistFinished();

    trace.clear();
    // Without a length no quartiles are added, and an empty rating takes the plain "/age_rate"
    // name.
    video.length = 0;
    video.ageRating = "";
    view->loadVideo(video);
    EXPECT_TRUE(has(trace, "player close"));
    EXPECT_TRUE(has(trace, "player addLayer /age_rate 3 3.000000"));
    EXPECT_TRUE(has(trace, "player setCuePoints p/promotion/5.000000"));

    // Ratings are compared with their case, so fi_7 falls back just like the unknown PG.
    for (const auto& [rating, image] : std::vector<std::pair<std::string, std::string>>{
             {"FI_S", "/age_rate_s.png"},
             {"FI_7", "/age_rate_7.png"},
             {"FI_12", "/age_rate_12.png"},
             {"FI_16", "/age_rate_16.png"},
             {"FI_18", "/age_rate_18.png"},
             {"fi_7", "/age_rate"},
             {"PG", "/age_rate"}})
        EXPECT_EQ(ChannelView::getAgeRatingImage(rating), image) << rating;
}

TEST_F(ChannelViewTest, PlaybackReportsStartsOnceMidrollsAndCuePoints) {
    open();
    openVideoCall("id=v1&name=One");
    trace.clear();
    view->onPlayRequested();
    view->onVideoStarted();
    // A video may start more than once, for it is set and played again after a midroll, so a
    // repeated start has to stay silent.
    view->onVideoStarted();
    EXPECT_EQ(trace, (Trace{"playRequested v1", "started v1"}));
    EXPECT_EQ(calls().back(), "show()");

    // Playback must resume at the midroll's own time, which the setVideo line further down shows
    // as 42.500000.
    const float cueTime = 42.5f;
    trace.clear();
    view->onCuePointReached({"Q25", "quartile", 3});
    // A promotion named mainView and a cue point of an unknown type leave no line. The others turn
    // into a quartile report, a promotion and an ad.
    view->onCuePointReached({"mainView", "promotion", 4});
    view->onCuePointReached({"shop", "promotion", 5});
    view->onCuePointReached({"x", "other", 6});
    view->onCuePointReached({"m", "midroll", cueTime});
    EXPECT_EQ(trace, (Trace{"quartile v1 Q25", "promotion shop 0 v1  ", "ads show " + DEFAULT_MIDROLL + " yes",
                            "player close"}));
    // A midroll keeps the video state although the player is closed; a preroll has the separate
    // ads state.
    EXPECT_EQ(view->getState(), ChannelView::VIDEO_VIEW);
    trace.clear();
    view->onAdHidden(DEFAULT_MIDROLL);
    EXPECT_EQ(trace, (Trace{"player setVideo " + view->getVideo().contentUrl + " 42.500000", "player play",
                            "player show"}));

    // A midroll that is not shown leaves the video alone.
    adsShow = false;
    trace.clear();
    // No "player close" follows the refused ad, so playback simply goes on.
    view->onCuePointReached({"m2", "midroll", 50});
    EXPECT_EQ(trace, Trace{"ads show " + DEFAULT_MIDROLL + " no"});
    view->onPlayerClosed();
    EXPECT_EQ(view->getState(), ChannelView::CHANNEL_VIEW);

    // No midroll for a noAds video.
    adsShow = true;
    openVideoCall("id=v2&noAds=1");
    trace.clear();
    view->onCuePointReached({"m", "midroll", 10});
    EXPECT_TRUE(trace.empty());
}

TEST_F(ChannelViewTest, OnlyVideosThatEndedWithoutErrorAreMarkedWatched) {
    struct Case {
        int reason;
        bool error;
        std::string pageCall;
    };
    open();
    // Both 0, an end, and 2, a user who left, count as watched, and the second argument of
    // onVideoWatched tells them apart. 3 to 6 reach the page as errors and mark nothing.
    for (const Case& c : std::vector<Case>{{0, false, R"(onVideoWatched("v0", 1))"},
                                           {2, false, R"(onVideoWatched("v2", 0))"},
                                           {3, true, "onVideoPlayerError(3)"},
                                           {4, true, "onVideoPlayerError(4)"},
                                           {5, true, "onVideoPlayerError(5)"},
                                           {6, true, "onVideoPlayerError(6)"}}) {
        // A separate id for each reason keeps an earlier case from making the video look watched.
        const std::string id = std::string("v").append(std::to_string(c.reason));
        openVideoCall("id=" + id);
        trace.clear();
        view->onVideoFinished(c.reason, 1.5f, 3);
        EXPECT_EQ(model.isVideoWatched("g1", id), !c.error) << c.reason;
        EXPECT_EQ(calls().back(), c.pageCall);
        ASSERT_EQ(trace.size(), 1u);
        // Errors must come with the first flag false, written as "again". For the other reasons
        // the flag is left open and the comparison ends after " ok ".
        EXPECT_EQ(trace[0].rfind("finished " + id + (c.error ? " error" : " ok") + (c.error ? " again " : " "), 0), 0u)
            << trace[0];
        view->onPlaylistFinished();
        EXPECT_EQ(view->getState(), ChannelView::CHANNEL_VIEW);
    }
}

TEST_F(ChannelViewTest, ASingleVideoWithoutPageReportsLoadedAtItsStartAndClosesOnce) {
    make();
    VideoInfo video;
    video.id = "v1";
    video.contentUrl = "https://cdn.test/a.mp4";
    trace.clear();
    // No channel was loaded, so there is no page and the video is all the view has to show.
    view->loadVideo(video);
    EXPECT_EQ(view->getState(), ChannelView::VIDEO_VIEW);
    EXPECT_TRUE(pages.empty());
    view->onVideoStarted();
    // With no page to say it is ready, the start of the video counts as the successful load and is
    // reported right after "started".
    EXPECT_EQ(trace.back(), "loaded true");
    EXPECT_EQ(trace[trace.size() - 2], "started v1");
    view->onVideoFinished(0, 3, 3);
    view->onPlaylistFinished();
    // There is no channel to return to, so the end of the playlist closes the view.
    EXPECT_EQ(view->getState(), ChannelView::CLOSED);
    EXPECT_EQ(count(trace, "closed"), 1u);
    EXPECT_EQ(trace.back(), "closed");
}

TEST_F(ChannelViewTest, LinksAndTheBackKeyDependOnTheState) {
    make();
    view->loadChannelView("", "", "g1", false);
    // A link that comes up during loading goes into the web view. Once the channel is shown it is
    // held back, and during a video it passes again.
    EXPECT_EQ(view->onLinkClicked("https://x.test/"), pf::WebView::LOAD_PAGE_INTO_WEBVIEW);
    auto backKey = [] {
        // Key 86 reaches the page as the back key; 85, fired further down, does not.
        lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_KEY_UP, framework::KeyType(86));
    };
    backKey();
    answerFront();
    call("Veltra.Platform.Channel.ready");
    EXPECT_EQ(view->onLinkClicked("https://x.test/"), pf::WebView::DONT_LOAD_PAGE);
    // Counted before both keys are fired, so exactly one more script afterwards proves that just
    // one of them got through.
    const size_t before = calls().size();
    lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_KEY_UP, framework::KeyType(85));
    backKey();
    EXPECT_EQ(calls().size(), before + 1);
    EXPECT_EQ(calls().back(), "onBackKeyUp()");
    openVideoCall("id=v1");
    EXPECT_EQ(view->onLinkClicked("https://x.test/"), pf::WebView::LOAD_PAGE_INTO_WEBVIEW);
    // Ignored while a video is on: the count of scripts has not moved.
    backKey();
    EXPECT_EQ(calls().size(), before + 1);

    // The channel's own application is not watched at all.
    view = nullptr;
    // For this client id the back key is not passed on to the page, even while the channel is
    // shown.
    make("Glimmotv");
    open();
    backKey();
    EXPECT_NE(calls().back(), "onBackKeyUp()");
}

TEST_F(ChannelViewTest, CallsThatActInEveryState) {
    open();
    trace.clear();
    call("Veltra.Platform.Channel.playSound(\"channel_swipe\")");
    // An empty name plays nothing. Likewise the cut-off JSON in the second setViewData is dropped
    // without a report.
    call("Veltra.Platform.Channel.playSound(\"\")");
    call("Veltra.Platform.Channel.setViewData({\"a\": [1, 2]})");
    call("Veltra.Platform.Channel.setViewData({\"a\": )");
    // String params alone survive: n is a number and o an object, so the event arrives with just
    // s=x.
    call(R"(Veltra.Platform.Channel.logEvent({"name": "tap", "params": {"s": "x", "n": 1, "o": {}}}))");
    // Refused in turn are a name with a space, a name that is no string, params that are an array,
    // and a missing name.
    call(R"(Veltra.Platform.Channel.logEvent({"name": "bad name", "params": {}}))");
    call(R"(Veltra.Platform.Channel.logEvent({"name": 7}))");
    call(R"(Veltra.Platform.Channel.logEvent({"name": "p", "params": []}))");
    call(R"(Veltra.Platform.Channel.logEvent({"params": {"s": "x"}}))");
    call("Veltra.Platform.Channel.v2.logDebug(\"hello\")");
    call("Veltra.Platform.Channel.allVideosWatched()");
    call("Veltra.Platform.Channel.allEpisodesWatched()");
    call("Veltra.Platform.Channel.v2.share({})");
    call("Veltra.Platform.Channel.v2.launchURL(\"https://site.test/a?b=1\")");
    // Unlike the https address above, this one does not reach the launcher.
    call("Veltra.Platform.Channel.v2.launchURL(\"tel:123\")");
    EXPECT_EQ(trace, (Trace{"sound play  channel_swipe", "viewData {\"a\":[1,2]}", "event tap s=x", "allVideos",
                            "allEpisodes"}));
    EXPECT_EQ(opened, std::vector<std::string>{"https://site.test/a?b=1"});

    trace.clear();
    call("Veltra.Platform.Channel.showCredits()");
    EXPECT_EQ(view->getState(), ChannelView::CREDITS_VIEW);
    // The page is kept and made transparent while the credits are up.
    EXPECT_EQ(page().alpha, 0);
    EXPECT_EQ(trace, Trace{"credits"});
}

TEST_F(ChannelViewTest, CloseTakesEffectLaterOnTheCallingViewOnly) {
    open();
    // Taken now, because page() names the other view's page once that view has loaded.
    pf::test::TestPage& first = page();
    // The trace, the listener and the flag are declared before the second view that uses them, so
    // they are destroyed after it.
    Trace otherTrace;
    test::RecordingViewListener otherListener(otherTrace);
    bool otherAds = true;
    lang::Ptr<test::TestView> other(new test::TestView(&otherListener, nullptr, nullptr, config.get(), &model,
                                                       requests.get(), analytics.get(), identity, "c", otherTrace,
                                                       otherAds));
    other->loadChannelView("", "", "g1", false);
    trace.clear();
    first.delegate->shouldStartLoad("js-call:" + nbx::urlEncode("Veltra.Platform.Channel.close()"), false);
    // A call made after close() still acts, since closing waits for a later frame.
    first.delegate->shouldStartLoad("js-call:" + nbx::urlEncode("Veltra.Platform.Channel.allVideosWatched()"), false);
    EXPECT_EQ(trace, Trace{"allVideos"});
    // 0.05 s is too early for the close; the two frames below bring the total to 0.25 s, which is
    // enough.
    frame(0.05f);
    EXPECT_EQ(view->getState(), ChannelView::CHANNEL_VIEW);
    frame(0.1f), frame(0.1f);
    EXPECT_EQ(view->getState(), ChannelView::CLOSED);
    EXPECT_EQ(trace, (Trace{"allVideos", "closed"}));
    // Both views share the model, the requests and the analytics, yet the close stays with the
    // view whose page asked for it.
    EXPECT_EQ(other->getState(), ChannelView::LOADING_VIEW);
    EXPECT_TRUE(otherTrace.empty());
}

TEST_F(ChannelViewTest, OpenCallsActOnlyWhileTheChannelIsShown) {
    make();
    view->loadChannelView("", "", "g1", false);
    answerFront();
    trace.clear();
    // Both forms are ignored while the page loads, and again below while a video plays, where v1
    // stays the current video.
    openVideoCall("id=v1");
    call(R"(Veltra.Platform.Channel.v2.openVideo({"id": "v1", "contentUrl": "https://cdn.test/b.mp4"}))");
    EXPECT_EQ(view->getState(), ChannelView::LOADING_VIEW);
    call("Veltra.Platform.Channel.ready");
    openVideoCall("id=v1");
    EXPECT_EQ(view->getState(), ChannelView::VIDEO_VIEW);
    trace.clear();
    openVideoCall("id=v2");
    call(R"(Veltra.Platform.Channel.v2.openVideo({"id": "v3", "contentUrl": "https://cdn.test/b.mp4"}))");
    EXPECT_EQ(view->getVideo().id, "v1");
    EXPECT_TRUE(trace.empty());
    view->onPlayerClosed();
    // An ad is owed after the skip for first use, so it is made to fail and the next video starts
    // at once.
    adsShow = false;

    // The second form reads the content's video object; a member of the wrong type opens nothing.
    call(R"(Veltra.Platform.Channel.v2.openVideo({"id": "v3", "contentUrl": "https://cdn.test/b.mp4",)"
         R"( "title": "Three", "length": 8000}))");
    EXPECT_EQ(view->getState(), ChannelView::VIDEO_VIEW);
    EXPECT_EQ(view->getVideo().id, "v3");
    EXPECT_EQ(view->getVideo().contentUrl, withDevice("https://cdn.test/b.mp4"));
    // A length of 8000 ms gives the three quartiles, at 2, 4 and 6 s; the object brings no cue
    // points of its own.
    EXPECT_EQ(view->getVideo().cuePoints.size(), 3u);
    view->onPlayerClosed();
    // In turn a numeric id, cut-off JSON and an empty argument.
    for (const char* bad : {R"({"id": 3, "contentUrl": "https://cdn.test/b.mp4"})", R"({"id": "v4", )", ""}) {
        call(std::string("Veltra.Platform.Channel.v2.openVideo(").append(bad).append(")"));
        EXPECT_EQ(view->getState(), ChannelView::CHANNEL_VIEW) << bad;
    }
}

TEST_F(ChannelViewTest, TheCurrentChannelSetsTheAdParametersThenRefreshes) {
    make();
    // Before the ads exist a channel is only reported.
    view->loadChannelView("", "", "g1", false);
    answerFront();
    // The part after the last slash is what gets reported: "/channels/early" becomes early.
    call("Veltra.Platform.Channel.v2.setCurrentChannel(\"/channels/early\")");
    EXPECT_EQ(trace.back(), "channel early");
    call("Veltra.Platform.Channel.ready");
    trace.clear();
    // A path that ends in "channels" and an empty one are reported like the others but leave the
    // ads alone.
    call("Veltra.Platform.Channel.v2.setCurrentChannel(\"/group/g1/channels\")");
    call("Veltra.Platform.Channel.v2.setCurrentChannel(\"\")");
    EXPECT_EQ(trace, (Trace{"channel channels", "channel "}));
    trace.clear();
    call("Veltra.Platform.Channel.v2.setCurrentChannel(\"/channels/c1\")");
    // The first channel sets the parameters of both placements, without a refresh.
    EXPECT_EQ(trace, (Trace{"channel c1", "ads custom " + DEFAULT_PREROLL + " channel=c1,group=g1,videoId=",
                            "ads custom " + DEFAULT_MIDROLL + " channel=c1,group=g1,videoId="}));
    EXPECT_EQ(view->getCurrentChannel(), "c1");
    trace.clear();
    // Naming the same channel again leaves the parameters as they are and just refreshes.
    call("Veltra.Platform.Channel.v2.setCurrentChannel(\"/channels/c1\")");
    EXPECT_EQ(trace, (Trace{"channel c1", "ads refresh " + DEFAULT_PREROLL, "ads refresh " + DEFAULT_MIDROLL}));
    trace.clear();
    // A name without slashes is taken whole. On a change both placements get their parameters
    // before either is refreshed, so the refresh finds the new values in place.
    call("Veltra.Platform.Channel.v2.setCurrentChannel(\"c2\")");
    EXPECT_EQ(trace, (Trace{"channel c2", "ads custom " + DEFAULT_PREROLL + " channel=c2,group=g1,videoId=",
                            "ads custom " + DEFAULT_MIDROLL + " channel=c2,group=g1,videoId=",
                            "ads refresh " + DEFAULT_PREROLL, "ads refresh " + DEFAULT_MIDROLL}));
}

TEST_F(ChannelViewTest, CallsAreKnownOnlyByTheNameThatBeginsTheText) {
    using W = ChannelWebView;
    // The name has to start at the first character and be complete: ready counts with or without
    // parentheses, while readyNow, a leading space or a name inside an argument does not.
    const std::vector<std::pair<std::string, W::PageCall>> cases = {
        {"Veltra.Platform.Channel.ready", W::CALL_READY},
        {"Veltra.Platform.Channel.ready()", W::CALL_READY},
        {"Veltra.Platform.Channel.readyNow()", W::CALL_NONE},
        {" Veltra.Platform.Channel.ready()", W::CALL_NONE},
        {"x(Veltra.Platform.Channel.ready)", W::CALL_NONE},
        {"Veltra.Platform.Channel.playSound(\"Veltra.Platform.Channel.ready\")", W::CALL_PLAY_SOUND},
        {"Veltra.Platform.Channel.openVideo(\"u\")", W::CALL_OPEN_VIDEO},
        {"Veltra.Platform.Channel.v2.openVideo({})", W::CALL_OPEN_VIDEO_V2},
        {"Veltra.Platform.Channel.v2.logDebug(\"Veltra.Platform.Channel.close()\")", W::CALL_LOG_DEBUG},
        {"Veltra.Platform.Channel.showCredits", W::CALL_SHOW_CREDITS},
        {"Veltra.Platform.Channel.", W::CALL_NONE},
        {"", W::CALL_NONE},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(W::findPageCall(text), expected) << text;
    // Walks the enum by number up to CALL_NONE, so a new call has to stand before that value to be
    // covered. Turning a number into its name and back must give the same number.
    for (int i = 0; i < W::CALL_NONE; ++i)
        EXPECT_EQ(W::findPageCall(W::getPageCallName(W::PageCall(i))), i);

    // A name inside an argument no longer triggers its call.
    open();
    trace.clear();
    call("Veltra.Platform.Channel.v2.logDebug(\"Veltra.Platform.Channel.showCredits()\")");
    // Leaving out params is allowed, unlike the array in the earlier test; the expected line then
    // ends in a space.
    call("Veltra.Platform.Channel.logEvent({\"name\": \"Veltra.Platform.Channel.close\"})");
    // Two seconds are well beyond the delay of close(), so a close triggered by mistake would show
    // by now.
    frame(1), frame(1);
    EXPECT_EQ(view->getState(), ChannelView::CHANNEL_VIEW);
    EXPECT_EQ(trace, Trace{"event Veltra.Platform.Channel.close "});
}

TEST_F(ChannelViewTest, ArgumentsAreCutAtTheLastQuoteOrParenthesis) {
    using W = ChannelWebView;
    const std::string sound = "Veltra.Platform.Channel.playSound(";
    const std::string data = "Veltra.Platform.Channel.setViewData(";
    // The argument runs from the first quote to the last one in the text, so "a") + "b") yields
    // everything in between. Without a pair of quotes it is empty.
    const std::vector<std::pair<std::string, std::string>> quoted = {
        {sound + "\"swipe\")", "swipe"},
        {sound + "\"a\"b\")", "a\"b"},
        {sound + "\"a\") + \"b\")", "a\") + \"b"},
        {sound + "\"\")", ""},
        {sound + "\"", ""},
        {sound + "swipe)", ""},
        {sound + ")", ""},
        {"Veltra.Platform.Channel.playSound", ""},
    };
    for (const auto& [text, expected] : quoted)
        EXPECT_EQ(W::getPlaySoundArgument(text), expected) << text;
    // Here the cut is at the last closing parenthesis, so one inside a JSON string does no harm:
    // "(x)" comes through whole. Without a closing parenthesis the argument is empty.
    const std::vector<std::pair<std::string, std::string>> parenthesised = {
        {data + "{\"a\": \"(x)\"})", "{\"a\": \"(x)\"}"},
        {data + "{\"a\": 1}) tail)", "{\"a\": 1}) tail"},
        {data + ")", ""},
        {data, ""},
        {data + "{\"a\": 1}", ""},
    };
    for (const auto& [text, expected] : parenthesised)
        EXPECT_EQ(W::getViewDataArgument(text), expected) << text;

    // 1 << 20 is 1048576 characters, and the address must come back unshortened.
    const std::string big(1 << 20, 'x');
    EXPECT_EQ(W::getLaunchUrlArgument("Veltra.Platform.Channel.v2.launchURL(\"" + big + "\")"), big);
    std::string name;
    std::map<std::string, std::string> params;
    // Over a million opening brackets have to be refused with false.
    EXPECT_FALSE(W::getLogEventArguments("Veltra.Platform.Channel.logEvent(" + std::string(1 << 20, '[') + ")",
                                         name, params));

    // Such texts reach the view and change nothing.
    open();
    trace.clear();
    // The length 30 is given because a plain C string would end at the zero byte: the name has 29
    // characters, and the zero byte is the thirtieth.
    for (const std::string& text : {data + std::string(1 << 20, '{') + ")", sound + "\"" + big + "\")",
                                    "Veltra.Platform.Channel.openVideo(\"" + big + "?x?id=v&" + big + "\")",
                                    std::string("Veltra.Platform.Channel.ready\0(", 30), big}) {
        call(text);
    }
    // Of the five texts the long sound name alone is a usable call, and it is passed on whole.
    EXPECT_EQ(trace, Trace{"sound play  " + big});
    EXPECT_EQ(view->getState(), ChannelView::CHANNEL_VIEW);
}

TEST_F(ChannelViewTest, AClipPlaysInThePlatformPlayerWithItsCuePointsAndItsEnd) {
    const std::string file = bundle + "clip.mp4";
    pf::test::writeColourBarClip(file, 64, 48, 0.6, 10, false);
    std::ostringstream bytes;
    bytes << std::ifstream(file, std::ios::binary).rdbuf();
    // Declared before the server, whose handler refers to it, so the bytes live longer than the
    // server does.
    const std::string clip = bytes.str();
    net::test::TestServer cdn;
    cdn.server().Get("/v.mp4", [&clip](const httplib::Request&, httplib::Response& res) {
        res.set_content(clip, "video/mp4");
    });
    cdn.start();

    make();
    // Set before a video is opened, so the view finds it when it asks for a player. open() then
    // keeps this view instead of making another.
    view->realPlayer = true;
    open();
    trace.clear();
    // A length of 400 ms puts the quartiles at 0.1, 0.2 and 0.3 s.
    call(std::string(R"(Veltra.Platform.Channel.v2.openVideo({"id": "v1", "title": "One", "length": 400, )")
             .append(R"("contentUrl": ")")
             .append(cdn.url("/v.mp4"))
             .append(R"("}))"));
    // This is the first video for a new model, so it has no ad and goes straight to the video
    // state.
    ASSERT_EQ(view->getState(), ChannelView::VIDEO_VIEW);
    ASSERT_NE(view->getVideoPlayer(), nullptr);
    // No callback is called by hand here: the player's own end has to bring the view back to the
    // channel.
    EXPECT_TRUE(test::playUntil(*view->getVideoPlayer(), [&] { return view->getState() == ChannelView::CHANNEL_VIEW; }));
    EXPECT_TRUE(has(trace, "playRequested v1"));
    EXPECT_EQ(count(trace, "started v1"), 1u);
    // One report per check: the three quartiles of a short clip may come as fewer reports.
    EXPECT_TRUE(hasPrefix(trace, "quartile v1 Q"));
    EXPECT_TRUE(hasPrefix(trace, "finished v1 ok first"));
    EXPECT_TRUE(model.isVideoWatched("g1", "v1"));
    EXPECT_TRUE(pageGot(R"(onVideoWatched("v1", 1))"));
    cdn.stop();
}

TEST(ChannelAdDecisionTest, FirstUseSkipsOnceNoAdsNeverCountsAndTheRatioCountsDown) {
    AdDecision decision;
    // After the decision come the countdown, whether a video was watched before, and noAds. First
    // use skips even at countdown 0.
    EXPECT_TRUE(decideAdSkip(decision, 0, false, false));
    EXPECT_EQ(decision.getReason(), "FirstTimeUse");
    // The next one has its ad, whatever the countdown.
    EXPECT_FALSE(decideAdSkip(decision, 5, true, false));
    // A shown ad does not write a reason, so the text still names the last skip.
    EXPECT_EQ(decision.getReason(), "FirstTimeUse");
    EXPECT_TRUE(decideAdSkip(decision, 0, true, true));
    EXPECT_EQ(decision.getReason(), "VideoNoAds");

    // Ratio 3 over the model's countdown, for a user who watched before.
    ChannelModel model("");
    model.setVideoAdsRatio(3);
    AdDecision watched;
    std::string pattern;
    for (int i = 0; i < 6; ++i) {
        // With ratio 3 two videos are skipped and the third has its ad; six rounds show this cycle
        // twice.
        const bool skip = decideAdSkip(watched, model.getVideosBeforeAd(), true, false);
        pattern += skip ? "s" : "A";
        // The view counts skipped videos at once and shown ads when they are over.
        model.countVideoForAds();
    }
    EXPECT_EQ(pattern, "ssAssA");
    EXPECT_EQ(watched.getReason(), "AdsRatio");

    // A user who leaves every video before its end still has watched none: one first-use skip, its
    // owed ad, then the ratio.
    ChannelModel unfinished("");
    unfinished.setVideoAdsRatio(3);
    AdDecision leaving;
    pattern.clear();
    for (int i = 0; i < 7; ++i) {
        // This user's watched flag stays false throughout, yet the first-use skip must come just
        // once, because the decision object remembers it.
        const bool skip = decideAdSkip(leaving, unfinished.getVideosBeforeAd(), false, false);
        pattern += skip ? (leaving.getReason() == "FirstTimeUse" ? "f" : "s") : "A";
        // As the view counts: every shown ad, and skips for the ratio only.
        if (!skip || leaving.getReason() == "AdsRatio") unfinished.countVideoForAds();
    }
    // The skip for first use is not counted but the owed ad is, so one ratio skip is left before
    // the next ad. After that the full cycle of two skips and an ad returns.
    EXPECT_EQ(pattern, "fAsAssA");
}

} // namespace
} // namespace glimmotv
