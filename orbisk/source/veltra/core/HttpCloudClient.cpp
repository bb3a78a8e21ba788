/*
 * Sends service requests for an identity and turns each outcome into a response or an Exception.
 * get, post and del differ in the client method they hand to call, which checks the token, builds
 * the request, adds the identity's headers and sends it. After a 401 the login is renewed and the
 * request goes out once more with fresh headers.
 */
#include "veltra/core/HttpCloudClient.h"

#include "lang/Log.h"
#include "veltra/core/Exception.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/Request.h"
#include "veltra/core/ServiceRequest.h"

namespace nbx {

void HttpCloudClient::checkAccessTokenNotEmpty(const IdentitySessionBase& identity) {
    if (!identity.getAccessToken().empty()) return;
    KESTRA_LOG("HttpCloudClient", lang::log::WARNING, "Failed to send http request: access token is empty.");
    throw Exception("HttpCloudClient: access token is empty", -1);
}

Request HttpCloudClient::addIdentityHeaders(const Request& base, const IdentitySessionBase& identity) {
    Request request(base);
    for (const auto& line : identity.getHeaders())
        request.addHeader(line);
    return request;
}

// An Identity is unwrapped to its IdentityBase first; a Session counts as renewed if its session
// token is unexpired afterwards. An exception from a renewal passes through call, so the caller
// sees that error instead of the 401.
bool HttpCloudClient::refreshLogin(IdentitySessionBase* identity, int32_t status) {
    if (!identity || status != 401) return false;
    IdentityBase* base = nullptr;
    if (const auto* facade = dynamic_cast<Identity*>(identity))
        base = &facade->getIdentityBase();
    else
        base = dynamic_cast<IdentityBase*>(identity);
    if (base) {
        base->clearAccessToken();
        base->login();
        return true;
    }
    if (auto* session = dynamic_cast<Session*>(identity)) {
        session->updateAccessToken();
        return !session->getSessionToken().isExpired();
    }
    return false;
}

template <class Send>
net::HttpResponse HttpCloudClient::call(IdentitySessionBase& identity, const ServiceRequest& request,
                                        const Send& send) {
    checkAccessTokenNotEmpty(identity);
    // Kept free of identity headers, because Request stores whole header lines in a set: adding a
    // new token to the request already sent would leave the old X-Access-Token line beside it.
    const Request base = request.buildRequest(identity);
    net::HttpResponse response = send(addIdentityHeaders(base, identity));
    // One renewal at most: the second answer stands whatever it is.
    if (refreshLogin(&identity, response.status)) response = send(addIdentityHeaders(base, identity));
    // A 204 is returned, while a 304 or 404 throws with the body as message and the status as
    // code.
    if (response.status < 200 || response.status > 299) throw Exception(response.body, response.status);
    return response;
}

net::HttpResponse HttpCloudClient::get(IdentitySessionBase& identity, const ServiceRequest& request,
                                       int32_t method) {
    return call(identity, request, [&](const Request& r) { return m_client.get(r, method); });
}

net::HttpResponse HttpCloudClient::post(IdentitySessionBase& identity, const ServiceRequest& request,
                                        bool quiet) {
    return call(identity, request, [&](const Request& r) { return m_client.post(r, quiet); });
}

net::HttpResponse HttpCloudClient::del(IdentitySessionBase& identity, const ServiceRequest& request) {
    return call(identity, request, [&](const Request& r) { return m_client.del(r); });
}

} // namespace nbx
