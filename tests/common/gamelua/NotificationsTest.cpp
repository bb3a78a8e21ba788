/*
 * Drives the notification functions from Lua chunks and checks what reaches the schedule, the
 * presenter, the cloud service and the scripts. A chunk schedules through gamelua, update() hands
 * due items to the presenter, and calling the recorded closure plays the part of a user opening
 * one, which leads back into Lua. The schedule, presenter, clock and service makers are static
 * state that outlives a test, so the fixture sets or clears them around each one. The helpers that
 * evaluate Lua need makeRecording() first, because it makes the game and defines the recording
 * functions.
 */
#include "GameLuaFixture.h"

#include "gamelua/Notifications.h"
#include "gamelua/VeltraCloudManager.h"
#include "lua/LuaException.h"
#include "pf/AppSettings.h"
#include "pf/LocalNotifications.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Shows nothing; the test opens what it was given.
class RecordingPresenter : public pf::LocalNotifications::Presenter {
public:
    // Keeps the closure instead of calling it, so a test decides when, or whether, the
    // notification is opened. Both vectors grow together, so shown[i] and opened[i] belong to the
    // same item.
    void show(const pf::LocalNotifications::Item& item, std::function<void()> activated) override {
        shown.push_back(item.eventName);
        opened.push_back(std::move(activated));
    }
    std::vector<std::string> shown;
    std::vector<std::function<void()>> opened;
};

class RecordingRemoteNotifications : public gamelua::RemoteNotificationsService {
public:
    void initialize() override {}
    void activate(bool) override {}
    std::string getName() override { return "remoteNotifications"; }
    void resetRegistration() override { ++requests; }
    void onDateUpdated() override { ++dates; }
    int requests = 0;
    int dates = 0;
};

// A schedule of its own in the fresh app data, a fixed clock, and scripts that record what they hear.
class NotificationsTest : public gamelua_test::GameLuaTest {
protected:
    void SetUp() override {
        GameLuaTest::SetUp();
        pf::LocalNotifications::reload();
        pf::LocalNotifications::setPresenter(presenter);
        // The lambda reads the member through this, so changing now in a test moves the time at
        // once, without installing a new clock.
        pf::LocalNotifications::setClock([this] { return now; });
        pf::AppSettings::registerDefaults(appData + "no-defaults.json");
    }
    // The installed clock holds a pointer to this fixture, so it has to be replaced before the
    // fixture is destroyed; otherwise a later read of the time would go through a dangling
    // pointer.
    void TearDown() override {
        GameLuaTest::TearDown();
        gamelua::VeltraCloudManager::installServiceMakers({});
        pf::LocalNotifications::setPresenter(nullptr);
        pf::LocalNotifications::setClock({});
        pf::LocalNotifications::reload();
        pf::AppSettings::registerDefaults(appData + "no-defaults.json");
    }

    // The cloud manager made from now on holds this service.
    static void install(const std::shared_ptr<gamelua::IVeltraCloudService>& service) {
        // The maker ignores its argument and returns the same shared object on each call, so the
        // test can read the counters on its own handle. Call this before createCloudServices.
        gamelua::VeltraCloudManager::installServiceMakers({[service](const auto&) { return service; }});
    }
    // Each event is stored as id(type,textString). Both fields must be strings or numbers, because
    // Lua raises an error when it concatenates nil. The opened function hears nothing until a test
    // registers its name as the callback.
    gamelua::GameLua& makeRecording() {
        make();
        run("heard = {}\n"
            "function gamelua.notifyEventManager(id, p) heard[#heard + 1] = id .. '(' .. p.type .. ',' .. "
            "p.textString .. ')' end\n"
            "function gamelua.opened(name) heard[#heard + 1] = 'opened ' .. name end\n");
        return *game;
    }
    // Passes the value through the Lua global result, which the next call overwrites. Since
    // tostring is applied, answers compare as text: a boolean comes back as "true" and nil as
    // "nil".
    std::string eval(const std::string& expression) {
        run("result = tostring(" + expression + ")");
        return state->getGlobals()->get<std::string>("result");
    }
    std::string heard() { return eval("table.concat(heard, '|')"); }
    static std::vector<std::string> scheduled() {
        std::vector<std::string> names;
        for (const auto& item : pf::LocalNotifications::scheduled())
            names.push_back(item.eventName + ":" + item.text);
        return names;
    }
    // The file is written before it is registered, so a call replaces the contents that the
    // previous one left under the same name.
    void defaults(const std::string& json) {
        writeFile(appData + "defaults.json", json);
        pf::AppSettings::registerDefaults(appData + "defaults.json");
    }

    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    // Seconds: a delay of 90 gives a fire time of 1000000 + 90 = 1000090.
    double now = 1000000;
};

