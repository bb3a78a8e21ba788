/*
 * Logs a device in with a form made of the client's credentials, a signature, and what the device
 * reports about itself. login takes its turn, posts the form, and stores the tokens read from a
 * 200 reply; any other status throws. The parameters are fixed at construction and read back
 * through getParams.
 */
#include "veltra/identity/VeltraDeviceIdentity.h"

#include "lang/Format.h"
#include "pf/DeviceInfo.h"
#include "veltra/core/Body.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpClient.h"
#include "veltra/core/Language.h"
#include "veltra/core/Request.h"
#include "veltra/core/ServiceRequest.h"
#include "veltra/core/Tokens.h"
#include "veltra/core/Utils.h"
#include "veltra/core/Version.h"

namespace nbx {

namespace {

// The engine release the backend is told about.
constexpr int32_t ENGINE_VERSION = 66860;

// Runs before the base class is built, so an empty locale is already replaced by the current
// language when the parameters are stored.
Identity::Params makeParams(Identity::Params params) {
    if (params.locale.empty()) params.locale = getLanguage();
    return params;
}

// Optional fields are left out of the form altogether instead of being sent with an empty value.
void addUnlessEmpty(Parameters& form, const std::string& name, const std::string& value) {
    if (!value.empty()) addParameter(form, name, value);
}

} // namespace

// The braces fill Params by position and all values are strings, so two swapped arguments would
// still compile.
VeltraDeviceIdentity::VeltraDeviceIdentity(const std::string& serverUrl, const std::string& clientId,
                                           const std::string& clientVersion, const std::string& clientSecret,
                                           const std::string& locale, const std::string& distributionChannel,
                                           const std::string& definition, const std::string& buildId)
    : IdentityLevel1(makeParams({serverUrl, clientId, clientVersion, clientSecret, locale, distributionChannel,
                                 definition, buildId})) {}

Parameters VeltraDeviceIdentity::makeLoginForm() const {
    const Identity::Params& params = getParams();
    pf::DeviceInfo device;
    // Signature and salt come from one call and belong together; a form must not mix them from two
    // calls.
    const auto [signature, salt] = makeClientSignature(params.clientSecret, params.clientId);
    Parameters form;
    addParameter(form, "clientId", params.clientId);
    addParameter(form, "clientSignature", signature);
    addParameter(form, "clientSalt", salt);
    addParameter(form, "clientVersion", params.clientVersion);
    addParameter(form, "persistentGuid", getDeviceId());
    addParameter(form, "installationId", getAccountUUID());
    addParameter(form, "deviceType", device.getModel());
    addParameter(form, "os", device.getOSName());
    addParameter(form, "osVersion", device.getOSVersion());
    addParameter(form, "sdkVersion", std::to_string(Version::NUMBER));
    addParameter(form, "kestraVersion", std::to_string(ENGINE_VERSION));
    addUnlessEmpty(form, "distributionChannel", params.distributionChannel);
    addUnlessEmpty(form, "locale", params.locale);
    addUnlessEmpty(form, "utcOffset", getUtcOffsetString());
    addUnlessEmpty(form, "definition", params.definition);
    addUnlessEmpty(form, "buildId", params.buildId);
    return form;
}

void VeltraDeviceIdentity::login() {
    // The turn is a local, held until login returns or throws, so it spans the request and the
    // storing of the tokens.
    LoginTurn turn = takeLoginTurn();
    Request request(getParams().serverUrl + "/identity/2.0/access");
    request.setBody(FormDataBody(makeLoginForm()));
    // No identity headers and no time-out of its own; the trace shows neither form nor tokens.
    const net::HttpResponse response = HttpClient::getInstance().post(request);
    // The status doubles as the exception's code: a 403 reply throws with code 403 and leaves the
    // tokens as they were.
    if (response.status != 200)
        throw Exception(lang::Format("Login level 1 failure: {0}", response.status).format(), response.status);
    // The body is parsed before setTokens is entered, so a reply that makes the parser throw
    // replaces nothing.
    setTokens(parseAccessResponse(response.body));
}

} // namespace nbx
