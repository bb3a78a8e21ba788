/*
 * Plays ads through a VideoView against local web servers and a generated clip, and checks the
 * lines its listener collects. A test loads a reply, pumps events until state 3 or state 4 is
 * noted and, if playback matters, shows the view and steps frames of virtual time. The lines pile
 * up until take() empties them, so an old outcome has to be taken before the next one can be
 * awaited. Host serves wrapper documents and the clip, and its record of requests tells a cached
 * video from a streamed one.
 */
#include "AdsTestSupport.h"
#include "ScreenDriver.h"

#include "kestra/net/TestServer.h"
#include "kestra/pf/media/MovieClips.h"
#include "veltra/ads/AdRequester.h"
#include "veltra/ads/VideoView.h"
#include "veltra/ads/linux/BRWVideoPlayerController.h"
#include "veltra/core/ContentCache.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/ScreenStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

namespace nbx::test {
namespace {

using ads::VideoView;
using Params = ads::View::Params;
using Lines = std::vector<std::string>;

// A web server of fixed answers by path that notes each request's path and User-Agent line.
class Host {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };
    Host() {
        m_server.handleAll([this](const httplib::Request& request, httplib::Response& response) {
            // A path without a set answer gets this 404. The missing wrapper and the failed
            // download below rely on it.
            Answer answer{404, "no such path"};
            {
                // The library calls this handler on its own threads while the test thread sets
                // answers and reads the lists. The answer is copied out under the lock, so the
                // response can be written after the lock is released.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request.path);
                m_agents.push_back(request.get_header_value("User-Agent"));
                // The path comes without its query, so "/ad.mp4?streaming" finds the answer set
                // for "/ad.mp4".
                if (auto it = m_answers.find(request.path); it != m_answers.end()) answer = it->second;
            }
            response.status = answer.status;
            response.set_content(answer.body, "application/octet-stream");
        });
        m_server.start();
    }
    void answer(const std::string& path, Answer answer) {
        std::lock_guard lock(m_mutex);
        m_answers[path] = std::move(answer);
    }
    std::string url(const std::string& path) const { return m_server.url(path); }
    Lines requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    Lines agents() {
        std::lock_guard lock(m_mutex);
        return m_agents;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    Lines m_requests, m_agents;
    // Declared last, so it is destroyed first, while the mutex and the lists its handler uses
    // still exist.
    net::test::TestServer m_server;
};

std::string wrapper(const std::string& next, const std::string& impression) {
    // The next address stands in CDATA, so an "&" in it would need no escaping. The impression
    // address is plain text and must not contain markup characters.
    return std::string("<VAST version=\"3.0\"><Ad><Wrapper><Impression>")
        .append(impression)
        .append("</Impression><VASTAdTagURI><![CDATA[")
        .append(next)
        .append("]]></VASTAdTagURI></Wrapper></Ad></VAST>");
}

// An inline document; media is a list of (type, delivery, address), delivery "" for none.
std::string inlineAd(const std::vector<std::array<std::string, 3>>& media, const std::string& impression = "http://t/inline") {
    std::string files;
    for (const auto& [type, delivery, url] : media) {
        files.append("<MediaFile type=\"").append(type).append("\"");
        // An empty delivery leaves the attribute out altogether, so the tests can tell a document
        // that names no delivery from one that says progressive or streaming.
        if (!delivery.empty()) files.append(" delivery=\"").append(delivery).append("\"");
        files.append(">").append(url).append("</MediaFile>");
    }
    // Each event has an address of its own, so the "track" lines in the reports show both which
    // event fired and in what order.
    return std::string("<VAST version=\"3.0\"><Ad><InLine><Impression>")
        .append(impression)
        .append("</Impression><Error>http://t/error</Error><Creatives><Creative><Linear><TrackingEvents>"
                "<Tracking event=\"start\">http://t/start</Tracking>"
                "<Tracking event=\"firstQuartile\">http://t/q1</Tracking>"
                "<Tracking event=\"midpoint\">http://t/q2</Tracking>"
                "<Tracking event=\"thirdQuartile\">http://t/q3</Tracking>"
                "<Tracking event=\"complete\">http://t/complete</Tracking>"
                "<Tracking event=\"skip\">http://t/skip</Tracking>"
                "</TrackingEvents><VideoClicks><ClickThrough>http://example.com/landing</ClickThrough>"
                "<ClickTracking>http://t/click</ClickTracking></VideoClicks><MediaFiles>")
        .append(files)
        .append("</MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>");
}

class VideoViewTest : public AdsFixture {
protected:
    static constexpr float TICK = 1.0f / 30;

