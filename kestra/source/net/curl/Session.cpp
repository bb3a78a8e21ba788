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
    // The handles leave the pool before it closes, or it would still count them as users.
    for (EasyHandle& idle : m_idle)
        curl_easy_cleanup(idle.easy);
    curl_share_cleanup(m_share);
}

EasyHandle Session::take() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_idle.empty()) {
            EasyHandle handle = std::move(m_idle.back());
            m_idle.pop_back();
            return handle;
        }
    }
    EasyHandle handle;
    handle.easy = curl_easy_init();
    if (!handle.easy) throw lang::Exception("curl_easy_init failed");
    return handle;
}

void Session::give(EasyHandle&& handle) {
    if (!handle.easy) return;
    // Back to the defaults; connections, the cookie engine and the pool stay with the handle.
    curl_easy_reset(handle.easy);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_idle.size() < MAX_IDLE) {
            m_idle.push_back(std::move(handle));
            return;
        }
    }
    curl_easy_cleanup(handle.easy);
}

} // namespace net::curl
