#include "curl/Session.h"

#include "lang/Exception.h"

namespace net::curl {

Session::Session(double timeoutSeconds) : m_share(curl_share_init()), m_timeoutSeconds(timeoutSeconds) {
    if (!m_share) throw lang::Exception("curl_share_init failed");
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

Session::~Session() {
    curl_share_cleanup(m_share);
}

} // namespace net::curl
