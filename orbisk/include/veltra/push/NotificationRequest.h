#pragma once

#include "veltra/core/Parameters.h"
#include "veltra/core/ServiceRequest.h"

#include <string>

namespace nbx {

// A call of the backend's push service ("push" "1.0"); the path is the operation.
class NotificationRequest : public ServiceRequest {
public:
    explicit NotificationRequest(const std::string& operation) : ServiceRequest("push", "1.0", operation) {}

    // The "register" form: the device token, the local UTC offset and the services it is for.
    static Parameters registrationForm(const std::string& deviceToken);
};

} // namespace nbx
