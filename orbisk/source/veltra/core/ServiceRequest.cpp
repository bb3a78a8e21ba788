/*
 * Composes the requests that go to a backend service. Parameters, headers and body collect in a
 * template request that has no usable URL; buildRequest copies it and fills in the URL from the
 * identity's app parameters, so one ServiceRequest can build requests for several identities. A
 * separate helper signs a message with a salted key.
 */
#include "veltra/core/ServiceRequest.h"

#include "pf/UUID.h"
#include "util/BaseN.h"
#include "util/Sha1.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HmacSha1.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/Sha1.h"

namespace nbx {

ServiceRequest::ServiceRequest(const std::string& service, const std::string& version,
                               const std::string& path)
    : m_service(service), m_version(version), m_path(path), m_template("URL_NOT_SET") {}

ServiceRequest::~ServiceRequest() = default;

void ServiceRequest::addParameter(const Parameter& parameter) {
    m_template.addParameter(parameter);
}

void ServiceRequest::addHeader(const std::string& line) {
    m_template.addHeader(line);
}

void ServiceRequest::setBody(const Body& body) {
    m_template.setBody(body);
}

void ServiceRequest::setTimeout(int32_t milliseconds) {
    m_timeout = milliseconds;
}

void ServiceRequest::setVersion(const std::string& version) {
    m_version = version;
}

std::string ServiceRequest::getAppParameter(const IdentitySessionBase& identity, size_t index) {
    const auto parameters = identity.getAppParameters();
    if (parameters.size() <= index)
        throw Exception("ServiceRequest: the identity has no app parameter " + std::to_string(index));
    return parameters[index];
}

// A negative m_timeout leaves the Request's own in force, while 0 is passed on.
Request ServiceRequest::makeRequest(const std::string& url) const {
    Request request(m_template);
    request.setUrl(url);
    if (m_timeout >= 0) request.setTimeout(m_timeout);
    return request;
}

Request ServiceRequest::buildRequest(const IdentitySessionBase& identity) const {
    // Joined as they stand: a base ending in "/" is the caller's to fix.
    return makeRequest(getAppParameter(identity, 0) + "/" + m_service + "/" + m_version + "/" + m_path);
}

// With service "session", version "1" and path "test_devices" the URL ends in /session/1/apps/,
// app parameter 1, and /test_devices.
Request AppRequest::buildRequest(const IdentitySessionBase& identity) const {
    return makeRequest(getAppParameter(identity, 0) + "/" + getService() + "/" + getVersion() + "/apps/" +
                       getAppParameter(identity, 1) + "/" + getPath());
}

std::pair<std::string, std::string> makeClientSignature(const std::string& secret,
                                                        const std::string& message) {
    // The key mixes in the salt's raw bytes, while the caller gets the salt as hex text. A
    // receiver needs that salt to derive the same key, so both values must travel together.
    const std::string salt = util::sha1(pf::UUID().generate());
    const std::string key = sha1Iterated(secret + util::Base16::decode(salt), 32);
    return {util::Base16::encode(hmacSha1(key, message)), salt};
}

} // namespace nbx
