/*
 * Replaces the parts around a channel view with recorders, so that a test can compare what
 * happened, and in which order, with a list of strings. TestView keeps the real view logic and
 * overrides the two factory methods that make its player and ads manager. The recorders hold the
 * trace by reference, so it has to outlive them. Web pages and opened links go through
 * process-wide hooks that are set for the lifetime of one object, and what the view told a page is
 * read back from the scripts that page ran.
 */
#pragma once

// A channel view over recording parts: test pages for the web view, a player and an ads manager that
// write down what they are asked, a listener in the core's place and a front address the test hands
// out. Everything they report lands in one trace, in order.
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "WebViewTestPage.h"
#include "glimmo/channel/ChannelAdsManager.h"
#include "glimmo/channel/ChannelAnalyticsLogger.h"
#include "glimmo/channel/ChannelAudioEngine.h"
#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelRequests.h"
#include "glimmo/channel/ChannelView.h"
#include "glimmo/channel/ChannelViewListener.h"
#include "lang/Analytics.h"
#include "veltra/core/Configuration.h"
#include "veltra/core/Utils.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace glimmotv::test {

using Trace = std::vector<std::string>;

inline std::string joinParams(const std::map<std::string, std::string>& params) {
    std::string out;
    // A map iterates in key order, so the text does not depend on the order of insertion: group=g1
    // and channel=c1 give "channel=c1,group=g1". An empty map gives an empty string.
    for (const auto& [k, v] : params)
        out.append(out.empty() ? "" : ",").append(k).append("=").append(v);
    return out;
}

// None of the overrides calls the base class, so no media is opened and the listener hears nothing
// by itself. A test that needs a start, an end or a cue point calls the view's listener methods in
// the player's place.
class RecordingPlayer : public ChannelVideoPlayer {
public:
    RecordingPlayer(const std::string& folder, ChannelVideoPlayerListener* listener, Trace& trace)
        : ChannelVideoPlayer(folder, listener), folder(folder), trace(trace) {}
    void setVideo(const std::string& path, float start) override {
        // The start time gets six decimals: 42.5 is written as 42.500000.
        trace.push_back(std::string("player setVideo ").append(path).append(" ").append(std::to_string(start)));
    }
    void addLayer(const std::string& image, int position, float seconds) override {
        trace.push_back(std::string("player addLayer ")
                            .append(image)
                            .append(" ")
                            .append(std::to_string(position))
                            .append(" ")
                            .append(std::to_string(seconds)));
    }
    void play() override { trace.push_back("player play"); }
    void show() override { trace.push_back("player show"); }
    void close() override { trace.push_back("player close"); }
    void setCuePoints(const std::vector<glimmotv::CuePoint>& cuePoints) override {
        // An empty list still writes the bare "player setCuePoints", so that call can be told from
        // no call. A cue point is written as name/type/time, such as p/promotion/5.000000.
        std::string line = "player setCuePoints";
        for (const glimmotv::CuePoint& c : cuePoints)
            line.append(" ").append(c.name).append("/").append(c.type).append("/").append(std::to_string(c.time));
        trace.push_back(line);
    }
    void clearCuePoints() override { trace.push_back("player clearCuePoints"); }

    // Kept so that a test can check which image folder the view passed in.
    std::string folder;
    Trace& trace;
};

// Holds shows by reference: a test may flip its flag after the view has made the manager, and the
// next show() answers accordingly. The answer is also part of the trace line, as yes or no.
class RecordingAds : public ChannelAdsManager {
public:
    RecordingAds(ChannelAdsManagerListener* listener, Trace& trace, bool& shows)
        : ChannelAdsManager(nullptr, listener), trace(trace), shows(shows) {}
    void addPlacement(const std::string& p) override { trace.push_back("ads add " + p); }
    bool show(const std::string& p) override {
        trace.push_back(std::string("ads show ").append(p).append(shows ? " yes" : " no"));
        return shows;
    }
    void setPlacementCustomParameters(const std::string& p, const std::map<std::string, std::string>& m) override {
        trace.push_back(std::string("ads custom ").append(p).append(" ").append(joinParams(m)));
    }
    void setTrackingParameters(const std::string& p, const std::map<std::string, std::string>& m) override {
        trace.push_back(std::string("ads tracking ").append(p).append(" ").append(joinParams(m)));
    }
    void refresh(const std::string& p) override { trace.push_back("ads refresh " + p); }

