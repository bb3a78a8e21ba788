#pragma once

#include "net/HttpError.h"
#include "net/HttpResponse.h"
#include "net/Progress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace net {

class HttpTaskImpl;
class HttpTaskQueue;

// An asynchronous HTTP request. Its completion or failure callback runs on the thread that drains
// the queue it was started on: the main thread for the default queue.
class HttpTask {
public:
    enum Method : int32_t { GET = 0, HEAD = 1, POST = 2, PUT = 3, DELETE = 4 };

    struct Handle {
        std::shared_ptr<HttpTaskImpl> task;
        uint64_t id;
    };

    struct Impl;

    HttpTask(int32_t method, const std::string& url, int64_t timeoutMs);
    ~HttpTask();
    HttpTask(const HttpTask&) = delete;
    HttpTask& operator=(const HttpTask&) = delete;

    // Appends to the body; the first call makes the body, even with no bytes.
    void setBody(const void* begin, const void* end);
    void setHeader(std::string_view name, std::string_view value);
    // "name:value"; a line without a colon names a header whose value is the line itself.
    void setHeaderLine(std::string_view line);
    // Replaces a cookie whose name differs only in case.
    void setCookie(std::string_view name, std::string_view value);
    // The longest the whole exchange may take from the start, however steadily the answer comes;
    // past it the task fails as timed out. 0 (the start) leaves only the time-out between bytes.
    void setDeadline(int64_t ms);

    // The most bytes of body the task holds for its completion, counted as they arrive, decoded; past
    // it the task fails with a message naming the address and the cap. 0, the start: no cap. A task
    // with a receive callback holds no body, so the cap does not apply to it.
    void setMaxBodySize(size_t bytes);
    // false hands a redirect back as the answer, for a caller that follows it itself.
    void setFollowRedirects(bool follow);

    void setOnProgress(std::function<bool(const Progress&)> callback);
    void setOnReceive(std::function<void(const void*, size_t)> callback);
    void setOnComplete(std::function<void(HttpResponse&&)> callback);
    void setOnFail(std::function<void(HttpError&&)> callback);

    // A task starts once; afterwards it holds nothing of the request.
    Handle start();
    Handle start(HttpTaskQueue& queue);

private:
    // Blocking calls have their task's outcome handed over where the transfer ends.
    friend class HttpRequest;

    int32_t m_method;
    std::unique_ptr<Impl> m_impl;
};

} // namespace net
