#pragma once

#include "curl/Error.h"
#include "curl/Request.h"
#include "lang/Mutex.h"
#include "net/HttpTask.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace net {

namespace curl {
class Transfer;
}

// Cookie names order without regard to case; on a tie the shorter name comes first.
struct CookieNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct HttpTask::Impl {
    curl::Request request;
    std::map<std::string, std::string, CookieNameLess> cookies;
    lang::Mutex mutex;
    std::function<bool(const Progress&)> onProgress;
    std::function<void(const void*, size_t)> onReceive;
    std::function<void(HttpResponse&&)> onComplete;
    std::function<void(HttpError&&)> onFail;
    size_t maxBodySize = 0;
    // The callbacks only hand the outcome to a waiting thread: they run where the transfer ends,
    // with no trip through the queue's ring and its thread.
    bool deliverOnTransport = false;
};

// A started task, shared by its queue and by the handles given out.
class HttpTaskImpl {
public:
    // Takes over the request and the callbacks; the cookies join the request's Cookie field.
    explicit HttpTaskImpl(HttpTask::Impl& built);

    // Transport thread.
    void onResponse(const curl::Transfer& transfer);
    void onData(const char* data, size_t size);

    // Consumer thread: runs the completion or the failure callback. error is null on success.
    void deliver(const curl::Error* error);

    curl::Request request;
    curl::Transfer* dataTask = nullptr;
    HttpResponse response;
    const bool deliverOnTransport;

private:
    void clearCallbacks();
    // A callback of the transfer threw, or the body outgrew its cap: the transfer stops and fails with
    // that text.
    void failWith(const char* message, int32_t code = curl::CANCELLED);

    lang::Mutex m_lock;
    std::function<bool(const Progress&)> m_onProgress;
    std::function<void(const void*, size_t)> m_onReceive;
    std::function<void(HttpResponse&&)> m_onComplete;
    std::function<void(HttpError&&)> m_onFail;
    Progress m_progress;
    const size_t m_maxBodySize;
    std::optional<std::string> m_failure;
    int32_t m_failureCode = curl::CANCELLED;
};

} // namespace net
