#pragma once

#include "veltra/core/ServiceRequest.h"

#include <string>

namespace nbx {

// A call to the wallet service.
class WalletRequest : public ServiceRequest {
public:
    explicit WalletRequest(const std::string& path) : ServiceRequest("wallet", "3.0", path) {}
};

} // namespace nbx
