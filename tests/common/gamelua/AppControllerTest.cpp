/*
 * Checks how launch options, the settings bundle and Game Center events reach the application's
 * state and its scripts. The launch options and the registered defaults are static, and the
 * session delegate is a singleton, so the fixtures and resetLaunch put them back around the tests.
 * The delegate tests swap script functions and the alert presenter for recorders, then compare
 * what was called or shown, and in which order.
 */
#include "GameLuaFixture.h"

#include "framework/Options.h"
#include "gamelua/AppController.h"
#include "gamelua/GameCenterSessionDelegate.h"
#include "gamelua/Scores.h"
#include "lang/event/EventProcessor.h"
#include "pf/AlertBox.h"
#include "pf/AppSettings.h"

#include <string>
#include <vector>

namespace {

using gamelua::AppController;
using gamelua::GameCenterError;
using gamelua::GameCenterSessionDelegate;

// The options live in static state, so without this a flag set by one case would still be set in
// the next.
void resetLaunch() {
    AppController::setHasLocationOption(false);
    AppController::setHasLocalNotificationOption(false);
    AppController::setHasRemoteNotificationOption(false);
    AppController::setLocalNotificationEventName("");
    AppController::setRemoteNotificationPayload("");
}

TEST(AppControllerTest, launchOptionsAreRecorded) {
    struct Case {
        std::vector<std::string> args;
        bool answer, location, local, remote;
        const char* eventName;
        const char* payload;
    };
    // The first row gives both a location and a local notification: the location wins and the
    // notification is not recorded. A local notification alone is recorded but answers false,
    // while a remote one answers true.
    const Case cases[] = {
        {{"--launch-location", "--launch-local-notification", "daily"}, true, true, false, false, "", ""},
        {{"--launch-local-notification", "daily"}, false, false, true, false, "daily", ""},
        {{"--launch-remote-notification", R"({"aps":{}})"}, true, false, false, true, "", R"({"aps":{}})"},
        {{}, false, false, false, false, "", ""},
    };
    for (const Case& c : cases) {
        resetLaunch();
        const framework::LaunchOptions options = framework::Options::parse(c.args).launch;
        EXPECT_EQ(AppController::handleAppSpecificLaunchingOptions(options), c.answer) << c.args.size();
        EXPECT_EQ(AppController::hasLocationOption(), c.location);
        EXPECT_EQ(AppController::hasLocalNotificationOption(), c.local);
        EXPECT_EQ(AppController::hasRemoteNotificationOption(), c.remote);
        EXPECT_EQ(AppController::localNotificationEventName(), c.eventName);
        EXPECT_EQ(AppController::remoteNotificationPayload(), c.payload);
    }
    resetLaunch();
}

// Holds the data roots by pointer because they are built over the bundle path, after the base
// SetUp has run, and are let go before the base TearDown.
class SettingsBundleTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        data = std::make_unique<common_test::DataRoots>(bundle);
        // Registered defaults are static, so an empty set is registered before and after each test
        // to keep keys from leaking into the next one.
        pf::AppSettings::registerDefaults(util::JSON());
    }
    void TearDown() override {
        pf::AppSettings::registerDefaults(util::JSON());
        data.reset();
        TempRoots::TearDown();
    }
    common_test::LogRecorder log;
    std::unique_ptr<common_test::DataRoots> data;
};

