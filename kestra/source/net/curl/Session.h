#pragma once

#include "curl/CookieStore.h"

#include <curl/curl.h>

#include <mutex>
#include <vector>

namespace net::curl {

// An easy handle and what it keeps from one transfer to the next.
struct EasyHandle {
    CURL* easy = nullptr;
    // Counted in its session's pool already.
    bool joined = false;
    // What its cookie engine holds.
    CookieStore::Sync cookies;
};

// One connection pool: the transfers of a session reuse each other's connections, TLS sessions
// and name lookups. Only the transport thread uses it while transfers run. Easy handles of
// finished transfers wait here, reset, for the next transfer: making one costs more than the
// whole of a small exchange on a fast link.
class Session {
public:
    explicit Session(double timeoutSeconds);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    CURLSH* handle() const { return m_share; }
    double timeoutSeconds() const { return m_timeoutSeconds; }

    // Any thread: a handle with curl's default options, from the pool or new.
    EasyHandle take();
    // On the transport thread, or once it has stopped: the handle's transfer is out of the multi
    // handle. A handle beyond the idle limit leaves the pool, which only that thread may change.
    void give(EasyHandle&& handle);

private:
    // Each idle handle keeps its buffers, some tens of kilobytes.
    static constexpr size_t MAX_IDLE = 128;

    CURLSH* m_share;
    double m_timeoutSeconds;
    std::mutex m_mutex;
    std::vector<EasyHandle> m_idle;
};

} // namespace net::curl
