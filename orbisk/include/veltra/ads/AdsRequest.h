#pragma once

#include "veltra/core/Parameters.h"
#include "veltra/core/ServiceRequest.h"

#include <string>

namespace nbx::ads {

// A call of the ads service, version "1.0".
class AdsRequest : public ServiceRequest {
public:
    explicit AdsRequest(const std::string& path);

    // The pairs as a URL-encoded form body; bytes that are not UTF-8 are sent as U+FFFD.
    void setForm(const Parameters& form);
};

} // namespace nbx::ads