TEST_F(SettingsBundleTest, specifierDefaultsAreRegistered) {
    // Two entries have both a key and a default. The group without a key, the key without a
    // default and the bare number must be passed over without stopping the rest.
    data->write("Settings.bundle/Notifications.json",
                R"({"PreferenceSpecifiers": [
                     {"Type": "PSGroupSpecifier", "Title": "Notifications"},
                     {"Key": "notifications", "DefaultValue": true},
                     {"Key": "gamenotifications", "DefaultValue": false},
                     {"Key": "noDefault"}, 7]})");
    AppController::registerDefaultsFromSettingsBundle();
    pf::AppSettings settings;
    EXPECT_TRUE(settings.getBool("notifications"));
    // A default of false reads the same as a missing key through getBool, so hasKey is what shows
    // that it was registered.
    EXPECT_TRUE(settings.hasKey("gamenotifications"));
    EXPECT_FALSE(settings.getBool("gamenotifications"));
    EXPECT_FALSE(settings.hasKey("noDefault"));
    EXPECT_EQ(log.count("registerDefaultsFromSettingsBundle: notifications"), 1);
    EXPECT_EQ(log.count("registerDefaultsFromSettingsBundle: gamenotifications"), 1);
}

TEST_F(SettingsBundleTest, brokenOrMissingDefaultsRegisterNothing) {
    // The null entry means no file at all and has to come first, since a file written by a later
    // pass stays on disk. The last text breaks off inside "true", after a key that must still not
    // be registered.
    const char* files[] = {nullptr,
                           "",
                           "{",
                           R"({"PreferenceSpecifiers": 3})",
                           R"({"Other": []})",
                           "[]",
                           R"({"PreferenceSpecifiers": [{"Key": "notifications", "DefaultValue": tr)"};
    for (const char* file : files) {
        if (file) data->write("Settings.bundle/Notifications.json", file);
        AppController::registerDefaultsFromSettingsBundle();
        EXPECT_FALSE(pf::AppSettings().hasKey("notifications")) << (file ? file : "(none)");
    }
    // A file bigger than a settings list is not read.
    const std::string padded =
        R"({"PreferenceSpecifiers": [{"Key": "notifications", "DefaultValue": true}]})" +
        std::string(1 << 20, ' ');
    // The text is valid JSON with a usable entry, and the spaces alone bring it to 1048576 bytes,
    // so it goes over the limit by the length of the JSON. Nothing but its size can be the reason
    // for refusing it.
    data->write("Settings.bundle/Notifications.json", padded);
    AppController::registerDefaultsFromSettingsBundle();
    EXPECT_FALSE(pf::AppSettings().hasKey("notifications"));
    EXPECT_TRUE(log.has(lang::log::WARNING, "Unable to read Settings.bundle/Notifications.json: " + bundle +
                                                "Settings.bundle/Notifications.json is too large: " +
                                                std::to_string(padded.size()) + " bytes, limit 1048576"));
}

// Runs the delegate against a real game object while recording the script functions it calls and
// the alerts it raises.
class SessionDelegateTest : public gamelua_test::GameLuaTest {
protected:
    void SetUp() override {
        GameLuaTest::SetUp();
        make();
        // The recorders replace the functions in the gamelua table, so this has to follow make().
        // Each appends its own name, which keeps the order of the calls.
        run("calls = {}\n"
            "for _, name in ipairs({'enableGameCenter', 'disableGameCenter', 'hideLoadingInitGameCenter'}) "
            "do\n"
            "  gamelua[name] = function() calls[#calls + 1] = name end\n"
            "end\n");
        // Records an alert as title, message and first button joined by bars, and answers 0 in
        // place of a player's choice.
        pf::AlertBox::setPresenter([this](const pf::AlertBox::Shown& shown) {
            alerts.push_back(shown.title + "|" + shown.message + "|" + shown.buttons.at(0));
            return 0;
        });
        delegate.setGameCenter(game.get(), nullptr);
    }
    void TearDown() override {
        // The delegate outlives the test, so it must drop the game before the base TearDown. The
        // presenter captures this fixture and has to go for the same reason.
        delegate.setGameCenter(nullptr, nullptr);
        pf::AlertBox::setPresenter({});
        GameLuaTest::TearDown();
    }
    // Joins the recorded names with spaces, in call order. Lua lists start at 1, hence the loop
    // bounds.
    std::string calls() {
        std::string all;
        const lua::LuaTable list = state->getGlobals()->getTable("calls");
        for (int i = 1; i <= list.getSize(); ++i)
            all.append(all.empty() ? "" : " ").append(list.get<std::string>(i));
        return all;
    }

