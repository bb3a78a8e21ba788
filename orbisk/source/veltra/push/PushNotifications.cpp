/*
 * Fronts device registration for push messages and reads service data out of received payloads.
 * Registration calls are handed to an implementation object that runs them as tasks, while the
 * payload readers are independent of it and turn parse errors into a log record and whatever was
 * read so far.
 */
#include "veltra/push/PushNotifications.h"

#include "PushNotificationsImpl.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "util/JSON.h"
#include "veltra/core/Exception.h"

namespace nbx {

using util::JSON;

PushNotifications::PushNotifications(std::shared_ptr<IdentitySessionBase> identity, const std::string& deviceToken) {
    if (!identity) throw Exception("PushNotifications: Identity is null.");
    m_impl = new Impl(std::move(identity), deviceToken);
}

PushNotifications::~PushNotifications() {
    // Deletion is left to the implementation because queued tasks still use it through a raw
    // pointer; deleting it here could pull it away from a running request.
    m_impl->deleteLater();
}

void PushNotifications::registerDevice(const SuccessCallback& onSuccess, const ErrorCallback& onError) {
    m_impl->registerDevice(onSuccess, onError);
}

void PushNotifications::unregisterDevice(const SuccessCallback& onSuccess, const ErrorCallback& onError) {
    m_impl->unregisterDevice(onSuccess, onError);
}

namespace {

// The record names the reader that failed, as its own call would.
void logUnreadablePayload(const char* function) {
    lang::log::log("PushNotifications", __FILE__, function, __LINE__, lang::log::ERROR,
                   "Can't parse the JSON layload of a remote notification");
}

} // namespace

std::string PushNotifications::serviceIdFromRemoteNotification(const std::string& payload) {
    try {
        const JSON root = JSON::parse(payload);
        // A payload without a service object or id is no error: it falls through to the empty
        // string without a log record.
        if (auto service = root.findObject("service"))
            if (auto id = service->find("id")) return id->getString();
    } catch (const lang::Exception&) {
        logUnreadablePayload(__func__);
    }
    return "";
}

std::pair<std::string, std::string> PushNotifications::serviceInfoFromRemoteNotification(const std::string& payload) {
    std::pair<std::string, std::string> info;
    // An empty payload returns the empty pair quietly, before the parser could complain.
    if (payload.empty()) return info;
    try {
        const JSON root = JSON::parse(payload);
        if (auto service = root.findObject("service")) {
            // Each field is stored as soon as it is read, so an exception while reading the
            // content still leaves the id in the result.
            if (auto id = service->find("id")) info.first = id->getString();
            if (auto content = service->find("content")) info.second = content->getString();
        }
    } catch (const lang::Exception&) {
        logUnreadablePayload(__func__);
    }
    return info;
}

} // namespace nbx
