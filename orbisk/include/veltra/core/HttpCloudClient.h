#pragma once

#include "veltra/core/HttpClient.h"

#include <cstdint>

namespace nbx {

class IdentitySessionBase;
class Request;
class ServiceRequest;

// Authorised cloud calls: the identity's header lines, one renewal after 401, and nbx::Exception
// for every status outside 200 to 299.
class HttpCloudClient {
public:
    HttpCloudClient() : m_client(HttpClient::getInstance()) {}

    net::HttpResponse get(IdentitySessionBase& identity, const ServiceRequest& request,
                          int32_t method = HttpClient::GET);
    net::HttpResponse post(IdentitySessionBase& identity, const ServiceRequest& request, bool quiet = false);
    net::HttpResponse del(IdentitySessionBase& identity, const ServiceRequest& request);

    // True when the login was renewed and the request is worth one more try.
    static bool refreshLogin(IdentitySessionBase* identity, int32_t status);
    static Request addIdentityHeaders(const Request& base, const IdentitySessionBase& identity);

private:
    template <class Send>
    net::HttpResponse call(IdentitySessionBase& identity, const ServiceRequest& request, const Send& send);
    static void checkAccessTokenNotEmpty(const IdentitySessionBase& identity);

    HttpClient& m_client;
};

} // namespace nbx