    GameCenterSessionDelegate& delegate = GameCenterSessionDelegate::instance();
    std::vector<std::string> alerts;
};

TEST_F(SessionDelegateTest, signingOutDisablesThenHidesTheLoadingIndicator) {
    run("gamelua.gameCenterEnabled = true");
    delegate.authenticationChanged(false);
    EXPECT_EQ(calls(), "disableGameCenter hideLoadingInitGameCenter");
    // Emptied so that the next check sees signing in alone. It hides the indicator and does not
    // call enableGameCenter, which is recorded too and would show up.
    run("calls = {}");
    delegate.authenticationChanged(true);
    EXPECT_EQ(calls(), "hideLoadingInitGameCenter");
}

TEST_F(SessionDelegateTest, errorsBecomeAlertsByTheirTable) {
    const std::string gk = GameCenterSessionDelegate::GAME_CENTER_DOMAIN;
    struct Case {
        GameCenterError error;
        bool show;
        const char* alert;
    };
    // In the Game Center domain, codes 2 and 7 stay silent even when showing is asked for, and
    // code 3 shows its own text. In the other domain, "Offline" is shown as it is when the fourth
    // member is true and gives way to the general sentence when it is false. With show false there
    // is no alert in either domain.
    const Case cases[] = {
        {{gk, 2, "Cancelled", true}, true, nullptr},
        {{gk, 7, "In progress", true}, true, nullptr},
        {{gk, 3, "Network down", true}, false, nullptr},
        {{gk, 3, "Network down", true}, true, "Network down||OK"},
        {{gk, 3, "", false}, true, nullptr},
        {{"NSURLErrorDomain", 1, "Offline", true}, true, "Offline||OK"},
        {{"NSURLErrorDomain", 1, "Offline", false}, true, "Error occured, when accessing Game Center.||OK"},
        {{"NSURLErrorDomain", 1, "", false}, true, nullptr},
        {{"NSURLErrorDomain", 1, "Offline", true}, false, nullptr},
    };
    for (const Case& c : cases) {
        alerts.clear();
        delegate.showAlert(c.error, c.show);
        // Flushes waiting alerts before the check, so a silent case cannot pass merely because its
        // alert was still pending.
        pf::AlertBox::showPending();
        if (c.alert) {
            // Stops the test here if nothing was shown, since the next line reads the first alert.
            ASSERT_EQ(alerts.size(), 1u) << c.error.localizedDescription;
            EXPECT_EQ(alerts[0], c.alert);
        } else {
            EXPECT_TRUE(alerts.empty()) << c.error.localizedDescription << " " << c.error.code;
        }
    }
    EXPECT_EQ(calls(), "");
}

TEST_F(SessionDelegateTest, anUnsupportedServiceTurnsGameCenterOffForGood) {
    delegate.registerForAuthenticationNotification();
    // Code 16 is handled apart from the codes in the table above: it raises no alert but calls
    // disableGameCenter.
    delegate.showAlert({GameCenterSessionDelegate::GAME_CENTER_DOMAIN, 16, "Not supported", true}, true);
    pf::AlertBox::showPending();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(calls(), "disableGameCenter");
    EXPECT_FALSE(game->isTrue("gameCenterSupported"));
    // A missing value would not be true either, so the type check proves that false was really
    // stored.
    EXPECT_EQ(game->getType("gameCenterSupported"), LUA_TBOOLEAN);
    // It no longer follows the player.
    lang::event::EventProcessor::getDefault()->fire(gamerservices::GamerService::EVENT_AUTHENTICATION_STATUS,
                                                    gamerservices::GamerService::SIGNED_IN);
    // A sign-in normally adds hideLoadingInitGameCenter, so an unchanged list shows that the event
    // no longer reaches the delegate.
    EXPECT_EQ(calls(), "disableGameCenter");
}

} // namespace
