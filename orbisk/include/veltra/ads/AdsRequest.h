#pragma once

#include "veltra/core/ServiceRequest.h"

#include <string>

namespace nbx::ads {

// A call of the ads service, version "1.0".
class AdsRequest : public ServiceRequest {
public:
    explicit AdsRequest(const std::string& path);
};

} // namespace nbx::ads
