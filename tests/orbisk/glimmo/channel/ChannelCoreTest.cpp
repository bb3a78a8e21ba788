/*
 * Runs a ChannelCore against a local HTTP backend, with recording views and listeners, and checks
 * its behaviour by the lines these leave in one shared trace. The backend answers on its own
 * threads, while the core's reactions come out as frames are pumped. A test therefore starts an
 * action, waits with pumpUntil(), and then reads the trace, the backend's request log or the
 * model. make() gives a core that has finished its start-up, and openShown() goes on from there to
 * a page that has reported itself ready. The order of the lines matters wherever whole traces are
 * compared.
 */
#include "ChannelViewSupport.h"
#include "TestWallClock.h"

#include "glimmo/channel/ChannelCore.h"
#include "glimmo/channel/ChannelDeepLinkHandler.h"
#include "glimmo/channel/ChannelListener.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "glimmo/channel/ChannelPromoView.h"
#include "glimmo/channel/ChannelUtils.h"
#include "kestra/net/TestServer.h"
#include "pf/Launcher.h"
#include "pf/WebView.h"
#include "veltra/core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace glimmotv {
namespace {

using nbx::test::frame;
using test::Trace;

// Only the path of these addresses appears in the backend's request log, so the tests count lines
// that begin with /playback/1.0/.
const std::string LOGS = "https://logs.veltra.example/playback/1.0/";

// The channel's backend: the session configuration, content by group or by video, playback logs.
class Backend {
public:
    Backend() {
        // The handler runs on the server's threads while the test changes answers and reads the
        // log, so it takes the mutex before it touches any member.
        m_server.handleAll([this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(m_mutex);
            std::string line = request.path;
            if (!request.params.empty()) {
                std::string query;
                // The request's parameters come sorted by key, not in the order sent. A progress
                // address that begins with v=v9 is therefore logged as progress?event=Q25&v=v9.
                for (const auto& [k, v] : request.params)
                    query.append(query.empty() ? "?" : "&").append(k).append("=").append(v);
                line += query;
            }
            // Logged before the wait below, so a test can see that a held request has arrived.
            m_seen.push_back(line);
            if (request.path == "/configuration/1.0/sessions/my") {
                // Waiting gives up the mutex, so the test can still read the log and lift the
                // hold. The 30 seconds end a hold that is never lifted. Status and members are
                // read afterwards, so the answer is the one configured by then.
                m_released.wait_for(lock, std::chrono::seconds(30), [this] { return !m_holdConfig; });
                response.status = m_configStatus;
                response.set_content(R"({"config": {)" + m_config + "}}", "application/json");
                return;
            }
            const size_t videos = request.path.find("/videos");
            if (videos == std::string::npos) {
                response.set_content("ok", "text/plain");
                return;
            }
            // 8 is the length of "/videos" and the slash after it. A path ending in /videos/v1
            // gives "v1", and one ending in /videos gives "", the key of the group's content.
            const std::string id = request.path.size() > videos + 8 ? request.path.substr(videos + 8) : "";
            const auto answer = m_content.find(id);
            if (answer != m_content.end()) {
                response.status = answer->second.first;
                response.set_content(answer->second.second, "application/json");
            } else {
                // An id without a scripted answer gets an empty list instead of an error, so a
                // test that needs a failure has to script it.
                response.set_content(R"({"content": []})", "application/json");
            }
        });
        m_server.start();
    }
    // The handler uses this object's members, so the server is stopped while they still exist.
    ~Backend() { m_server.stop(); }

