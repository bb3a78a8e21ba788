#pragma once

#include "veltra/core/IdentitySessionBase.h"

#include <string>
#include <vector>

namespace nbx {

// An identity made with the application's parameters.
class IdentityLevel1 : public IdentityBase {
public:
    // An empty distribution channel becomes the configured default.
    explicit IdentityLevel1(const Identity::Params& params);

    const Identity::Params& getParams() const { return m_params; }
    std::vector<std::string> getAppParameters() const override;

    // The channel of parameters that name none; a setting of the application, "Apple" until set.
    static void setDefaultDistributionChannel(const std::string& channel);
    static std::string getDefaultDistributionChannel();

private:
    Identity::Params m_params;
};

} // namespace nbx
