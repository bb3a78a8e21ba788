/*
 * Keeps a list of timed notifications in memory, mirrors it in a JSON file and shows each one when
 * its time comes. The list is loaded at first use, and adding, removing or firing writes it back
 * whole. Nothing fires by itself: update() has to be called regularly, as it moves due items out
 * of the list, hands them to the presenter and polls it. The presenter's callback leads back to
 * the registered listeners. All of this shares one state without a lock, so calls must not overlap
 * between threads.
 */
#include "pf/LocalNotifications.h"

#include "io/AppDataOutputStream.h"
#include "io/PathName.h"
#include "io/Roots.h"
#include "lang/Log.h"
#include "linux/NotifyPresenter.h"
#include "pf/AppSettings.h"
#include "util/JSON.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

namespace pf {
namespace {

constexpr const char* TAG = "LocalNotificationsImpl";
constexpr const char* SCHEDULE_FILE = "localnotifications.json";
constexpr std::streamoff MAX_SCHEDULE_BYTES = 1 << 20;

struct State {
    bool loaded = false;
    std::vector<LocalNotifications::Item> items;
    std::vector<LocalNotificationsListener*> listeners;
    std::shared_ptr<LocalNotifications::Presenter> presenter;
    std::function<double()> clock;
    std::once_flag permission;
};

State& state() {
    // Never deleted, so it can still be used while static objects are being destroyed.
    static State* shared = new State;
    return *shared;
}

// Seconds since the system clock's epoch, unless setClock() supplied another source; fire times
// are on the same scale.
double now() {
    if (state().clock) return state().clock();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string schedulePath() {
    return PathName(io::getAppDataRoot(), SCHEDULE_FILE).path();
}

std::vector<LocalNotifications::Item> readSchedule() {
    std::vector<LocalNotifications::Item> items;
    std::ifstream in(schedulePath(), std::ios::binary);
    if (!in) return items;
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().size() > static_cast<size_t>(MAX_SCHEDULE_BYTES)) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Notification schedule is too large; dropped");
        return items;
    }
    // Text that does not parse, or is not a list, yields an empty schedule, while a malformed
    // entry costs only itself. A missing sound flag reads as false.
    try {
        const util::JSON list = util::JSON::parse(text.str());
        if (list.getType() != util::JSON::Array) throw lang::Exception("not a list");
        for (const util::JSON& entry : list.getArray()) {
            auto name = entry.findString("eventName");
            auto body = entry.findString("text");
            auto time = entry.findNumber("fireTime");
            auto sound = entry.findBool("sound");
            if (!name || !body || !time || !std::isfinite(*time)) {
                KESTRA_LOG(TAG, lang::log::ERROR, "Malformed entry in the notification schedule skipped");
                continue;
            }
            items.push_back({*name, *body, *time, sound && *sound});
        }
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Notification schedule is corrupt: %s", e.what());
        items.clear();
    }
    return items;
}

// Rewrites the full list. A failure is only logged, so memory stays ahead of the file until a
// later write succeeds.
void writeSchedule() {
    util::JSON list(util::JSON::Array);
    for (const auto& item : state().items) {
        util::JSON entry(util::JSON::Object);
        entry["eventName"] = item.eventName;
        entry["text"] = item.text;
        entry["fireTime"] = item.fireTime;
        entry["sound"] = item.sound;
        list.getArray().push_back(std::move(entry));
    }
    try {
        const std::string text = list.toString();
        io::AppDataOutputStream out(SCHEDULE_FILE);
        out.write(text.data(), text.size());
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Could not save the notification schedule: %s", e.what());
    }
}

// Loads the list on demand, so callers go through here before they change or save it. Items
// already due at load are dropped without being shown, yet they stay in the file until the next
// writeSchedule().
std::vector<LocalNotifications::Item>& items() {
    State& s = state();
    if (!s.loaded) {
        s.loaded = true;
        s.items.clear();
        const double time = now();
        for (auto& item : readSchedule()) {
            if (item.fireTime <= time) {
                KESTRA_LOG(TAG, lang::log::INFO,
                           "Notification '%s' fell due while the game was not running; dropped",
                           item.eventName.c_str());
                continue;
            }
            s.items.push_back(std::move(item));
        }
    }
    return s.items;
}

bool removeFirst(const std::string& eventName) {
    auto& list = items();
    auto found =
        std::find_if(list.begin(), list.end(), [&](const auto& item) { return item.eventName == eventName; });
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

LocalNotifications::Presenter& presenter() {
    if (!state().presenter) state().presenter = linux::makeNotifyPresenter();
    return *state().presenter;
}

} // namespace

bool LocalNotifications::addNotificationAfter(const std::string& eventName, const std::string& text,
                                              const std::string&, const std::string&, float delaySeconds) {
    // Written as a negation so that NaN is refused along with negative delays.
    if (!(delaySeconds >= 0)) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Notification %f seconds in the past; '%s' not posted",
                   static_cast<double>(delaySeconds), eventName.c_str());
        return false;
    }
    AppSettings settings;
    // A missing key counts as enabled. Leaving here keeps an earlier notification of the same name
    // in place.
    if (settings.hasKey("notifications") && !settings.getBool("notifications")) return false;
    // Desktops ask no permission: the request is a once-only no-op.
    std::call_once(state().permission, [] {});
    // A repeated event name replaces the earlier item. With the clock at 1000, a delay of 60
    // stores 1060, and update() fires it from 1060 on.
    removeFirst(eventName);
    items().push_back({eventName, text, now() + delaySeconds, settings.getBool("notificationsSound")});
    writeSchedule();
    return true;
}

bool LocalNotifications::removeNotification(const std::string& eventName) {
    if (!removeFirst(eventName)) return false;
    writeSchedule();
    return true;
}

void LocalNotifications::removeAllNotifications() {
    items().clear();
    writeSchedule();
}

void LocalNotifications::addListener(LocalNotificationsListener* listener) {
    auto& list = state().listeners;
    if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void LocalNotifications::removeListener(LocalNotificationsListener* listener) {
    auto& list = state().listeners;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void LocalNotifications::notifyListeners(const std::string& eventName) {
    // A listener may remove itself while it is told.
    const auto listeners = state().listeners;
    for (auto* listener : listeners)
        listener->onLocalNotification(eventName);
}

void LocalNotifications::update() {
    auto& list = items();
    const double time = now();
    // Due items are moved out and saved first, so that a callback which changes the schedule meets
    // no running loop over it.
    std::vector<Item> due;
    for (auto it = list.begin(); it != list.end();) {
        if (it->fireTime <= time) {
            due.push_back(std::move(*it));
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    if (!due.empty()) writeSchedule();
    for (const Item& item : due) {
        // The callback may run after due is gone, so it holds its own copy of the name.
        const std::string eventName = item.eventName;
        presenter().show(item, [eventName] { notifyListeners(eventName); });
    }
    // Runs even when nothing is due, so the presenter gets a turn on every update.
    presenter().poll();
}

std::vector<LocalNotifications::Item> LocalNotifications::scheduled() {
    return items();
}

// Passing null makes presenter() build the desktop one at its next use.
void LocalNotifications::setPresenter(std::shared_ptr<Presenter> replacement) {
    state().presenter = std::move(replacement);
}

void LocalNotifications::setClock(std::function<double()> clock) {
    state().clock = std::move(clock);
}

// Only marks the list stale: the next items() call discards it and reads the file again, dropping
// what has fallen due.
void LocalNotifications::reload() {
    state().loaded = false;
}

} // namespace pf
