/*
 * Checks how local notifications are scheduled, stored as JSON in the app data root, shown and
 * reported. An added item waits in the schedule and its file until update() finds its time reached
 * and hands it to the presenter; running the callback given along with it tells the listeners the
 * event name. The schedule, clock, presenter and listeners are reached through static functions,
 * so the fixture installs its own for each test and removes them afterwards. Tests pass time by
 * assigning to clock and act out a restart with reload().
 */
#include "PfTestSupport.h"

#include "pf/AppSettings.h"
#include "pf/LocalNotifications.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pf {
namespace {

// Keeps the activation callbacks instead of running them, so that a test decides when the user
// reacts. Both vectors grow together: activations[i] belongs to shown[i].
class RecordingPresenter : public LocalNotifications::Presenter {
public:
    void show(const LocalNotifications::Item& item, std::function<void()> activated) override {
        shown.push_back(item);
        activations.push_back(std::move(activated));
    }
    std::vector<LocalNotifications::Item> shown;
    std::vector<std::function<void()>> activations;
};

class RecordingListener : public LocalNotificationsListener {
public:
    void onLocalNotification(const std::string& eventName) override { heard.push_back(eventName); }
    std::vector<std::string> heard;
};

// A fresh app data root with an empty schedule, a clock the test moves and recorded notifications.
class LocalNotificationsTest : public test::PfRoots {
protected:
    void SetUp() override {
        PfRoots::SetUp();
        // The lambda reads the member at each call, so assigning to clock is enough to move time.
        // It has to be set before reload(), which compares stored fire times with it.
        LocalNotifications::setClock([this] { return clock; });
        LocalNotifications::setPresenter(presenter);
        LocalNotifications::reload();
        LocalNotifications::addListener(&listener);
    }
    void TearDown() override {
        // The listener is registered by address and is a member of the fixture, so it must be
        // taken out before the fixture is destroyed.
        LocalNotifications::removeListener(&listener);
        LocalNotifications::setPresenter(nullptr);
        LocalNotifications::setClock(nullptr);
        AppSettings::registerDefaults(std::string("/nonexistent"));
        LocalNotifications::reload();
        PfRoots::TearDown();
    }
    // May be called again within a test: the file is overwritten and registered anew, and the
    // later values then hold.
    void defaults(const std::string& json) {
        std::ofstream(dir + "registered.json") << json;
        AppSettings::registerDefaults(dir + "registered.json");
    }
    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const auto& item : LocalNotifications::scheduled())
            result.push_back(item.eventName);
        return result;
    }

    double clock = 1000;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    RecordingListener listener;
    LocalNotifications notifications;
};

TEST_F(LocalNotificationsTest, OnePendingItemPerEventName) {
    EXPECT_TRUE(notifications.addNotificationAfter("daily", "first", "drawable/notification_icon", "", 60));
    EXPECT_TRUE(notifications.addNotificationAfter("daily", "second", "", "", 120));
    EXPECT_TRUE(notifications.addNotificationAfter("now", "at once", "", "", 0));
    const auto items = LocalNotifications::scheduled();
    // The second "daily" replaces the first, so its time is 1000 + 120 = 1120. A delay of 0 is
    // accepted and waits at 1000 until update() runs. The order is that of adding, not of firing.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "second");
    EXPECT_EQ(items[0].fireTime, 1120);
    EXPECT_FALSE(items[0].sound) << "no sound setting counts as silent";
    EXPECT_EQ(items[1].fireTime, 1000);
}

TEST_F(LocalNotificationsTest, NegativeDelaysAndSwitchedOffNotificationsPostNothing) {
    test::LogCapture log;
    // The capture has to exist before the call, since it holds only what is logged during its
    // lifetime.
    EXPECT_FALSE(notifications.addNotificationAfter("late", "x", "", "", -0.5f));
    EXPECT_TRUE(log.has(lang::log::WARNING, "Notification -0.500000 seconds in the past; 'late' not posted"));
    defaults(R"({"notifications": false})");
    EXPECT_FALSE(notifications.addNotificationAfter("off", "x", "", "", 5));
    EXPECT_TRUE(names().empty());
    defaults(R"({"notifications": true, "notificationsSound": true})");
    EXPECT_TRUE(notifications.addNotificationAfter("on", "x", "", "", 5));
    EXPECT_TRUE(LocalNotifications::scheduled().at(0).sound);
}