TEST_F(NotificationsTest, schedulingKeepsOneNotificationPerEventName) {
    makeRecording();
    EXPECT_EQ(eval("gamelua.addNotificationAfter('lives', 60, 'first')"), "true");
    EXPECT_EQ(eval("gamelua.addNotificationAfter('lives', 90, 'second')"), "true");
    EXPECT_EQ(eval("gamelua.addNotificationAfter('now', 0, 'at once')"), "true");
    EXPECT_EQ(scheduled(), (std::vector<std::string>{"lives:second", "now:at once"}));
    EXPECT_EQ(pf::LocalNotifications::scheduled()[0].fireTime, now + 90);
    // The clock has not moved, so only the item with delay 0 is due; 'lives' still has 90 seconds
    // to wait.
    game->notifications->update();
    EXPECT_EQ(presenter->shown, std::vector<std::string>{"now"});
}

TEST_F(NotificationsTest, aDelayInThePastIsRefusedWithAWarning) {
    makeRecording();
    EXPECT_EQ(eval("gamelua.addNotificationAfter('late', -1, 'x')"), "false");
    EXPECT_TRUE(log.has(lang::log::WARNING, "Notification -1.000000 seconds in the past; 'late' not posted"));
    EXPECT_TRUE(scheduled().empty());
}

TEST_F(NotificationsTest, switchesInTheSettingsAndTheDefaultsStopScheduling) {
    struct Case {
        const char* defaults;
        const char* setting;
        const char* answer;
    };
    // With nil in the settings the defaults decide, and either default switch set to false stops
    // scheduling. In the settings the boolean false refuses, while the number 0 does not, in line
    // with Lua's own truth rules.
    const Case cases[] = {
        {"{}", "nil", "true"},
        {"{}", "true", "true"},
        {"{}", "false", "false"},
        {"{}", "0", "true"},
        {R"({"gamenotifications": false})", "nil", "false"},
        {R"({"gamenotifications": true})", "nil", "true"},
        {R"({"notifications": false})", "nil", "false"},
    };
    makeRecording();
    for (const Case& c : cases) {
        defaults(c.defaults);
        run(std::string("gamelua.settings.notificationsEnabled = ") + c.setting);
        EXPECT_EQ(eval("gamelua.addNotificationAfter('n', 5, 't')"), c.answer) << c.defaults << c.setting;
        EXPECT_EQ(scheduled().size(), std::string(c.answer) == "true" ? 1u : 0u);
        // Without this, the item accepted in the second row would still be scheduled in the third,
        // where a size of 0 is expected.
        pf::LocalNotifications().removeAllNotifications();
    }
}

TEST_F(NotificationsTest, withoutTheSettingsTableSchedulingIsAScriptError) {
    makeRecording();
    run("gamelua.settings = nil");
    EXPECT_THROW(run("gamelua.addNotificationAfter('n', 5, 't')"), lua::LuaException);
    EXPECT_TRUE(scheduled().empty());
}

TEST_F(NotificationsTest, removingAndSwitchingOff) {
    makeRecording();
    auto remote = std::make_shared<RecordingRemoteNotifications>();
    install(remote);
    game->createCloudServices(config);
    run("gamelua.addNotificationAfter('a', 5, 't') gamelua.addNotificationAfter('b', 5, 't')");
    EXPECT_EQ(eval("gamelua.removeNotification('unknown')"), "false");
    EXPECT_EQ(eval("gamelua.removeNotification('a')"), "true");
    EXPECT_EQ(scheduled(), std::vector<std::string>{"b:t"});
    // Switching on leaves the schedule alone, so 'b' stays. Each switch, on or off, resets the
    // remote registration once, which takes the counter to 1 here and to 2 below.
    run("gamelua.setNotificationsEnabled(true)");
    EXPECT_EQ(scheduled().size(), 1u);
    EXPECT_EQ(remote->requests, 1);
    run("gamelua.setNotificationsEnabled(false)");
    EXPECT_TRUE(scheduled().empty());
    EXPECT_EQ(remote->requests, 2);
    run("gamelua.addNotificationAfter('c', 5, 't') gamelua.removeAllNotifications() "
        "gamelua.refreshVeltraCloudManager()");
    EXPECT_TRUE(scheduled().empty());
}