    Trace& trace;
    bool& shows;
};

// The front address as the test hands it out; refuse makes the request fail at once.
class FrontRequests : public ChannelRequests {
public:
    FrontRequests(ChannelConfig* config, std::shared_ptr<nbx::IdentitySessionBase> identity)
        : ChannelRequests(config, std::move(identity)) {}
    void requestChannelFrontUrl(const std::string& groupId, BodyCallback onSuccess, DoneCallback onFailure) override {
        groups.push_back(groupId);
        successes.push_back(std::move(onSuccess));
        failures.push_back(std::move(onFailure));
    }
    // The three lists grow together, so index i names the same request in each. Entries stay after
    // use, which lets a test answer an old request after a newer one was made.
    std::vector<std::string> groups;
    std::vector<BodyCallback> successes;
    std::vector<DoneCallback> failures;
};

class RecordingViewListener : public ChannelViewListener {
public:
    explicit RecordingViewListener(Trace& trace) : trace(trace) {}
    void onViewLoaded(bool success) override { trace.push_back(success ? "loaded true" : "loaded false"); }
    void onShowCredits() override { trace.push_back("credits"); }
    void onViewClosed() override { trace.push_back("closed"); }
    void onViewData(const util::JSON& data) override { trace.push_back("viewData " + data.toString()); }
    void onChannelChanged(const std::string& channel) override { trace.push_back("channel " + channel); }
    void onVideoPlayRequested(const VideoInfo& v) override { trace.push_back("playRequested " + v.id); }
    void onVideoStarted(const VideoInfo& v) override { trace.push_back("started " + v.id); }
    void onVideoFinished(const VideoInfo& v, bool error, bool first, float position, float duration) override {
        // A full line reads "finished v1 ok first 3.000000/3.000000"; "again" takes the place of
        // "first" when that flag is false.
        trace.push_back(std::string("finished ")
                            .append(v.id)
                            .append(error ? " error" : " ok")
                            .append(first ? " first " : " again ")
                            .append(std::to_string(position))
                            .append("/")
                            .append(std::to_string(duration)));
    }
    void onQuartileReached(const VideoInfo& v, const CuePoint& c) override {
        trace.push_back(std::string("quartile ").append(v.id).append(" ").append(c.name));
    }
    void onAllVideosWatched() override { trace.push_back("allVideos"); }
    void onAllEpisodesWatched() override { trace.push_back("allEpisodes"); }
    void onLogEvent(const std::string& name, const std::map<std::string, std::string>& params) override {
        // Without params the line ends in the space after the name, and expected strings have to
        // carry it.
        trace.push_back(std::string("event ").append(name).append(" ").append(joinParams(params)));
    }
    // Of the promos the trace holds just their number. With an empty group and marketing name the
    // line ends in two spaces.
    void onPromotion(const CuePoint& c, const std::map<std::string, PromoViewParams>& promos, const VideoInfo& v,
                     const std::string& groupId, const std::string& marketingName) override {
        trace.push_back(std::string("promotion ")
                            .append(c.name)
                            .append(" ")
                            .append(std::to_string(promos.size()))
                            .append(" ")
                            .append(v.id)
                            .append(" ")
                            .append(groupId)
                            .append(" ")
                            .append(marketingName));
    }
    Trace& trace;
};

// The overrides take effect once construction is over, since a virtual call from the base
// constructor would reach the base version. The trace and the flag are references to the test's
// own variables and must outlive the view.
class TestView : public ChannelView {
public:
    TestView(ChannelViewListener* listener, SoundCallback sounds, ChannelAudioEngine* audio, ChannelConfig* config,
             ChannelModel* model, ChannelRequests* requests, ChannelAnalyticsLogger* analytics,
             std::shared_ptr<nbx::IdentitySessionBase> identity, const std::string& clientId, Trace& trace,
             bool& adsShow)
        : ChannelView(listener, std::move(sounds), audio, config, model, requests, analytics, std::move(identity),
                      clientId, "", ""),
          trace(trace), adsShow(adsShow) {}

