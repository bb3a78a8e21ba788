/*
 * Checks how the channel's ad manager carries an ad through a service, and how a channel core
 * takes over ad links that arrive at the game's own service. Networks and backend are scripted, so
 * a test moves an ad along by hand through its adapter's delegate: ready, shown, hidden, link
 * opened. ready() is the common path, and which service receives the placement depends on whether
 * manager is set when it is called. Results are read from the recorder, from the requests the
 * backend saw and from the core's view and parameters.
 */
#include "ChannelLog.h"
#include "AdsServiceSupport.h"

#include "glimmo/channel/ChannelAdsManager.h"
#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelCore.h"
#include "glimmo/channel/ChannelListener.h"
#include "glimmo/channel/ChannelUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glimmotv {
namespace {

// Keeps hidden placements in the order they were reported, so a test can check both that a report
// came and that it came just once.
struct HiddenRecorder : ChannelAdsManagerListener {
    void onAdHidden(const std::string& placement) override { hidden.push_back(placement); }
    std::vector<std::string> hidden;
};

// The channel's placements in an ad service of their own over the scripted ads backend.
class ChannelAdsManagerTest : public nbx::test::AdsServiceFixture {
protected:
    void TearDown() override {
        // Drops the manager before the base fixture takes its parts down. The manager was given a
        // plain pointer to recorder, which as a member is still alive here.
        manager = nullptr;
        AdsServiceFixture::TearDown();
    }
    // Adds the placement with an interstitial of the test's ad network to the channel's service, or to
    // the game's without a manager, and lets it load.
    nbx::test::ScriptedAdapter& ready(const std::string& name) {
        // The reply has to be scripted before the placement is added, because adding it starts the
        // fetch.
        backend.ad(name, sdkReply(name, "interstitial"));
        if (manager)
            manager->addPlacement(name);
        else
            service->addPlacement(name);
        // The adapter appears only after the fetch is answered, so it is awaited by its zone,
        // which equals the placement's name. count() comes before at() because at() throws for an
        // adapter without a zone.
        EXPECT_TRUE(settle([&] {
            return std::any_of(adapters.begin(), adapters.end(),
                               [&](auto* a) { return a->config.count("zone") && a->config.at("zone") == name; });
        }));
        nbx::test::ScriptedAdapter& adapter = adapterOf(name);
        // Plays the network's own report that the ad has loaded.
        adapter.delegate->onAdReady(true);
        return adapter;
    }