TEST_F(LocalNotificationsTest, RemovingCancelsTheFirstMatchOnly) {
    // Two items with one name, as an older schedule may hold.
    std::ofstream(appData + "localnotifications.json")
        << R"([{"eventName":"a","text":"1","fireTime":2000,"sound":false},)"
           R"({"eventName":"b","text":"2","fireTime":2000,"sound":false},)"
           R"({"eventName":"a","text":"3","fireTime":3000,"sound":true}])";
    LocalNotifications::reload();
    // Taking the first "a" from a, b, a leaves b, a. The fire times lie after the clock's 1000, as
    // reload() would otherwise drop the items itself.
    EXPECT_TRUE(notifications.removeNotification("a"));
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "a"}));
    EXPECT_FALSE(notifications.removeNotification("missing"));
    notifications.removeAllNotifications();
    EXPECT_TRUE(names().empty());
}

TEST_F(LocalNotificationsTest, TheScheduleSurvivesARestartAndDueItemsReachTheListeners) {
    notifications.addNotificationAfter("soon", "Come back!", "", "", 10);
    notifications.addNotificationAfter("later", "Later", "", "", 100);
    notifications.addNotificationAfter("gone", "Gone", "", "", 5);
    // The items are due at 1010, 1100 and 1005, so at 1006 only "gone" has passed. Reloading drops
    // it with a log line, and it is not shown late.
    clock = 1006;
    test::LogCapture log;
    LocalNotifications::reload();
    EXPECT_EQ(names(), (std::vector<std::string>{"soon", "later"}));
    EXPECT_TRUE(log.has(lang::log::INFO, "'gone'"));

    notifications.update();
    EXPECT_TRUE(presenter->shown.empty());
    // Exactly the fire time of "soon": an item is due as soon as the clock equals it.
    clock = 1010;
    notifications.update();
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].text, "Come back!");
    EXPECT_EQ(names(), std::vector<std::string>{"later"});
    // Showing an item tells the listeners nothing; they hear of it once its activation runs.
    EXPECT_TRUE(listener.heard.empty());
    presenter->activations[0]();
    EXPECT_EQ(listener.heard, std::vector<std::string>{"soon"});
    LocalNotifications::reload();
    EXPECT_EQ(names(), std::vector<std::string>{"later"}) << "shown items are gone from the file too";
}

TEST_F(LocalNotificationsTest, CorruptSchedulesReadAsEmpty) {
    // Covers text that does not parse, a wrong outer type, and items with a missing or mistyped
    // field. Each must give an empty schedule without an exception.
    for (const char* text :
         {"", "[", "{}", "[1]", R"([{"eventName":"a"}])", R"([{"eventName":"a","text":"t"}])",
          R"([{"eventName":1,"text":"t","fireTime":2000}])", "\x01\x02\x03", "[[[[[[[[[[[[[[[["}) {
        std::ofstream(appData + "localnotifications.json") << text;
        LocalNotifications::reload();
        EXPECT_TRUE(names().empty()) << text;
    }
    // Items are judged one by one, so a bad entry does not take its valid neighbour with it.
    std::ofstream(appData + "localnotifications.json")
        << R"([{"eventName":"bad"},{"eventName":"good","text":"t","fireTime":5000}])";
    LocalNotifications::reload();
    EXPECT_EQ(names(), std::vector<std::string>{"good"});
}

TEST_F(LocalNotificationsTest, ListenersAreKeptOnceEach) {
    RecordingListener other;
    LocalNotifications::addListener(&other);
    // The second registration has no effect: "e" is heard once, and a single removal is enough to
    // keep "f" away.
    LocalNotifications::addListener(&other);
    LocalNotifications::notifyListeners("e");
    LocalNotifications::removeListener(&other);
    LocalNotifications::notifyListeners("f");
    EXPECT_EQ(other.heard, std::vector<std::string>{"e"});
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"e", "f"}));
}

} // namespace
} // namespace pf
