#pragma once

#include "veltra/core/ServiceImplBase.h"
#include "veltra/push/PushNotifications.h"

#include <memory>
#include <string>

namespace nbx {

// Up to three requests at once; the workers finish what was queued and are joined before deletion.
class PushNotifications::Impl : public ServiceImplBase {
public:
    Impl(std::shared_ptr<IdentitySessionBase> identity, const std::string& deviceToken);

    void registerDevice(const SuccessCallback& onSuccess, const ErrorCallback& onError);
    void unregisterDevice(const SuccessCallback& onSuccess, const ErrorCallback& onError);

private:
    enum class Operation { Register, Unregister };
    void send(Operation operation, const SuccessCallback& onSuccess, const ErrorCallback& onError);
    // On a worker: the request, blocking; throws what the cloud client throws.
    void post(Operation operation) const;

    const std::shared_ptr<IdentitySessionBase> m_identity;
    const std::string m_deviceToken;
};

} // namespace nbx