    void config(const std::string& members, int status = 200) {
        std::lock_guard lock(m_mutex);
        m_config = members;
        m_configStatus = status;
    }
    // While held, configuration requests wait for their answer.
    void holdConfiguration(bool hold) {
        {
            // The flag changes under the mutex, so a request that is just checking it cannot miss
            // the wake-up that follows.
            std::lock_guard lock(m_mutex);
            m_holdConfig = hold;
        }
        m_released.notify_all();
    }
    // The answer for a video id, "" for the group's content.
    void content(const std::string& id, int status, const std::string& body) {
        std::lock_guard lock(m_mutex);
        m_content[id] = {status, body};
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    // Counts by the beginning of the line. The end of the prefix therefore matters:
    // "content/videos?" takes requests for a group and leaves out "content/videos/v1", which asks
    // for one video.
    size_t count(const std::string& prefix) {
        const auto all = seen();
        return static_cast<size_t>(
            std::count_if(all.begin(), all.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }
    std::string base() const { return m_server.url(""); }

private:
    std::mutex m_mutex;
    std::string m_config;
    int m_configStatus = 200;
    bool m_holdConfig = false;
    std::condition_variable m_released;
    std::map<std::string, std::pair<int, std::string>> m_content;
    std::vector<std::string> m_seen;
    net::test::TestServer m_server;
};

// Writes the channel's events into the trace and keeps saved data in memory. The listener outlives
// a core, so what one core saves is what the next core of the same test loads, and the two
// counters run on across cores.
class RecordingChannelListener : public ChannelListener {
public:
    explicit RecordingChannelListener(Trace& trace) : trace(trace) {}
    void onChannelLoadFailed() override { trace.push_back("channel failed"); }
    void onChannelShown() override { trace.push_back("channel shown"); }
    void onShowCredits() override { trace.push_back("channel credits"); }
    void onChannelClosed() override { trace.push_back("channel closed"); }
    void onChannelLoadCancelled() override { trace.push_back("channel cancelled"); }
    void onChannelRedirected() override { trace.push_back("channel redirected"); }
    std::string loadChannelData() override {
        ++loads;
        return stored;
    }
    void saveChannelData(const std::string& data) override {
        ++saves;
        stored = data;
    }
    Trace& trace;
    std::string stored;
    int loads = 0;
    int saves = 0;
};

// Lets a test play the user: the callbacks from the core are kept in public members for the test
// to call, and the base class gets empty arguments in their place. Creation, added elements and
// destruction each leave a line, which is how the tests follow the overlay's lifetime.
class RecordingPromoView : public ChannelPromoView {
public:
    RecordingPromoView(const PromoViewParams& mainView, std::function<void(const std::string&)> shown,
                       std::function<void(const std::string&)> clicked, std::function<void()> closed, Trace& trace)
        : ChannelPromoView(mainView, {}, {}, {}, {}, "", "", ""), shown(std::move(shown)),
          clicked(std::move(clicked)), closed(std::move(closed)), trace(trace) {
        trace.push_back("promo made " + mainView.name);
    }
    ~RecordingPromoView() override { trace.push_back("promo gone"); }
    void addPromoElement(PromoViewParams element) override { trace.push_back("promo add " + element.name); }

    std::function<void(const std::string&)> shown, clicked;
    std::function<void()> closed;
    Trace& trace;
};

// A real core with its two view factories replaced. view and promo point to the object made last
// and own nothing. They are not reset when the core releases that object, so they may be used only
// while it is known to be alive.
class TestCore : public ChannelCore {
public:
    TestCore(ChannelListener* listener, std::shared_ptr<nbx::IdentitySessionBase> session, Trace& trace,
             bool& adsShow)
        : ChannelCore(listener, std::move(session), "FenwhistleTidesFull", nullptr), trace(trace), adsShow(adsShow) {}

    test::TestView* view = nullptr;
    RecordingPromoView* promo = nullptr;
    std::vector<std::string> viewClientIds;

protected:
    ChannelView* createView(const std::string& clientId, const std::string&, const std::string&) override {
        viewClientIds.push_back(clientId);
        return view = new test::TestView(this, nullptr, nullptr, getConfig(), getModel(), getRequests(),
                                         getAnalytics(), getSession(), clientId, trace, adsShow);
    }
    ChannelPromoView* createPromoView(const PromoViewParams& mainView, std::function<void(const std::string&)> shown,
                                      std::function<void(const std::string&)> clicked, std::function<void()> closed,
                                      const std::string&, const std::string&, const std::string&) override {
        return promo = new RecordingPromoView(mainView, std::move(shown), std::move(clicked), std::move(closed), trace);
    }

private:
    Trace& trace;
    bool& adsShow;
};

// A negative duration marks an element as permanent, the kind that comes back after the overlay is
// closed. again is the delay in seconds before it does.
PromoViewParams promo(const std::string& name, float duration = -1, float again = 3) {
    PromoViewParams p;
    p.name = name;
    p.durationSeconds = duration;
    p.timerShowPermanentElement = again;
    return p;
}

class ChannelCoreTest : public nbx::test::RegistryRoots {
protected:
    void SetUp() override {
        RegistryRoots::SetUp();
        // The screen is 640 by 1136, but with this orientation the core works with 1136 by 640.
        // The tests that leave out the size rely on it.
        PlatformSettings screen;
        screen.screenWidth = 640;
        screen.screenHeight = 1136;
        screen.statusBarOrientation = 3;
        screen.bundleIdentifier = "com.example.tides";
        setPlatformSettings(screen);
        // Scripted before any core exists, because make() waits until the group's content has
        // reached the model.
        backend.content("", 200, R"({"content": [{"id": "v1", "contentUrl": "https://cdn.test/v1.mp4",
            "title": "One"}], "categories": [{"id": "c1", "content": ["v1"]}]})");
        backend.content("v1", 200, R"({"id": "v1", "contentUrl": "https://cdn.test/v1.mp4", "title": "One"})");
    }
    void TearDown() override {
        // The core goes first, and the frames let work it left in the queue run out before the
        // identity is checked.
        core = nullptr;
        frame(1), frame(1);
        // Requests still running hold the identity; a process that ends under them ends badly.
        EXPECT_TRUE(nbx::test::eventually([&] {
            frame(0);
            // The one remaining reference is the fixture's own.
            return identity.use_count() == 1;
        }));
        // The core points the process's sharing addresses at its group.
        sharingBaseUrl = savedSharingBaseUrl;
        setPlatformSettings({});
        RegistryRoots::TearDown();
    }

    // Pumps frames of zero length, so waiting here does not use up delays that count frame time.
    // On failure it prints the backend's requests and, indented, the trace. The ASSERT ends only
    // this helper, not the calling test.
    void pumpUntil(const std::function<bool()>& done) {
        const bool reached = nbx::test::eventually([&] {
            frame(0);
            return done();
        });
        std::string seen;
        for (const std::string& s : backend.seen())
            seen.append(s).append("\n");
        for (const std::string& s : trace)
            seen.append("  ").append(s).append("\n");
        ASSERT_TRUE(reached) << seen;
    }
    // A core that has initialised with the default group's content.
    TestCore& make() {
        core = new TestCore(&listener, identity, trace, adsShow);
        // The model exists before its content arrives, so both are awaited. A Null type means
        // nothing has been stored for the group yet.
        pumpUntil([&] { return core->getModel() && core->getModel()->getGroupContent("glimmotv").getType() != util::JSON::Null; });
        return *core;
    }
    void awaitTrace(const std::string& line) {
        pumpUntil([&] { return std::find(trace.begin(), trace.end(), line) != trace.end(); });
    }
    // Opens the channel and lets its page say it is ready.
    void openShown(const std::string& group = "", const std::string& channel = "") {
        core->openChannelView("en_GB", "", "menu", false, group, channel, "", 1136, 640);
        // The page must have started loading before it can report itself ready. pages lists pages
        // in the order they were made, so the last one is the current one.
        pumpUntil([&] { return core->view && !pages.empty() && !pages.back()->loads.empty(); });
        callPage("Veltra.Platform.Channel.ready");
        // In these tests the state reads 1 while the page loads, 2 when it is ready but the core
        // is inactive, 3 once shown, 4 after the close was reported and 5 after the view was
        // released.
        ASSERT_EQ(core->getState(), 3);
    }
    void callPage(const std::string& text) {
        // The page talks to the core by trying to load an address that starts with js-call:. The
        // call is encoded because it can contain braces, quotes and spaces.
        pages.back()->delegate->shouldStartLoad("js-call:" + nbx::urlEncode(text), false);
    }
    bool pageCallsContain(const std::string& call) const {
        const auto calls = test::pageCalls(*pages.back());
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    bool has(const std::string& line) const { return std::find(trace.begin(), trace.end(), line) != trace.end(); }
    bool hasPrefix(const std::string& prefix) const {
        return std::any_of(trace.begin(), trace.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    // The default id is not in the scripted content. The playback addresses carry the id, so the
    // logs of different videos can be told apart.
    VideoInfo video(const std::string& id = "v9") {
        VideoInfo v;
        v.id = id;
        v.groupId = "glimmotv";
        v.title = "Nine";
        v.contentUrl = "https://cdn.test/v9.mp4";
        v.playbackStartUrl = LOGS + "start?v=" + id;
        v.playbackProgressUrl = LOGS + "progress?v=" + id;
        return v;
    }

    nbx::test::TestWallClock clock;
    // Read while the fixture is being built, before a core can change the address.
    const std::string savedSharingBaseUrl = sharingBaseUrl;
    Backend backend;
    // Needs the backend's address, so the backend is declared first. Shared, because the core and
    // its running requests hold it too, and TearDown() watches the count.
    std::shared_ptr<nbx::test::FakeIdentity> identity = std::make_shared<nbx::test::FakeIdentity>(backend.base());
    Trace trace;
    RecordingChannelListener listener{trace};
    test::AnalyticsTrace analytics{trace};
    bool adsShow = false;
    lang::Ptr<TestCore> core;
    test::TestPagesAndOpener platform;
    std::vector<pf::test::TestPage*>& pages = platform.pages;
    std::vector<std::string>& opened = platform.opened;
};

TEST_F(ChannelCoreTest, TheCoreStartsOnceTheDefaultGroupIsKnownAndKeepsItsContent) {
    EXPECT_THROW(
        {
            try {
                ChannelCore(&listener, nullptr, "c", nullptr);
            } catch (const nbx::Exception& e) {
                // EXPECT_THROW checks only the type, so the message is compared here and the
                // exception is thrown again for the macro to see.
                EXPECT_STREQ(e.what(), "ChannelCore: Identity is null.");
                throw;
            }
        },
        nbx::Exception);

    // Stored data is loaded once during start-up, so it has to be in place before the core is
    // made. Finding "old" in the serialised model shows that it was taken over.
    listener.stored = R"({"lastWatchedVideo": {"id": "old"}})";
    make();
    EXPECT_EQ(listener.loads, 1);
    // The stamp is the test clock's time, which reads 1700000000 until a test advances it.
    EXPECT_EQ(core->getModel()->getLastGroupContentUpdatedTimestamp("glimmotv"), "1700000000");
    EXPECT_NE(core->getModel()->serialize().find("old"), std::string::npos);

    // A configuration that cannot be had still starts the core.
    core = nullptr;
    backend.config("", 500);
    core = new TestCore(&listener, identity, trace, adsShow);
    // The counter runs on from the first core, so 2 means that the second core has loaded its
    // stored data and got through its start-up.
    pumpUntil([&] { return listener.loads == 2; });
    EXPECT_NE(core->getModel(), nullptr);
}

TEST_F(ChannelCoreTest, AnEnabledGroupIsShownARedirectedOneOpensItsAddressOthersFail) {
    make();
    openShown();
    EXPECT_TRUE(has("channel shown"));
    EXPECT_TRUE(hasPrefix("analytics Glimmo_channel_loading_time "));
    EXPECT_TRUE(hasPrefix("analytics Glimmo_page_visited entry_point=menu"));
    EXPECT_EQ(core->getConfig()->getParams().width, 1136);
    EXPECT_EQ(core->getConfig()->getParams().locale, "en_GB");
    EXPECT_EQ(core->viewClientIds, std::vector<std::string>{"FenwhistleTidesFull"});
    core = nullptr;

    // The group is off but its redirect is on, so opening has to hand the address to the system
    // and make no view.
    backend.config(R"("channel.glimmotv.groupId": "glimmotv", "channel.enabled": "0",
        "channel.redirect_enabled": "1", "channel.redirect_url": "https://site.test/r")");
    make();
    trace.clear();
    core->openChannelView("en_GB", "", "menu", false, "", "", "", 0, 480);
    awaitTrace("channel redirected");
    EXPECT_EQ(opened, std::vector<std::string>{"https://site.test/r"});
    EXPECT_FALSE(core->isChannelViewOpened());
    EXPECT_EQ(core->getModel()->getNewVideosCount("glimmotv"), 0);
    core = nullptr;

    backend.config(R"("channel.enabled": "0")");
    make();
    trace.clear();
    core->openChannelView("en_GB", "", "menu", false, "", "", "", 0, 480);
    awaitTrace("channel failed");
    // The whole trace is one line: the failure is reported once, and no page visit is logged for
    // it.
    EXPECT_EQ(trace, Trace{"channel failed"});
}

TEST_F(ChannelCoreTest, AZeroSizeTakesTheScreensAndAnUnloadableConfigurationFailsUntilItLoads) {
    make();
    // An opening loads the configuration again, so a core that started well can still fail here.
    // The failure does not stick either: the next opening loads once more and succeeds.
    backend.config("", 500);
    core->openChannelView("en_GB", "", "menu", false, "", "", "", 0, 480);
    awaitTrace("channel failed");
    EXPECT_FALSE(core->isChannelViewOpened());

    backend.config("");
    trace.clear();
    core->openChannelView("en_GB", "", "menu", false, "", "", "", 0, 480);
    pumpUntil([&] { return core->isChannelViewOpened(); });
    // The screen's 640 by 1136 gives 1136 by 640 in the set orientation. A zero in one dimension
    // replaces both: the height of 480 passed above is not used.
    EXPECT_EQ(core->getConfig()->getParams().width, 1136);
    EXPECT_EQ(core->getConfig()->getParams().height, 640);
    EXPECT_EQ(core->getState(), 1);
}

TEST_F(ChannelCoreTest, OpeningsDuringALoadWaitForItAndTheLatestContinues) {
    make();
    const size_t loads = backend.count("/configuration/1.0/sessions/my");
    core->openChannelView("en_GB", "", "first", false, "", "", "", 100, 100);
    // No frame has run since the first call, so its load is still under way. Both openings share
    // that one request, hence loads + 1, and the later parameters replace the earlier ones.
    core->openChannelView("en_GB", "", "second", false, "", "", "", 200, 200);
    pumpUntil([&] { return core->isChannelViewOpened(); });
    EXPECT_EQ(backend.count("/configuration/1.0/sessions/my"), loads + 1);
    EXPECT_EQ(core->getConfig()->getParams().entryPoint, "second");
}

TEST_F(ChannelCoreTest, CancellingWorksOnlyWhileThePageLoads) {
    make();
    core->openChannelView("en_GB", "", "menu", false, "", "", "", 1136, 640);
    pumpUntil([&] { return core->isChannelViewOpened(); });
    trace.clear();
    EXPECT_TRUE(core->cancelChannelViewLoading());
    EXPECT_EQ(trace, (Trace{"analytics Glimmo_page_cancel group_Id=glimmotv", "channel cancelled"}));
    EXPECT_FALSE(core->isChannelViewOpened());
    // Nothing is loading any more, so a second cancel is refused. The one after openShown() is
    // refused for the other reason: the page is already shown.
    EXPECT_FALSE(core->cancelChannelViewLoading());
    openShown();
    EXPECT_FALSE(core->cancelChannelViewLoading());
    EXPECT_TRUE(core->isChannelViewOpened());
}

TEST_F(ChannelCoreTest, ViewReportsReleaseTheViewAFrameLaterAndKeepTheState) {
    make();
    openShown();
    // The page's stamp, the close only when shown.
    callPage(R"(Veltra.Platform.Channel.setViewData({"lastOpenedTimestamp": "1699999999"}))");
    EXPECT_EQ(core->getModel()->getLastOpenedTimestamp("glimmotv"), "1699999999");
    // A stamp that is not text is ignored, and the stored one stays.
    callPage(R"(Veltra.Platform.Channel.setViewData({"lastOpenedTimestamp": 5}))");
    EXPECT_EQ(core->getModel()->getLastOpenedTimestamp("glimmotv"), "1699999999");
    trace.clear();
    callPage("Veltra.Platform.Channel.close()");
    frame(0.2f), frame(0.2f);
    EXPECT_TRUE(has("channel closed"));
    EXPECT_EQ(core->getState(), 4);
    // The view reports its own closing, so it must still exist when that call returns. The core
    // therefore only notes the close, as state 4, and releases the view in a later frame, which
    // gives state 5.
    frame(0.02f), frame(0.02f);
    EXPECT_EQ(core->getState(), 5);
    EXPECT_FALSE(core->isChannelViewOpened());
    // A repeated report finds no view and must not reach the listener a second time.
    core->onViewClosed();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "channel closed"), 1);

    // A page that fails is released too and reported.
    core->openChannelView("en_GB", "note", "menu", false, "", "", "", 1136, 640);
    pumpUntil([&] { return core->view && !pages.back()->loads.empty(); });
    trace.clear();
    pages.back()->delegate->didFailLoad(false);
    EXPECT_EQ(trace, Trace{"channel failed"});
    EXPECT_EQ(core->getConfig()->getParams().notificationInfo, "");
    frame(0.02f), frame(0.02f);
    EXPECT_FALSE(core->isChannelViewOpened());
}

TEST_F(ChannelCoreTest, TheNewVideosStampIsSetOnlyWhenTheGroupHadNoRecord) {
    make();
    EXPECT_FALSE(core->getModel()->hasNewVideosInfo("glimmotv"));
    openShown();
    EXPECT_TRUE(core->getModel()->hasNewVideosInfo("glimmotv"));
    // Plays new videos that arrived since the last visit; loading the view again has to bring the
    // count back to 0.
    core->getModel()->setNewVideosCount("glimmotv", 4, false);
    const std::string before = core->getModel()->serialize();
    // Moves the time on, so a stamp written again would read 1700000100 and could be told from the
    // first one.
    clock.advance(100);
    core->onViewLoaded(true);
    EXPECT_EQ(core->getModel()->getNewVideosCount("glimmotv"), 0);
    // The stamp stays that of the first time.
    EXPECT_NE(before.find("1700000000"), std::string::npos);
    EXPECT_EQ(core->getModel()->serialize().find("1700000100"), std::string::npos);
}

TEST_F(ChannelCoreTest, ActivationShowsALoadInactiveRefreshesDayOldContentAndSavesWhenLeaving) {
    make();
    // Leaving saves the data even when no view is open.
    core->activate(false);
    EXPECT_EQ(listener.saves, 1);
    core->openChannelView("en_GB", "", "menu", false, "", "", "", 1136, 640);
    pumpUntil([&] { return core->view && !pages.empty() && !pages.back()->loads.empty(); });
    trace.clear();
    callPage("Veltra.Platform.Channel.ready");
    // The page reported ready while the core was inactive, so showing is put off and happens in
    // the next activate(true).
    EXPECT_EQ(core->getState(), 2);
    EXPECT_FALSE(has("channel shown"));
    const size_t contents = backend.count("/channel/1.2.1/content/videos?");
    // One second short of a day, so this activation must not fetch the content again. The one
    // second added below makes it 86400, which is enough.
    clock.advance(86399);
    core->activate(true);
    EXPECT_TRUE(has("channel shown"));
    EXPECT_EQ(core->getState(), 3);
    // A fetch started by the activation would get its chance here before the requests are counted.
    frame(0);
    EXPECT_EQ(backend.count("/channel/1.2.1/content/videos?"), contents);
    clock.advance(1);
    // The age of the content is looked at on activation, so the core has to leave and come back
    // for the later time to count.
    core->activate(false);
    core->activate(true);
    pumpUntil([&] { return core->getModel()->getLastGroupContentUpdatedTimestamp("glimmotv") == "1700086400"; });
    EXPECT_EQ(backend.count("/channel/1.2.1/content/videos?"), contents + 1);
    EXPECT_TRUE(pageCallsContain("onActivated(false)"));
}

TEST_F(ChannelCoreTest, ChannelLinksOpenTheirChannelAndVideoLinksPlayWithoutThePage) {
    make();
    core->openDeepLink("glimmo://glimmotv/group/glimmotv/channel/c1", 1136, 640, "en_GB", "", "link", false, "1");
    pumpUntil([&] { return core->view && !pages.empty() && !pages.back()->loads.empty(); });
    EXPECT_NE(pages.back()->loads[0].find("&groupId=glimmotv"), std::string::npos);
    callPage("Veltra.Platform.Channel.ready");
    // The group travels in the page's address, but the channel can be passed on only when the page
    // is ready to take calls.
    EXPECT_TRUE(pageCallsContain(R"(openChannel({"channelId":"c1","groupId":"glimmotv"}))"));
    EXPECT_TRUE(pageCallsContain("showBackButton()"));
    core = nullptr;
    // Emptied so that a page made for the video link would show up in the check below.
    pages.clear();

    // A cached video plays at once, without a page.
    make();
    trace.clear();
    core->openDeepLink("glimmotv/video/v1/group/glimmotv", 1136, 640, "en_GB", "", "link", false, "");
    awaitTrace("analytics Glimmo_playing_video_from_deep_linking group_Id=glimmotv,is_channel_view_opened=false,"
               "video_id=v1,video_name=One");
    EXPECT_TRUE(pages.empty());
    // The parameters end up with "deeplink", not with the "link" passed in the call above.
    EXPECT_EQ(core->getConfig()->getParams().entryPoint, "deeplink");
    // The question mark belongs to the match: the player gets the video's address with a query
    // added to it.
    EXPECT_TRUE(hasPrefix("player setVideo https://cdn.test/v1.mp4?"));
}

TEST_F(ChannelCoreTest, AnUncachedVideoLinkIsHeldFetchedAndPlayedAndAFailedFetchLetsGo) {
    // Neither v7 nor v8 is part of the group's content, so each of these links has to fetch its
    // video.
    backend.content("v7", 200, R"({"id": "v7", "contentUrl": "https://cdn.test/v7.mp4", "title": "Seven"})");
    backend.content("v8", 404, "none");
    make();
    core->openDeepLink("glimmotv/video/v8/group/glimmotv", 1136, 640, "en_GB", "", "link", false, "");
    pumpUntil([&] { return backend.count("/channel/1.2.1/content/videos/v8") == 1; });
    // The backend logs a request before it answers, so the release of the held link needs a wait
    // of its own.
    pumpUntil([&] { return !core->getDeepLinkHandler()->hasPendingLink(); });
    // The hold goes with the failure, so the next link is held and fetched.
    core->openDeepLink("glimmotv/video/v7/group/glimmotv", 1136, 640, "en_GB", "", "link", false, "");
    pumpUntil([&] { return hasPrefix("player setVideo https://cdn.test/v7.mp4?"); });
    EXPECT_EQ(backend.count("/channel/1.2.1/content/videos/v7"), 1u);
}

TEST_F(ChannelCoreTest, AdLinksOpenTheirVideoAndOnlyTheirs) {
    make();
    // The command has to be exactly OpenGlimmo, and it has to name something: the bare command
    // below is refused as well. Refusing means returning false, which marks the link as not taken.
    EXPECT_FALSE(core->handleAdLink("p", "xOpenGlimmo/glimmotv/c1/v1"));
    EXPECT_FALSE(core->handleAdLink("p", "veltra://OpenGlimmo"));
    trace.clear();
    // The parts after the command are group, channel and video, and anything further, here
    // "extra", is ignored.
    EXPECT_TRUE(core->handleAdLink("p", "OpenGlimmo/glimmotv/c1/v1/extra"));
    awaitTrace("analytics Glimmo_playing_video_from_deep_linking group_Id=glimmotv,is_channel_view_opened=false,"
               "video_id=v1,video_name=One");
    // The ad link asks the backend for its video once, although the group's content already holds
    // v1.
    EXPECT_EQ(backend.count("/channel/1.2.1/content/videos/v1"), 1u);
    // An ad link carries no size, so the screen's is used.
    EXPECT_EQ(core->getConfig()->getParams().width, 1136);

    // A single video of the default group that is redirected goes to its page there.
    core = nullptr;
    backend.config(R"("channel.enabled": "0", "channel.redirect_enabled": "1",
        "channel.redirect_url": "https://site.test/r")");
    make();
    EXPECT_TRUE(core->handleAdLink("p", "OpenGlimmo/glimmotv/c/v"));
    awaitTrace("channel redirected");
    // The page address is the redirect address with /channels/, the channel and the video
    // appended.
    EXPECT_EQ(opened, std::vector<std::string>{"https://site.test/r/channels/c/v"});
    // Without a channel part no page address can be formed, so the plain redirect address is
    // opened.
    EXPECT_TRUE(core->handleAdLink("p", "OpenGlimmo/glimmotv//v"));
    pumpUntil([&] { return opened.size() == 2; });
    EXPECT_EQ(opened[1], "https://site.test/r");
}

TEST_F(ChannelCoreTest, VideoStatisticsPlaybackEventsAndSaves) {
    make();
    openShown();
    const VideoInfo v = video();
    core->onVideoPlayRequested(v);
    // The start time runs from the play request to the start of the video, so this appears as
    // start time=2 below.
    clock.advance(2);
    trace.clear();
    core->onVideoStarted(v);
    EXPECT_EQ(trace, (Trace{"analytics Glimmo_video_play_start_time group_Id=glimmotv,start time=2,video_id=v9,"
                            "video_name=Nine",
                            "analytics Glimmo_video_first_time_started group_Id=glimmotv,video_name=Nine"}));
    pumpUntil([&] { return backend.count("/playback/1.0/start?v=v9") == 1; });

    // The view marks the video watched before it reports the end: the start decides.
    bool first = false;
    core->getModel()->setVideoWatched("glimmotv", "v9", first);
    trace.clear();
    const int saves = listener.saves;
    // The second flag marks a completed view, which adds the first-time and daily events after the
    // viewed one. The table below passes false and gets the viewed line alone. 12.5 seconds is
    // rounded up to 13, where 12.49 gives 12.
    core->onVideoFinished(v, false, true, 12.5f, 12.5f);
    EXPECT_EQ(trace, (Trace{"analytics Glimmo_video_viewed group_Id=glimmotv,video_name=Nine,watched_length_%=1,"
                            "watched_length_sec=13",
                            "analytics Glimmo_video_first_time_completed group_Id=glimmotv,video_name=Nine",
                            "analytics Glimmo_video_viewed_daily group_Id=glimmotv,video_name=Nine"}));
    EXPECT_EQ(listener.saves, saves + 1);

    struct Case {
        float position, duration;
        // end says whether this position is expected to send an END playback log.
        bool end;
        std::string line;
    };
    // Starts at 1 because the completed view above has already sent an END log.
    size_t ends = 1;
    // END goes out from 95 percent on. 95 of 100 counts, while 94.9 does not, although its seconds
    // are rounded up to 95. 300 of 100 is held at a share of 1 but keeps its 300 seconds, and a
    // duration of 0 gives a share of 0 instead of a division by zero.
    for (const Case& c : std::vector<Case>{{12.49f, 100, false, "watched_length_%=0.1249,watched_length_sec=12"},
                                           {95, 100, true, "watched_length_%=0.95,watched_length_sec=95"},
                                           {94.9f, 100, false, "watched_length_%=0.949,watched_length_sec=95"},
                                           {300, 100, true, "watched_length_%=1,watched_length_sec=300"},
                                           {5, 0, false, "watched_length_%=0,watched_length_sec=5"}}) {
        core->onVideoStarted(v);
        trace.clear();
        core->onVideoFinished(v, false, false, c.position, c.duration);
        EXPECT_EQ(trace, Trace{"analytics Glimmo_video_viewed group_Id=glimmotv,video_name=Nine," + c.line});
        ends += c.end;
    }
    core->onQuartileReached(v, {"Q25", "quartile", 1});
    pumpUntil([&] {
        return backend.count("/playback/1.0/progress?event=END") == ends &&
               backend.count("/playback/1.0/progress?event=Q25&v=v9") == 1;
    });
    // Logs go out in any order; one sent after all of them has arrived too.
    core->onQuartileReached(v, {"Q75", "quartile", 3});
    pumpUntil([&] { return backend.count("/playback/1.0/progress?event=Q75") == 1; });
    EXPECT_EQ(backend.count("/playback/1.0/progress?event=END"), ends);

    // A failed video records nothing and saves nothing.
    trace.clear();
    const int before = listener.saves;
    // The first flag marks a failed playback. It wins over the second one, so even a full position
    // logs nothing.
    core->onVideoFinished(v, true, true, 100, 100);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(listener.saves, before);
}

TEST_F(ChannelCoreTest, PromotionsComeFromMainViewAndPermanentOnesReturnAfterAClose) {
    make();
    VideoInfo v = video();
    // a and b are permanent with different delays, c lasts five seconds, and d is permanent but is
    // clicked below. Only a and b are expected back after the close.
    v.promos = {{"mainView", promo("mainView")},
                {"a", promo("a", -1, 3.7f)},
                {"b", promo("b", -1, 9)},
                {"c", promo("c", 5)},
                {"d", promo("d", -1, 1)}};
    // Without "mainView" nothing is made.
    core->onPromotion({"a", "promotion", 1}, {{"a", promo("a")}}, v, "glimmotv", "M");
    EXPECT_EQ(core->getPromoView(), nullptr);

    core->onVideoStarted(v);
    trace.clear();
    for (const char* name : {"a", "b", "c", "d", "missing"})
        core->onPromotion({name, "promotion", 1}, v.promos, v, "glimmotv", "M");
    // The overlay is made once, for the first element, and later elements join it. A name with no
    // entry in the map adds nothing.
    EXPECT_EQ(trace, (Trace{"promo made mainView", "promo add a", "promo add b", "promo add c", "promo add d"}));
    core->promo->shown("a");
    core->promo->shown("b");
    core->promo->shown("c");
    core->promo->shown("d");
    core->promo->clicked("d");

    // Closed during playback: a and b come back together after a's delay in whole seconds.
    trace.clear();
    // Copied out first, because the call destroys the promo view and with it the member that holds
    // this function.
    auto closed = core->promo->closed;
    closed();
    EXPECT_EQ(trace, Trace{"promo gone"});
    EXPECT_EQ(core->getPromoView(), nullptr);
    trace.clear();
    frame(2.5f), frame(0.6f);
    EXPECT_TRUE(trace.empty());
    // After 2.5 and 0.6 seconds nothing has returned yet. These frames bring the time to 3.5,
    // still short of a's 3.7, so the delay was cut to 3. b comes along long before its own 9
    // seconds.
    frame(0.2f), frame(0.2f);
    EXPECT_EQ(trace, (Trace{"promo made mainView", "promo add a", "promo add b"}));

    // After the end of the video the overlay goes and nothing comes back.
    trace.clear();
    core->onVideoFinished(v, true, false, 1, 10);
    EXPECT_EQ(trace, Trace{"promo gone"});
    // An overlay can still be made after the video has ended. Since nothing is playing, closing it
    // schedules no return, and ten seconds of frames leave just the line about its end.
    core->onPromotion({"a", "promotion", 1}, v.promos, v, "glimmotv", "M");
    trace.clear();
    closed = core->promo->closed;
    closed();
    frame(5), frame(5);
    EXPECT_EQ(trace, Trace{"promo gone"});
}

TEST_F(ChannelCoreTest, PageEventsAndChannelsBecomeAnalytics) {
    make();
    openShown();
    trace.clear();
    // The calls here name no group; the core adds that of the open channel.
    core->onChannelChanged("c2");
    core->onAllVideosWatched();
    core->onAllEpisodesWatched();
    // An event without a name leaves no line in the trace below.
    core->onLogEvent("", {{"a", "b"}});
    core->onLogEvent("tap", {{"a", "b"}});
    core->onShowCredits();
    EXPECT_EQ(trace, (Trace{"analytics Glimmo_target_channel_change channel_id=c2,group_Id=glimmotv",
                            "analytics Glimmo_all_videos_viewed group_Id=glimmotv",
                            "analytics Glimmo_all_episodes_viewed group_Id=glimmotv", "analytics tap a=b",
                            "channel credits"}));
}

TEST_F(ChannelCoreTest, OddConfigurationsLinksAndPromotionsGiveTheirFailuresNeverACrash) {
    // Values of other types read as their text: not "1", so no group is enabled; no ratio reads as 0.
    backend.config(R"("channel.enabled": 5, "channel.redirect_enabled": true, "channel.videoAdsRatio": "x")");
    make();
    core->openChannelView("en_GB", "", "menu", false, "", "", "", 1136, 640);
    awaitTrace("channel failed");
    EXPECT_EQ(core->getModel()->getVideosBeforeAd(), 0);

    const std::string big(64 * 1024, 'a');
    // The link is taken because its command matches, even though the group is empty and the other
    // parts are 64 KiB of text with encoded slashes.
    EXPECT_TRUE(core->handleAdLink("p", "OpenGlimmo//" + big + "%2F%2F//"));
    core->openDeepLink("glimmo://glimmotv/group/" + big + "%2F/channel/%2F" + big, 1136, 640, "en_GB", "", "link",
                       false, "");
    core->openDeepLink("glimmotv/video/%2F" + big + "/group//", 1136, 640, "en_GB", "", "link", false, "");
    // The outcome of these links is not checked; the frames let whatever they started run.
    for (int i = 0; i < 20; ++i)
        frame(0);

    // Promotions without names or with negative delays.
    VideoInfo v = video();
    // The nameless element and the negative delays are the odd values here; "mainView" is needed,
    // since without it no overlay is made.
    v.promos = {{"mainView", promo("mainView")}, {"", promo("", -1, -5)}, {"n", promo("n", -1, -5)}};
    core->onVideoStarted(v);
    core->onPromotion({"", "promotion", 1}, v.promos, v, "glimmotv", "M");
    core->onPromotion({"n", "promotion", 1}, v.promos, v, "glimmotv", "M");
    ASSERT_NE(core->promo, nullptr);
    core->promo->shown("");
    core->promo->shown("n");
    trace.clear();
    auto closed = core->promo->closed;
    closed();
    frame(0), frame(0);
    // A negative delay works like none, so n is back within two frames of zero length. The
    // nameless element does not return.
    EXPECT_EQ(trace, (Trace{"promo gone", "promo made mainView", "promo add n"}));
}

TEST_F(ChannelCoreTest, ACoreGoneDuringItsConfigurationLoadRunsNothingAfter) {
    make();
    core->openChannelView("en_GB", "", "menu", false, "", "", "", 1136, 640);
    core->activate(true);
    // No frame has run since the opening, so its load is still unanswered. A callback left behind
    // would now reach a destroyed core, or the listener, which outlives it and would record a
    // line.
    core = nullptr;
    for (int i = 0; i < 50; ++i)
        frame(0.02f);
    EXPECT_FALSE(has("channel failed"));
    EXPECT_FALSE(has("channel shown"));
}

// The worker of the core's first configuration fetch uses the session after the core has gone, so it
// keeps the session until it ends.
TEST_F(ChannelCoreTest, AConfigurationFetchStillRunningKeepsTheSessionOfACoreGone) {
    backend.holdConfiguration(true);
    // A session apart from the fixture's identity, which is moved into the core below. The weak
    // pointer then shows exactly when its last user lets go.
    auto session = std::make_shared<nbx::test::FakeIdentity>(backend.base());
    const std::weak_ptr<nbx::test::FakeIdentity> used = session;
    core = new TestCore(&listener, std::move(session), trace, adsShow);
    // The request must have reached the backend before the core is dropped, or there would be no
    // running fetch to look at.
    pumpUntil([&] { return backend.count("/configuration/") > 0; });
    core = nullptr;
    frame(0);
    EXPECT_FALSE(used.expired());
    // Lets the worker get its answer and finish. Its reference is the last one, so the session
    // ends with it.
    backend.holdConfiguration(false);
    pumpUntil([&] { return used.expired(); });
}

} // namespace
} // namespace glimmotv
