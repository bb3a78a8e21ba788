#pragma once

#include <string>

namespace pf {

// Told of push tokens and push notifications. Not owned by the hub: its owner removes it with
// pf::removeRemoteNotificationListener before it goes away.
class RemoteNotificationsListener {
public:
    virtual void onNotificationReceived(const std::string& payload) = 0;
    virtual void onTokenReceived(const std::string& token) = 0;

protected:
    ~RemoteNotificationsListener() = default;
};

} // namespace pf
