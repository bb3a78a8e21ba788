#pragma once

#include "veltra/core/Request.h"

#include <cstdint>
#include <string>
#include <utility>

namespace nbx {

class Body;
class IdentitySessionBase;

// The target of a cloud call (service, version, path) with the request it is sent as.
class ServiceRequest {
public:
    ServiceRequest(const std::string& service, const std::string& version, const std::string& path);
    virtual ~ServiceRequest();

    // The request to send: the identity's base address with service, version and path. Throws
    // nbx::Exception when the identity's app parameters lack what the URL needs.
    virtual Request buildRequest(const IdentitySessionBase& identity) const;

    void addParameter(const Parameter& parameter);
    void addHeader(const std::string& line);
    void setBody(const Body& body);
    // Milliseconds; -1 leaves the client default.
    void setTimeout(int32_t milliseconds);
    void setVersion(const std::string& version);

    std::string getService() const { return m_service; }
    std::string getVersion() const { return m_version; }
    std::string getPath() const { return m_path; }

protected:
    // The template with the URL given and the time-out applied.
    Request makeRequest(const std::string& url) const;
    static std::string getAppParameter(const IdentitySessionBase& identity, size_t index);

private:
    std::string m_service;
    std::string m_version;
    std::string m_path;
    int32_t m_timeout = -1;
    Request m_template;
};

// A resource of the identity's app: .../version/apps/<app id>/path.
class AppRequest : public ServiceRequest {
public:
    using ServiceRequest::ServiceRequest;
    Request buildRequest(const IdentitySessionBase& identity) const override;
};

// (signature, salt): 40 upper-case hexadecimal characters each, with a fresh salt on every call.
std::pair<std::string, std::string> makeClientSignature(const std::string& secret,
                                                        const std::string& message);

} // namespace nbx
