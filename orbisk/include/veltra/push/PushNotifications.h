#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace nbx {

class IdentitySessionBase;

// Tells the backend's push service which device token belongs to the identity, and withdraws it.
// Callbacks run on the main thread, and never once the facade is gone.
class PushNotifications {
public:
    class Impl;
    using SuccessCallback = std::function<void()>;
    using ErrorCallback = std::function<void(int, const std::string&)>;

    // Throws nbx::Exception "PushNotifications: Identity is null." without an identity.
    PushNotifications(std::shared_ptr<IdentitySessionBase> identity, const std::string& deviceToken);
    virtual ~PushNotifications();
    PushNotifications(const PushNotifications&) = delete;
    PushNotifications& operator=(const PushNotifications&) = delete;

    // Both send nothing unless both callbacks are set; exactly one of them runs per call.
    void registerDevice(const SuccessCallback& onSuccess, const ErrorCallback& onError);
    void unregisterDevice(const SuccessCallback& onSuccess, const ErrorCallback& onError);

    // The "service"."id" of a notification payload; "" when it has none. Never throws: a payload that
    // cannot be read logs one error line.
    static std::string serviceIdFromRemoteNotification(const std::string& payload);
    // (id, content) of the payload's "service" object, each "" when absent; what was read before a
    // bad member is kept. Never throws; an empty payload is no error.
    static std::pair<std::string, std::string> serviceInfoFromRemoteNotification(const std::string& payload);

private:
    Impl* m_impl;
};

} // namespace nbx
