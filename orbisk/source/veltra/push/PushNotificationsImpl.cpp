/*
 * Runs device registration and unregistration as tasks on workers. Both go through send, which
 * queues one blocking post and then reports by exactly one of the two callbacks, handed to
 * postCallback instead of being called on the worker.
 */
#include "PushNotificationsImpl.h"

#include "veltra/core/Body.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/push/NotificationRequest.h"

#include <exception>

namespace nbx {

PushNotifications::Impl::Impl(std::shared_ptr<IdentitySessionBase> identity, const std::string& deviceToken)
    : ServiceImplBase(true, false, 3, 1), m_identity(std::move(identity)), m_deviceToken(deviceToken) {}

void PushNotifications::Impl::registerDevice(const SuccessCallback& onSuccess, const ErrorCallback& onError) {
    send(Operation::Register, onSuccess, onError);
}

void PushNotifications::Impl::unregisterDevice(const SuccessCallback& onSuccess, const ErrorCallback& onError) {
    send(Operation::Unregister, onSuccess, onError);
}

void PushNotifications::Impl::send(Operation operation, const SuccessCallback& onSuccess,
                                   const ErrorCallback& onError) {
    // Both callbacks are required; with either one empty nothing is sent and nobody is told.
    if (!onSuccess || !onError) return;
    // The task holds a raw this, so the object must stay alive until its queue has drained. The
    // callbacks are copied because the caller's references may be gone by then.
    postTask([this, operation, onSuccess, onError] {
        // Stays -1 for failures that carry no code of their own.
        int code = -1;
        std::string message;
        try {
            post(operation);
            postCallback(onSuccess);
            return;
        } catch (const Exception& e) {
            code = e.getCode();
            message = e.what();
        } catch (const std::exception& e) {
            // Whatever else failed (the identity, the client) is still an answer the caller waits for.
            message = e.what();
        }
        postCallback([onError, code, message] { onError(code, message); });
    });
}

void PushNotifications::Impl::post(Operation operation) const {
    NotificationRequest request(operation == Operation::Register ? "register" : "unregister");
    // Unregistering sends no form; the device token goes out with registration alone.
    if (operation == Operation::Register)
        request.setBody(FormDataBody(NotificationRequest::registrationForm(m_deviceToken)));
    HttpCloudClient().post(*m_identity, request);
}

} // namespace nbx