    // Pointers for looking at the part made last, null until the view asks for one. This class
    // does not delete them.
    RecordingPlayer* player = nullptr;
    RecordingAds* ads = nullptr;
    // Counts the managers made, so a test can see that a second load reuses the first.
    int adsManagers = 0;
    // The platform's player in place of the recording one.
    bool realPlayer = false;

protected:
    ChannelAdsManager* createAdsManager(std::shared_ptr<nbx::IdentitySessionBase>) override {
        ++adsManagers;
        return ads = new RecordingAds(this, trace, adsShow);
    }
    ChannelVideoPlayer* createVideoPlayer(const std::string& folder) override {
        // Read at the moment the view asks for a player, so the flag has to be set before that. On
        // this path the player pointer above is left as it was.
        if (realPlayer) return ChannelView::createVideoPlayer(folder);
        return player = new RecordingPlayer(folder, this, trace);
    }

private:
    Trace& trace;
    bool& adsShow;
};

class AnalyticsTrace : public lang::analytics::Listener {
public:
    // Registers its own address with the process-wide analytics listeners and takes it out again
    // in the destructor, so events are recorded exactly as long as the object lives.
    explicit AnalyticsTrace(Trace& trace) : trace(trace) { lang::analytics::addListener(this); }
    ~AnalyticsTrace() override { lang::analytics::removeListener(this); }
    void onEvent(const lang::analytics::EventRecord& e) override {
        trace.push_back(std::string("analytics ").append(e.name).append(" ").append(joinParams(e.params)));
    }
    Trace& trace;
};

// Web views get test pages, kept in the order they were made, and the launcher only records, while it
// lives.
class TestPagesAndOpener {
public:
    TestPagesAndOpener() {
        // The page goes to the caller of the factory; the list keeps the plain address, which is
        // valid as long as that page lives.
        pf::WebView::setPageFactory([this](float x, float y, float w, float h, bool) {
            auto page = std::make_unique<pf::test::TestPage>();
            page->frame = {x, y, w, h};
            pages.push_back(page.get());
            return page;
        });
        pf::Launcher::setOpener([this](const std::string& url) {
            // Answering true reports the address as opened, while nothing is launched.
            opened.push_back(url);
            return true;
        });
    }
    ~TestPagesAndOpener() {
        // Both hooks capture this object, so they have to be emptied before it goes.
        pf::Launcher::setOpener({});
        pf::WebView::setPageFactory({});
    }
    // A copy would not be the object the hooks point to, and its destructor would clear hooks
    // still in use.
    TestPagesAndOpener(const TestPagesAndOpener&) = delete;
    TestPagesAndOpener& operator=(const TestPagesAndOpener&) = delete;

    std::vector<pf::test::TestPage*> pages;
    std::vector<std::string> opened;
};

// The scripts the view sent to the page, without the page API's prefix.
inline std::vector<std::string> pageCalls(const pf::test::TestPage& page) {
    // These have to match the wrapper around a script character for character, or calls go missing
    // from the result. A script made of head, "show()" and tail yields "show()".
    static const std::string head = "function webViewAsyncExecute() {Veltra.Front.Channel.API.";
    static const std::string tail = "}; setTimeout(webViewAsyncExecute, 0);";
    std::vector<std::string> calls;
    // The size test keeps the length passed to substr from wrapping below zero. Scripts without
    // the head are skipped; the tail is cut off by its length and not compared.
    for (const std::string& s : page.ran)
        if (s.rfind(head, 0) == 0 && s.size() >= head.size() + tail.size())
            calls.push_back(s.substr(head.size(), s.size() - head.size() - tail.size()));
    return calls;
}

} // namespace glimmotv::test