    void SetUp() override {
        AdsFixture::SetUp();
        driver = std::make_unique<ScreenDriver>(screenInfo());
        ui::ScreenStack::main().reset();
        // The ad requests' User-Agent line is learnt from the web view by the first requester.
        config = std::make_unique<ads::Config>(identity);
        requester = std::make_unique<ads::AdRequester>("Video", config.get());
        // The cache comes before the view, which is built on it. TearDown() goes the other way and
        // drops the view first.
        cache = new ContentCache("veltraAdsCache", 10485760);
        view = new VideoView(&reports, cache.get());
        const std::string clipPath = dir + "clip.mp4";
        // The clip lasts three seconds, which the tests count on when they wait for a position or
        // for the end. Its bytes are read back so that the media host can serve them from memory.
        pf::test::writeColourBarClip(clipPath, 64, 48, 3, 10, false, true);
        clip = readFile(clipPath);
        media.answer("/ad.mp4", {200, clip});
    }
    void TearDown() override {
        view = nullptr;
        ui::ScreenStack::main().reset();
        frame(0);
        cache = nullptr;
        requester.reset();
        config.reset();
        driver.reset();
        // The limit is static and shared by all views, so it is set to ten here for whichever test
        // runs next.
        VideoView::setMaxWrapperFetches(10);
        AdsFixture::TearDown();
    }
    static ui::ScreenInfo screenInfo() {
        ui::ScreenInfo info;
        info.portraitBounds = {320, 480};
        info.scale = 2;
        return info;
    }
    static Params vastAd(const std::string& document) {
        return {{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "vast"}, {"content", document}};
    }
    Params videoAd(Params extra = {}) {
        Params params{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "video"},
                      {"content", media.url("/ad.mp4")}, {"link", "http://example.com/landing"}};
        // An extra value replaces the default of the same key, so a test can swap the content
        // address or blank the link, as well as add keys of its own.
        for (auto& [key, value] : extra)
            params[key] = value;
        return params;
    }
    ads::BRWVideoPlayerController& controller() { return view->player()->getController(); }
    // Looks at the collected lines without taking them. A state 3 or state 4 left from an earlier
    // load would end the wait at once, so take the reports before loading again.
    bool settled() {
        const Lines& lines = reports.lines;
        return std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                   return l == "state 3" || l == "state 4";
               }) != lines.end();
    }
    // True means that the load came to an end, whether ready or failed. The caller must still
    // check which state was reported.
    bool loadAndSettle(const Params& params) {
        view->load(params);
        return pumpUntil([this] { return settled(); });
    }
    // Frames of virtual time, waiting (in real time) for the decoder while the movie loads or starves.
    bool playUntil(const std::function<bool()>& done, double limit = 30) {
        // The limit is in virtual seconds: 30 seconds are about 900 frames of TICK, however long
        // they take in real time.
        const double end = ui::frameTime() + limit;
        while (!done()) {
            if (ui::frameTime() > end) return false;
            // At most 50 waits before each frame, so a decoder that never catches up still lets
            // virtual time reach the limit and the loop end. The player is looked up each time
            // because a frame may have taken it away.
            for (int i = 0; i < 50 && view->player() && controller().waitForDecoder(100); ++i) {
            }
            frame(TICK);
        }
        return true;
    }
    // Compares the whole line, so a line with a value in it must be given with that value.
    bool reported(const std::string& line) const {
        return std::find(reports.lines.begin(), reports.lines.end(), line) != reports.lines.end();
    }
    Lines tracked() const {
        Lines urls;
        for (const auto& l : reports.lines)
            if (l.rfind("track ", 0) == 0) urls.push_back(l.substr(6));
        return urls;
    }

    std::unique_ptr<ScreenDriver> driver;
    std::unique_ptr<ads::Config> config;
    std::unique_ptr<ads::AdRequester> requester;
    lang::Ptr<ContentCache> cache;
    ViewReports reports;
    // The wrapper hosts are apart from the media host, so fetching wrappers does not disturb the
    // counts of clip requests. With three of them, each step of a chain goes to a different
    // server.
    Host media, hosts[3];
    std::string clip;
    lang::Ptr<VideoView> view;
};