// createCloudServices is not called here, so switching off has to cancel the schedule without
// relying on a remote service.
TEST_F(NotificationsTest, switchingWithoutCloudServicesOnlyCancels) {
    makeRecording();
    run("gamelua.addNotificationAfter('a', 5, 't') gamelua.setNotificationsEnabled(false)");
    EXPECT_TRUE(scheduled().empty());
}

TEST_F(NotificationsTest, anOpenedNotificationReachesTheScripts) {
    makeRecording();
    run("gamelua.setNotificationCallback('opened')");
    // The game is told it is inactive before the notification is opened. In that state an
    // analytics event precedes the callback; after notifyActivation(true) below, the callback
    // alone is heard.
    game->notifyActivation(false);
    run("gamelua.addNotificationAfter('lives', 10, 'Lives are full')");
    // Lands exactly on the fire time, which shows that an item is due at equality and not only
    // after it.
    now += 10;
    game->notifications->update();
    ASSERT_EQ(presenter->opened.size(), 1u);
    presenter->opened[0]();
    EXPECT_EQ(heard(), "EID_ANALYTICS_PUSH_NOTIFICATION_WORKED(lives,)|opened lives");

    run("heard = {}");
    game->notifyActivation(true);
    pf::LocalNotifications::notifyListeners("lives");
    EXPECT_EQ(heard(), "opened lives");

    run("heard = {} gamelua.setNotificationCallback('')");
    pf::LocalNotifications::notifyListeners("lives");
    EXPECT_EQ(heard(), "");
}

TEST_F(NotificationsTest, aRaisingCallbackReachesTheCaller) {
    makeRecording();
    run("function gamelua.opened() error('broken') end gamelua.setNotificationCallback('opened')");
    // The error leaves onLocalNotification as a C++ exception, so whoever delivers notifications
    // must be ready for it.
    EXPECT_THROW(game->onLocalNotification("x"), lua::LuaException);
}

TEST_F(NotificationsTest, thePaymentStateIsTheScriptsBoolean) {
    makeRecording();
    run("function gamelua.isInPaymentState() return true end");
    EXPECT_TRUE(game->notifications->isInPaymentState());
    run("function gamelua.isInPaymentState() return false end");
    EXPECT_FALSE(game->notifications->isInPaymentState());
    run("function gamelua.isInPaymentState() return 1 end");
    // The number 1 would count as true in a Lua condition, but the answer is checked for its type
    // and not converted.
    EXPECT_NE(thrownText<lua::LuaException>([&] {
                  game->notifications->isInPaymentState();
              }).find("Excepted type BOOLEAN at stack position -1 but found NUMBER"),
              std::string::npos);
    run("gamelua.isInPaymentState = nil");
    // rfind with position 0 can match only at the start, so a result of 0 means that the message
    // begins with this text.
    EXPECT_EQ(thrownText<lua::LuaException>([&] {
                  game->notifications->isInPaymentState();
              }).rfind("Excepted type FUNCTION at stack position -1 but found NIL", 0),
              0u);
    // The calls that threw must also have popped what they pushed; otherwise each failure would
    // leave a value on the Lua stack.
    EXPECT_EQ(state->getTop(), 0);
}

TEST_F(NotificationsTest, aNewDateGoesToTheCloudThenToTheScripts) {
    makeRecording();
    auto remote = std::make_shared<RecordingRemoteNotifications>();
    install(remote);
    game->createCloudServices(config);
    run("dates = 0 function gamelua.dateUpdated() dates = dates + 1 end");
    game->notifications->onDateUpdated();
    EXPECT_EQ(remote->dates, 1);
    EXPECT_EQ(eval("dates"), "1");
    run("gamelua.dateUpdated = nil");
    // The dateUpdated function is required: its absence raises an error instead of being skipped.
    EXPECT_THROW(game->notifications->onDateUpdated(), lua::LuaException);
}

} // namespace
