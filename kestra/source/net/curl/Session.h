#pragma once

#include <curl/curl.h>

namespace net::curl {

// One connection pool: the transfers of a session reuse each other's connections, TLS sessions
// and name lookups. Only the transport thread uses it while transfers run.
class Session {
public:
    explicit Session(double timeoutSeconds);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    CURLSH* handle() const { return m_share; }
    double timeoutSeconds() const { return m_timeoutSeconds; }

private:
    CURLSH* m_share;
    double m_timeoutSeconds;
};

} // namespace net::curl
