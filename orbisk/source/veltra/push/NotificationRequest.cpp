/*
 * Builds the form fields sent to register a device: its token, the local UTC offset and the fixed
 * service id.
 */
#include "veltra/push/NotificationRequest.h"

#include "veltra/core/Utils.h"

namespace nbx {

Parameters NotificationRequest::registrationForm(const std::string& deviceToken) {
    Parameters form;
    nbx::addParameter(form, "messageToken", deviceToken);
    nbx::addParameter(form, "utcOffset", getUtcOffsetString());
    nbx::addParameter(form, "serviceIds", "channel");
    return form;
}

} // namespace nbx
