#pragma once

#include "lang/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pf {

class LocalNotificationsListener {
public:
    virtual ~LocalNotificationsListener() = default;
    virtual void onLocalNotification(const std::string& eventName) = 0;
};

// Reminders tagged with event names, kept in the app data and shown while the game runs (update).
// Nothing is shown once the game has exited; items already due when it starts again are dropped.
class LocalNotifications : public lang::Object {
public:
    struct Item {
        std::string eventName;
        std::string text;
        // Seconds since 1970.
        double fireTime = 0;
        bool sound = false;
    };

    // Shows a notification on the desktop; activated runs on the main thread from poll.
    class Presenter {
    public:
        virtual ~Presenter() = default;
        virtual void show(const Item& item, std::function<void()> activated) = 0;
        virtual void poll() {}
    };

    static bool isSupported() { return true; }

    // The icon and the further text are not used here. False for a negative delay (with a warning)
    // or when the "notifications" setting is false. One pending item per event name.
    bool addNotificationAfter(const std::string& eventName, const std::string& text, const std::string& icon,
                              const std::string& further, float delaySeconds);
    // Cancels the first item with the event name; false when there is none.
    bool removeNotification(const std::string& eventName);
    void removeAllNotifications();

    static void addListener(LocalNotificationsListener* listener);
    static void removeListener(LocalNotificationsListener* listener);
    static void notifyListeners(const std::string& eventName);

    // The per-frame hook: shows the items that are due and delivers activations.
    void update();

    static std::vector<Item> scheduled();
    // Replaces the libnotify presenter (null restores it) and the clock (empty restores it).
    static void setPresenter(std::shared_ptr<Presenter> presenter);
    static void setClock(std::function<double()> clock);
    // Reads the schedule file again as at start.
    static void reload();
};

} // namespace pf
