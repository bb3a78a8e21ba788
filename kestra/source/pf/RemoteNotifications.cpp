/*
 * Passes push tokens and notifications to registered listeners and keeps the latest of each for
 * those who register later. The entry points share one hub and hold its mutex while callbacks run.
 * A callback may call back in, so that mutex has to allow the same thread to take it again.
 */
#include "pf/RemoteNotifications.h"

#include "lang/Mutex.h"

#include <cstddef>
#include <vector>

namespace pf {

namespace {

struct Hub {
    lang::Mutex mutex;
    std::vector<RemoteNotificationsListener*> listeners;
    std::string lastNotification;
    std::string lastToken;
    // Positions of the walks in progress, kept right when a callback removes a listener.
    std::vector<size_t*> cursors;
};

Hub& hub() {
    static Hub instance;
    return instance;
}

// Walks the live list: listeners added by a callback are told as well, removed ones no more.
template <class Call> void tellAll(Hub& h, Call call) {
    size_t i = 0;
    // Nested walks end in reverse order, so pop_back() removes this walk's own entry.
    h.cursors.push_back(&i);
    try {
        for (; i < h.listeners.size(); ++i)
            call(h.listeners[i]);
    } catch (...) {
        h.cursors.pop_back();
        throw;
    }
    h.cursors.pop_back();
}

} // namespace

// A listener added twice is listed and told twice. Latecomers get the stored token before the
// stored notification.
void addRemoteNotificationListener(RemoteNotificationsListener* listener) {
    Hub& h = hub();
    lang::MutexLock lock(h.mutex);
    if (!listener) return;
    h.listeners.push_back(listener);
    // Copies: the listener may feed the hub again from its callback.
    const std::string token = h.lastToken, notification = h.lastNotification;
    if (!token.empty()) listener->onTokenReceived(token);
    if (!notification.empty()) listener->onNotificationReceived(notification);
}

void removeRemoteNotificationListener(RemoteNotificationsListener* listener) {
    Hub& h = hub();
    lang::MutexLock lock(h.mutex);
    // With A, B, C and the cursor at 1, B removing itself sets it to 0, and the loop's step brings
    // it to 1, now C. At 0 the cursor wraps round and the step returns it to 0.
    for (size_t at = h.listeners.size(); at-- > 0;) {
        if (h.listeners[at] != listener) continue;
        h.listeners.erase(h.listeners.begin() + static_cast<std::ptrdiff_t>(at));
        for (size_t* cursor : h.cursors)
            if (at <= *cursor) --*cursor;
    }
}

void notifyRemoteNotificationReceived(const std::string& payload) {
    Hub& h = hub();
    lang::MutexLock lock(h.mutex);
    tellAll(h, [&](RemoteNotificationsListener* l) { l->onNotificationReceived(payload); });
    // Stored after the walk, so a listener added by a callback hears this payload from the walk
    // alone, not from the replay too.
    h.lastNotification = payload;
}

void notifyRemoteNotificationToken(const std::string& token) {
    Hub& h = hub();
    lang::MutexLock lock(h.mutex);
    tellAll(h, [&](RemoteNotificationsListener* l) { l->onTokenReceived(token); });
    h.lastToken = token;
}

struct RemoteNotifications::Impl {};

RemoteNotifications::RemoteNotifications() : m_impl(std::make_unique<Impl>()) {}

RemoteNotifications::~RemoteNotifications() = default;

bool RemoteNotifications::isSupported() {
    return true;
}

void RemoteNotifications::addListener(RemoteNotificationsListener* listener) {
    addRemoteNotificationListener(listener);
}

} // namespace pf
