#pragma once

#include "veltra/core/Parameters.h"
#include "veltra/identity/IdentityLevel1.h"

#include <string>

namespace nbx {

// The identity of the device: its login is a form signed with the client secret. The bundle lives in
// memory only, so every start of the program logs the device in anew.
class VeltraDeviceIdentity : public IdentityLevel1 {
public:
    // An empty locale becomes nbx::getLanguage().
    VeltraDeviceIdentity(const std::string& serverUrl, const std::string& clientId,
                         const std::string& clientVersion, const std::string& clientSecret,
                         const std::string& locale, const std::string& distributionChannel,
                         const std::string& definition, const std::string& buildId);

    // "POST /identity/2.0/access" in the login turn; throws nbx::Exception "Login level 1
    // failure: <status>" with the status as code, or as the HTTP client or the reply's reader do.
    void login() override;

    // The device-login form in the backend's order, with a fresh salt and signature.
    Parameters makeLoginForm() const;
};

} // namespace nbx