    HiddenRecorder recorder;
    lang::Ptr<ChannelAdsManager> manager;
};

TEST_F(ChannelAdsManagerTest, OnlyTheEndOfAnAdReachesTheViewWithItsParameters) {
    manager = new ChannelAdsManager(identity, &recorder);
    // No placement has been added yet, so there is nothing to show and the call has to say so.
    EXPECT_FALSE(manager->show("ChannelInterstitial"));
    nbx::test::ScriptedAdapter& adapter = ready("ChannelInterstitial");
    manager->setTrackingParameters("ChannelInterstitial", {{"videoId", "v1"}});
    // The first fetch has already gone out, so these values can appear only in a later one. That
    // is why the test refreshes the placement below.
    manager->setPlacementCustomParameters("ChannelInterstitial", {{"channel", "c1"}});
    ASSERT_TRUE(manager->show("ChannelInterstitial"));
    adapter.delegate->onAdShown();
    EXPECT_TRUE(recorder.hidden.empty());
    adapter.delegate->onAdHidden(true);
    EXPECT_EQ(recorder.hidden, std::vector<std::string>{"ChannelInterstitial"});

    // The tracking call of the shown ad carries the view's parameters, the next fetch the channel.
    ASSERT_TRUE(settle([&] { return !tracked("track/image").empty(); }));
    EXPECT_NE(tracked("track/image")[0].formValue("cs").find("v1"), std::string::npos)
        << tracked("track/image")[0].formValue("cs");
    // Fetches are counted from the first addPlacement(), so the refreshed one is the second, at
    // index 1.
    backend.ad("ChannelInterstitial", sdkReply("ChannelInterstitial", "interstitial"));
    manager->refresh("ChannelInterstitial");
    ASSERT_TRUE(settle([&] { return fetches("ChannelInterstitial").size() == 2; }));
    EXPECT_NE(fetches("ChannelInterstitial")[1].formValue("cs").find("c1"), std::string::npos)
        << fetches("ChannelInterstitial")[1].formValue("cs");
    // The game's own service heard nothing of it.
    EXPECT_TRUE(takeStates().empty());
}

TEST_F(ChannelAdsManagerTest, WithoutIdentityNothingShowsAndNothingIsAsked) {
    manager = new ChannelAdsManager(nullptr, &recorder);
    manager->addPlacement("p");
    manager->refresh("p");
    manager->setTrackingParameters("p", {{"a", "b"}});
    manager->setPlacementCustomParameters("p", {{"a", "b"}});
    EXPECT_FALSE(manager->show("p"));
    // Gives work queued by the calls above a chance to run before the requests are checked.
    nbx::test::frame(0);
    EXPECT_TRUE(fetches("p").empty());
    // Five states go in and one report comes out, so exactly one of these values counts as the end
    // of an ad. The report does not depend on having an identity.
    for (int state : {1, 2, 3, 4, 0})
        manager->onAdStateChanged("p", state);
    EXPECT_EQ(recorder.hidden, std::vector<std::string>{"p"});
}

using test::QuietChannelListener;

TEST_F(ChannelAdsManagerTest, TheGamesAdLinksThatNameTheChannelOpenIt) {
    // Kept as the fallback of the route below: the session configuration and the channel's videos
    // are answered there, and other requests go on to the ads backend.
    const auto ads = backend.router();
    server.route([ads](const nbx::test::Seen& request) -> std::optional<nbx::test::ScriptServer::Answer> {
        if (request.path == "/configuration/1.0/sessions/my") return nbx::test::ScriptServer::Answer{200, R"({"config": {}})"};
        if (request.path.find("/videos") != std::string::npos)
            return nbx::test::ScriptServer::Answer{200, R"({"content": []})"};
        return ads(request);
    });
    // The core changes this process-wide address, so the old value is put back at the end for the
    // tests that follow.
    const std::string savedSharingBaseUrl = sharingBaseUrl;
    QuietChannelListener listener;
    lang::Ptr<ChannelCore> core(new ChannelCore(&listener, identity, "FenwhistleTidesFull", nullptr));
    ASSERT_TRUE(settle([&] { return core->getModel() != nullptr; }));
    core->registerAdLinkHandler(service.get());
    // manager is null in this test, so ready() adds the placement to the game's service, the one
    // the handler was registered with.
    ready("banner");
    ASSERT_TRUE(service->show("banner"));
    std::vector<std::string> opened;
    pf::Launcher::setOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // This word contains the command's name without being it, so matching on a part of the word
    // would wrongly open the channel.
    adapterOf("banner").delegate->onUrlOpenRequest("veltra://xOpenGlimmo/glimmotv/c1");
    nbx::test::frame(0);
    EXPECT_FALSE(core->isChannelViewOpened());

    adapterOf("banner").delegate->onUrlOpenRequest("veltra://OpenGlimmo/glimmotv/c1");
    ASSERT_TRUE(settle([&] { return core->isChannelViewOpened(); }));
    // The link carries neither a locale nor an entry point, so both values are the ones the core
    // fills in for ad links.
    EXPECT_EQ(core->getConfig()->getParams().locale, "en_EN");
    EXPECT_EQ(core->getConfig()->getParams().entryPoint, "Ads deeplink");
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(listener.events.empty());

    // The game's service outlives the core: its links reach the system again.
    core = nullptr;
    // The link holds two addresses separated by a semicolon. With the handler gone, the channel
    // address is not taken and the second one reaches the opener.
    adapterOf("banner").delegate->onUrlOpenRequest("veltra://OpenGlimmo/glimmotv/c1;https://example.test/f");
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.test/f"});
    // The opener refers to the local list opened, so it is removed before that list goes out of
    // scope.
    pf::Launcher::setOpener({});
    sharingBaseUrl = savedSharingBaseUrl;
}

} // namespace
} // namespace glimmotv
