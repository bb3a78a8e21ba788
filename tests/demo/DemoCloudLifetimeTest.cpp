// The demo with every cloud service, in this process against the fake backend, created and destroyed
// over and over at a random point of its start, as a player who quits at once does: whatever was still
// on its way (logins, configuration fetches, ads and their content, the shelf's catalog) must find
// nothing freed. Run under the address sanitizer, a use after free ends the test.
#include "DemoCloud.h"
#include "DemoFixture.h"

#include "cloud/Services.h"
#include "framework/BundleSettings.h"
#include "gamelua/GameLua.h"
#include "lang/event/EventProcessor.h"
#include "pf/KeychainAccessController.h"
#include "playfab/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace demo_test;

const std::string SECRET = "demo-test-secret-0123456789abcde";

class DemoCloudLifetimeTest : public DemoGameTest {
protected:
    void SetUp() override {
        DemoGameTest::SetUp();
        fake.serveShelf();
        // The session configuration answers late, so that a game often goes while its fetch still runs.
        fake.backend.script("GET", CONFIGURATION, std::vector<nbx::test::Answer>(200, {200, "", true, 150}));
        for (const auto& [name, value] : environment())
            setenv(name.c_str(), value.c_str(), 1);
        savedPlayFab = playfab::settings();
        // The device id is kept in the keychain under the program's identifier, as the shell sets it.
        pf::KeychainAccessController::setBundleIdentifier("org.kestra.demo");
        cloud::installServices(framework::BundleSettings::fromBundle());
    }
    void TearDown() override {
        DemoGameTest::TearDown();
        // Whatever still ends after the last game goes to no game.
        for (int i = 0; i < 30; ++i)
            lang::event::EventProcessor::updateDefault(0);
        gamelua::VeltraCloudManager::installServiceMakers({});
        gamelua::setCloudDomain("");
        playfab::setSettings(savedPlayFab);
        pf::KeychainAccessController::setBundleIdentifier("");
        for (const auto& [name, value] : environment())
            unsetenv(name.c_str());
        fake.backend.release();
        fake.backend.stop();
    }

    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"KESTRA_CLOUD_DOMAIN", fake.backend.base()},
                {"KESTRA_PLAYFAB_BASE_URL", fake.backend.base()},
                {"KESTRA_CLIENT_SECRET", SECRET}};
    }
    // A frame as the shell runs it: the event queue, the game, then the update event the cloud
    // services hear.
    void shellFrame() {
        const float dt = 1.0f / 60;
        lang::event::EventProcessor::updateDefault(dt);
        frame();
        lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_UPDATE, dt,
                                                        static_cast<gr::Context*>(context.ptr()));
    }

    DemoCloud fake{SECRET, KESTRA_PLAYFAB_TITLE};
    playfab::Settings savedPlayFab;
};

TEST_F(DemoCloudLifetimeTest, theGameMadeAndDestroyedFiftyTimesDuringItsStartLeavesNothingBehindThatRuns) {
    // Seeded: a failing run is repeated as it was.
    std::mt19937 random(119);
    std::uniform_int_distribution<int> framesBeforeQuitting(0, 120), framesBetween(0, 3);
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        start();
        const int frames = framesBeforeQuitting(random);
        for (int i = 0; i < frames; ++i)
            shellFrame();
        stop();
        // Answers of the game just gone arrive while the next one is made, or just before.
        for (int i = framesBetween(random); i > 0; --i)
            lang::event::EventProcessor::updateDefault(1.0f / 60);
        forgetSettings();
    }
    // The services reached the fake: the runs were the cloud's, not offline ones.
    EXPECT_GT(fake.backend.seen("POST", "/session/1/apps/" + CLIENT_ID + "/sessions").size(), 0u);
    EXPECT_GT(fake.backend.seen("GET", CONFIGURATION).size(), 0u);
    EXPECT_GT(fake.backend.seen("GET", CHANNEL_CONTENT).size(), 0u);
}

} // namespace