TEST_F(VideoViewTest, WrapperChainsAreFollowedToTheInlineDocumentOrStopWithTheirCause) {
    const std::string mp4 = inlineAd({{"video/mp4", "progressive", media.url("/ad.mp4")}});
    // Wrapper n lives on host n % 3 at "/w<n>".
    auto at = [this](int n) { return hosts[n % 3].url("/w" + std::to_string(n)); };
    // Sets documents 1 to length, each a wrapper naming the next except the last. chain(6, mp4)
    // gives wrappers w1 to w5 and the inline document at w6, with w1 on host 1, w2 on host 2 and
    // w3 on host 0.
    auto chain = [&](int length, const std::string& last) {
        for (int n = 1; n <= length; ++n)
            hosts[n % 3].answer("/w" + std::to_string(n),
                                {200, n == length ? last : wrapper(at(n + 1), "http://t/w" + std::to_string(n))});
    };
    // The answers stay on the hosts from one case to the next, so the order counts. The missing
    // wrapper asks for w7, which is unset only because the chain of twelve comes later. Cases that
    // need another w1 overwrite it.
    struct Case {
        const char* what;
        std::function<void()> serve;
        std::string served;
        const char* error;  // null: READY
    } cases[] = {
        {"five distinct wrappers", [&] { chain(6, mp4); }, wrapper(at(1), "http://t/served"), nullptr},
        {"a wrapper naming itself", [&] { hosts[1].answer("/w1", {200, wrapper(at(1), "http://t/w1")}); },
         wrapper(at(1), "http://t/served"), "Duplicate URIs found - possible loop detected"},
        {"a loop of two", [&] { chain(2, wrapper(at(1), "http://t/w2")); }, wrapper(at(1), "http://t/served"),
         "Duplicate URIs found - possible loop detected"},
        {"a missing wrapper", [] {}, wrapper(at(7), "http://t/served"), "404 Not Found"},
        {"only a 3gpp file", [] {}, inlineAd({{"video/3gpp", "progressive", media.url("/ad.3gp")}}),
         "No MediaFile provided"},
        {"eleven wrappers", [&] { chain(12, mp4); }, wrapper(at(1), "http://t/served"), "Too many wrappers"},
        {"a wrapper address that is not http", [] {}, wrapper("ftp://127.0.0.1/w", "http://t/served"),
         "The wrapper's address is not an http(s) address"},
        // The reader keeps no empty address, so the document is no wrapper.
        {"an empty wrapper address", [] {}, wrapper("", "http://t/served"), "No MediaFile provided"},
        {"a garbage answer", [&] { hosts[1].answer("/w1", {200, "\x01\x02<<<not xml"}); },
         wrapper(at(1), "http://t/served"), "No MediaFile provided"},
        {"an empty answer", [&] { hosts[1].answer("/w1", {200, ""}); }, wrapper(at(1), "http://t/served"),
         "No MediaFile provided"},
        // Cut off at the cap, whatever the transport then says.
        {"an answer over the cap", [&] { hosts[1].answer("/w1", {200, std::string(5 << 20, ' ')}); },
         wrapper(at(1), "http://t/served"), ""},
        {"a truncated answer", [&] { hosts[1].answer("/w1", {200, mp4.substr(0, mp4.find("<MediaFiles>"))}); },
         wrapper(at(1), "http://t/served"), "No MediaFile provided"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.take();
        // A new view for each case, so tracking links and load state from the case before cannot
        // reach this one.
        view = new VideoView(&reports, cache.get());
        c.serve();
        LogRecorder log;
        ASSERT_TRUE(loadAndSettle(vastAd(c.served)));
        if (!c.error) {
            EXPECT_EQ(reports.take(), Lines{"state 3"});
            Lines impressions;
            const auto range = view->trackingLinks().equal_range("Impression");
            for (auto it = range.first; it != range.second; ++it)
                impressions.push_back(it->second);
            // The impressions must follow the chain from the outside in: first the served
            // document, then the five wrappers, then the inline document, seven in all.
            EXPECT_EQ(impressions, (Lines{"http://t/served", "http://t/w1", "http://t/w2", "http://t/w3", "http://t/w4",
                                          "http://t/w5", "http://t/inline"}));
            // The six fetches are spread two to a host, so the User-Agent line is checked on each
            // of the three servers.
            for (auto& host : hosts)
                for (const std::string& agent : host.agents())
                    EXPECT_EQ(agent, USER_AGENT);
            continue;
        }
        // The case over the cap has an empty cause, which adds nothing to the text looked for,
        // because the transport's wording may differ there.
        EXPECT_TRUE(logged(log, std::string("Failed to get video URI: ").append(c.error), lang::log::ERROR));
        EXPECT_EQ(reports.take(), Lines{"state 4"});
        // The served document already carried an impression address, yet a chain that fails must
        // leave no links behind, not even those of the wrappers read before the failure.
        EXPECT_TRUE(view->trackingLinks().empty());
    }
}

TEST_F(VideoViewTest, TheFirstAcceptedMediaFileIsChosenAndItsDeliveryDecidesCaching) {
    for (const char* delivery : {"progressive", "streaming", ""}) {
        SCOPED_TRACE(delivery);
        reports.take();
        view = new VideoView(&reports, cache.get());
        // The query makes the address new to the cache on each pass, so a clip stored by the pass
        // before cannot hide a missing download. The host ignores the query and serves the same
        // clip.
        const std::string url = media.url(std::string("/ad.mp4?") + delivery);
        // Requests add up over the passes, so the checks below compare with the count taken here.
        const size_t before = media.requests().size();
        ASSERT_TRUE(loadAndSettle(vastAd(inlineAd({{"video/3gpp", delivery, media.url("/ad.3gp")},
                                                   {"video/mp4", delivery, url},
                                                   {"video/quicktime", delivery, media.url("/ad.mov")}}))));
        EXPECT_EQ(reports.take(), Lines{"state 3"});
        // Streamed: nothing fetched until the player needs it.
        const bool cached = std::string(delivery) != "streaming";
        EXPECT_EQ(media.requests().size(), before + (cached ? 1 : 0));
        ASSERT_TRUE(view->show());
        ASSERT_TRUE(playUntil([this] { return controller().isPlaying(); }));
        // A cached clip was fetched once during the load, and playing it must add no request. A
        // streamed one is fetched only now, in however many requests the player makes, so just the
        // growth is checked.
        if (cached)
            EXPECT_EQ(media.requests().size(), before + 1);
        else
            EXPECT_GT(media.requests().size(), before);
        EXPECT_EQ(view->trackingLinks().count("ClickTracking"), 1u);
    }
}

TEST_F(VideoViewTest, VideoRepliesCacheUnlessToldAndKeepTheirTrackingLinks) {
    LogRecorder log;
    ASSERT_TRUE(loadAndSettle(videoAd({{"trackingLinks", R"({"start":["http://t/s1","http://t/s2"]})"}})));
    EXPECT_EQ(media.requests(), Lines{"/ad.mp4"});
    EXPECT_EQ(reports.take(), Lines{"state 3"});
    view->reset();

    // A fault keeps what was read before it, and what earlier loads added.
    ASSERT_TRUE(loadAndSettle(videoAd({{"cacheable", "false"},
                                       {"trackingLinks", R"({"complete":["http://t/c"],"start":["http://t/s3", 5]})"}})));
    EXPECT_TRUE(logged(log, "Error parsing tracking links: ", lang::log::ERROR));
    EXPECT_EQ(reports.take(), Lines{"state 3"});
    // Still the one request of the first load: with caching off, the second load became ready
    // without fetching the clip.
    EXPECT_EQ(media.requests().size(), 1u);
    const auto& links = view->trackingLinks();
    EXPECT_EQ(links.count("complete"), 1u);
    // Only s3 is left under "start". The links s1 and s2 of the first load are gone after reset()
    // and this load, and the number 5 in the list adds no entry.
    ASSERT_EQ(links.count("start"), 1u);
    EXPECT_EQ(links.find("start")->second, "http://t/s3");

    // Bad values of every kind read as nothing; the view stays usable.
    for (const char* bad : {"2x", "-1", "99999999999", "[]"}) {
        // Each bad value goes into all four keys at once: text after a number, a negative number,
        // one beyond 32 bits, and valid JSON of the wrong shape. The loads follow one another on
        // the same view without a reset.
        ASSERT_TRUE(loadAndSettle(videoAd({{"cacheable", "false"}, {"adDisplayTimes", bad}, {"trackingLinks", bad},
                                           {"uiProperties", bad}, {"videoCompletePercentage", bad}})))
            << bad;
        EXPECT_EQ(reports.take(), Lines{"state 3"}) << bad;
    }

    ASSERT_TRUE(view->show());
    EXPECT_EQ(reports.take(), Lines{"state 1"});
    ASSERT_TRUE(playUntil([this] { return controller().isPlaying(); }));
    // The player streams the remote address.
    EXPECT_GE(media.requests().size(), 2u);
}

TEST_F(VideoViewTest, ReadyNeedsTheVideoAndTheEndCardInEitherOrder) {
    // Looked up anew at each use, because a reset and a new load may bring another end card.
    auto endCard = [this] { return controller().endCard(); };
    const Params withCard = videoAd({{"landingPage", "http://127.0.0.1/end.html"},
                                     {"trackingLinks", R"({"Error":["http://t/e1","http://t/e2"]})"}});
    // The end card first.
    view->load(withCard);
    ASSERT_NE(endCard(), nullptr);
    // The test plays the part of the web view and calls the card's load callbacks itself. No
    // events have been pumped yet, so the video is still outstanding and nothing may be reported.
    endCard()->didFinishLoad();
    EXPECT_TRUE(reports.take().empty());
    ASSERT_TRUE(pumpUntil([this] { return settled(); }));
    EXPECT_EQ(reports.take(), Lines{"state 3"});

    // The video first.
    view->reset();
    int finished = 0;
    // settled() cannot serve here, since the view stays silent until the card has loaded too. The
    // cache's own event tells when the video has arrived.
    const auto link = lang::event::EventProcessor::getDefault()->doListen(
        cache->downloadFinished, [&finished](const std::string&, bool) { ++finished; }, true);
    view->load(withCard);
    ASSERT_TRUE(pumpUntil([&] { return finished > 0; }));
    EXPECT_TRUE(reports.take().empty());
    endCard()->didFinishLoad();
    EXPECT_EQ(reports.take(), Lines{"state 3"});

    // A failed end card fails the ad.
    view->reset();
    view->load(withCard);
    endCard()->didFailLoad(false);
    // The card's failure decides the outcome at once, without waiting for the video. The reply's
    // "Error" addresses are not called in this case, unlike after the failed download below.
    EXPECT_EQ(reports.take(), Lines{"state 4"});

    // A failed download: FAILED, then the "Error" addresses.
    view->reset();
    lang::Ptr<VideoView> other = new VideoView(&reports, cache.get());
    view = other;
    ASSERT_TRUE(loadAndSettle(videoAd({{"content", media.url("/gone.mp4")},
                                       {"trackingLinks", R"({"Error":["http://t/e1","http://t/e2"]})"}})));
    EXPECT_EQ(reports.take(), (Lines{"state 4", "track http://t/e1", "track http://t/e2"}));
}

TEST_F(VideoViewTest, ShowsAreCountedLimitedAndRecoverFromAVanishedFile) {
    ASSERT_TRUE(loadAndSettle(videoAd({{"adDisplayTimes", "2"}})));
    reports.take();
    // One load serves both shows. Each pass also checks that hide() is refused while nothing is
    // showing and that show() is refused while the ad is already up.
    for (int show = 1; show <= 2; ++show) {
        SCOPED_TRACE(show);
        EXPECT_FALSE(view->hide());
        ASSERT_TRUE(view->show());
        EXPECT_FALSE(view->show());
        ASSERT_TRUE(playUntil([this] { return reported("state 0"); }));
        EXPECT_EQ(reports.take(), (Lines{"state 1", "ended 100 ", "state 0"}));
    }
    // The second end reset the view: a third show needs a new load.
    EXPECT_FALSE(view->show());

    // A file removed from the cache is fetched again with the load's extension.
    view = new VideoView(&reports, cache.get());
    ASSERT_TRUE(loadAndSettle(vastAd(inlineAd({{"video/mp4", "progressive", media.url("/ad.mp4")}}))));
    reports.take();
    const std::string path = cache->getPath(media.url("/ad.mp4"));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).extension(), ".mp4");
    std::filesystem::remove(path);
    // show() finds the file gone and returns false, but it starts the download itself. The caller
    // only has to wait for the next state 3 and show again, without another load().
    EXPECT_FALSE(view->show());
    EXPECT_TRUE(view->isLoading());
    ASSERT_TRUE(pumpUntil([this] { return settled(); }));
    EXPECT_EQ(reports.take(), Lines{"state 3"});
    // The same address leads to the same file path after the second download.
    EXPECT_EQ(cache->getPath(media.url("/ad.mp4")), path);
    ASSERT_TRUE(view->show());
    reports.take();

    // A source the player refuses fails the ad.
    view = new VideoView(&reports, cache.get());
    // With caching off the address is not fetched during the load, so the refusal appears only
    // when show() hands it to the player. The ad then fails without ever reporting state 1.
    ASSERT_TRUE(loadAndSettle(videoAd({{"content", "ftp://127.0.0.1/ad.mp4"}, {"cacheable", "false"},
                                       {"trackingLinks", R"({"Error":["http://t/e"]})"}})));
    reports.take();
    EXPECT_FALSE(view->show());
    EXPECT_EQ(reports.take(), (Lines{"state 4", "track http://t/e"}));
    EXPECT_FALSE(view->isShowing());
}

TEST_F(VideoViewTest, PlayerEventsBecomeReportsAndTrackingCalls) {
    ASSERT_TRUE(loadAndSettle(vastAd(inlineAd({{"video/mp4", "progressive", media.url("/ad.mp4")}}))));
    reports.take();
    ASSERT_TRUE(view->show());
    ASSERT_TRUE(playUntil([this] { return reported("state 0"); }));
    // The impression is tracked when the ad is shown, not when it is loaded. A video played to its
    // end calls neither the skip nor the error address of the document.
    EXPECT_EQ(reports.take(),
              (Lines{"state 1", "track http://t/inline", "track http://t/start", "track http://t/q1", "track http://t/q2",
                     "track http://t/q3", "track http://t/complete", "ended 100 ", "state 0"}));
}

TEST_F(VideoViewTest, TheLinkOpensThroughTheServiceWhichMayHideTheAdMeanwhile) {
    struct HidingReports : ViewReports {
        void onUrlOpenRequest(ads::View* v, const std::string& url, bool embeddable) override {
            // The request is noted before the ad is hidden, so the "open" line comes ahead of
            // "state 0" in the expected order.
            ViewReports::onUrlOpenRequest(v, url, embeddable);
            hidden = v->hide();
        }
        bool hidden = false;
    } hiding;
    view = new VideoView(&hiding, cache.get());
    view->load(vastAd(inlineAd({{"video/mp4", "progressive", media.url("/ad.mp4")}})));
    ASSERT_TRUE(pumpUntil([&] { return !hiding.lines.empty(); }));
    ASSERT_EQ(hiding.take(), Lines{"state 3"});
    ASSERT_TRUE(view->show());
    // Past the appearing transition, during which a dismissal waits and then ends the video.
    ASSERT_TRUE(playUntil([this] { return controller().currentTime() > 0.5; }));
    // Asked for directly in mid-play, hide() refuses. The same call made from within the link's
    // callback succeeds, as the tap below shows.
    EXPECT_FALSE(view->hide());
    const ads::AdsVideoOverlay& overlay = *controller().overlay();
    ASSERT_FALSE(overlay.linkButton().isHidden());
    // Read before the tap, because the tap ends playback. The share is rounded to the nearest
    // whole number: 16.67 percent gives floor(17.17), which is 17.
    const int percent = int(std::floor(controller().percentCompleted() + 0.5));
    driver->tap(overlay.linkButton());
    EXPECT_TRUE(hiding.hidden);
    // The tap comes shortly after 0.5 seconds, before the first quarter of the clip at 0.75, so no
    // q1 line is expected. An ad hidden this way reports no "ended" line either.
    EXPECT_EQ(hiding.take(), (Lines{"state 1", "track http://t/inline", "track http://t/start", "track http://t/click",
                                    std::string("video click ").append(std::to_string(percent)).append(" "),
                                    "open http://example.com/landing", "state 0"}));
    // The view is reported gone before the player has finished its dismissal. Frames run on until
    // the controller is idle, and that must add no second report.
    ASSERT_TRUE(playUntil([this] { return controller().loadState() == ads::BRWVideoPlayerController::IDLE; }));
    EXPECT_EQ(hiding.take(), Lines{});
}

TEST_F(VideoViewTest, EndCardClicksAndEventsAreForwarded) {
    view->load(videoAd({{"landingPage", "http://127.0.0.1/end.html"}, {"richMediaStandard", "veltra"},
                        {"linkEmbeddable", "true"}}));
    // The card has to finish loading as well, or the view would not become ready and the wait
    // below would run out.
    controller().endCard()->didFinishLoad();
    ASSERT_TRUE(pumpUntil([this] { return settled(); }));
    reports.take();
    ASSERT_TRUE(view->show());
    ASSERT_TRUE(playUntil([this] { return controller().isEndCardVisible(); }));
    ads::BRWWebViewController& card = *controller().endCard();
    card.handleCommand("track?type=impression&id=7");
    card.handleCommand("track?type=click&id=8");
    card.handleCommand("track?type=custom&id=9");
    card.shouldStartLoad("http://example.com/from%20card", true);
    // The custom event yields no line. The link is passed on with "%20" decoded to a blank, and
    // marked embeddable as the reply's linkEmbeddable asks.
    EXPECT_EQ(reports.take(), (Lines{"state 1", "impression 7", "click 8", "open http://example.com/from card embeddable"}));
}

TEST_F(VideoViewTest, RewardedAdsGiveTheOverlayTheirValuesWithOrWithoutUiProperties) {
    // Each case has an empty link, so the overlay must have its link disabled even where
    // uiProperties says otherwise. The threshold is 96 unless the reply gives
    // videoCompletePercentage, and unreadable uiProperties are logged without losing the other
    // values.
    const struct {
        Params extra;
        bool logs;
        float threshold;
    } cases[] = {
        {{{"rewardable", "true"}, {"link", ""}}, false, 96},
        {{{"rewardable", "true"}, {"link", ""}, {"uiProperties", "{bad"}}, true, 96},
        {{{"rewardable", "true"}, {"link", ""}, {"uiProperties", R"({"linkDisabled": false, "showAdsLabel": 1})"},
          {"videoCompletePercentage", "50"}},
         false, 50},
    };
    for (const auto& c : cases) {
        LogRecorder log;
        view = new VideoView(&reports, cache.get());
        Params params = videoAd(c.extra);
        // The overlay is checked right after load(), so no download of the clip is needed.
        params["cacheable"] = "false";
        view->load(params);
        EXPECT_EQ(logged(log, "Error parsing uiProperties: ", lang::log::ERROR), c.logs);
        const ads::AdsVideoOverlay& overlay = *controller().overlay();
        EXPECT_TRUE(overlay.isLinkDisabled());
        EXPECT_TRUE(overlay.skipIsClose());
        EXPECT_EQ(controller().videoCompletionThreshold(), c.threshold);
    }
    // The merged text keeps the reply's own entries and adds the view's values beside them, with
    // the keys in alphabetical order.
    EXPECT_EQ(VideoView::mergeUiProperties(R"({"showAdsLabel":true})", false, true, 60),
              R"({"linkDisabled":false,"rewardable":true,"showAdsLabel":true,"videoCompletePercentage":60})");
}

TEST_F(VideoViewTest, DestroyingTheViewDuringAWrapperFetchWaitsForTheJob) {
    server.script({{200, inlineAd({{"video/mp4", "progressive", media.url("/ad.mp4")}}), true}});
    view->load(vastAd(wrapper(server.base() + "/slow", "http://t/served")));
    // Waits until the request has reached the server, so the fetch is really under way when the
    // view is dropped.
    ASSERT_TRUE(eventually([this] { return !server.seen().empty(); }));
    // The answer is released first because dropping the view waits for the job. This thread could
    // not release it while waiting.
    server.release();
    view = nullptr;
    // Gives a result already queued for this thread the chance to be delivered. None may reach the
    // listener once the view is gone.
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(reports.take().empty());
}

} // namespace
} // namespace nbx::test
