#pragma once

#include "lang/Object.h"
#include "pf/RemoteNotificationsListener.h"

#include <memory>
#include <string>

namespace pf {

// The process-wide hub between the shell, which receives tokens and notifications, and the
// listeners. It remembers the last non-empty token and payload for listeners that come late.
// Callbacks run on the calling thread with the hub's recursive lock held, so a listener may call
// the hub again from inside one.

// Adds a listener (null is ignored) and tells it the last token, then the last payload.
void addRemoteNotificationListener(RemoteNotificationsListener* listener);
// Every registration of the listener goes; an unknown one is ignored.
void removeRemoteNotificationListener(RemoteNotificationsListener* listener);
void notifyRemoteNotificationReceived(const std::string& payload);
void notifyRemoteNotificationToken(const std::string& token);

// Subscribing to push notifications.
class RemoteNotifications : public lang::Object {
public:
    RemoteNotifications();
    ~RemoteNotifications() override;

    static bool isSupported();
    // Hands the listener to the hub.
    void addListener(RemoteNotificationsListener* listener);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace pf
