#pragma once

#include "veltra/core/ServiceRequest.h"

#include <string>

namespace nbx {

// A request of the backend's identity service: version "3.0" for the paths the newer service
// answers, "2.0" for the rest.
class IdentityRequest : public ServiceRequest {
public:
    explicit IdentityRequest(const std::string& path);

    static std::string versionFor(const std::string& path);
};

} // namespace nbx
