/*
 * Builds HTTP tasks and handles their transfer events. HttpTask collects settings in its Impl;
 * start moves them into a shared HttpTaskImpl and gives that to a queue. From there onResponse
 * stores the status and headers, onData passes on or gathers the body, and deliver runs the
 * completion or failure callback. m_lock guards the callbacks and the recorded failure, which
 * takes precedence over the transport's own result.
 */
#include "HttpTaskImpl.h"

#include "HttpTaskQueueImpl.h"
#include "curl/Transfer.h"
#include "lang/String.h"
#include "net/HttpTaskQueue.h"

#include <atomic>
#include <cctype>
#include <exception>
#include <mutex>

namespace net {

namespace {

// Indexed by the method constants of HttpTask, so the order must match their values.
constexpr const char* METHOD_NAMES[] = {"GET", "HEAD", "POST", "PUT", "DELETE"};

// Incremented before use, so ids start at 1; 0 goes with the null handle of a task that was
// already started.
std::atomic<uint64_t> g_lastTaskId{0};

} // namespace

bool CookieNameLess::operator()(const std::string& a, const std::string& b) const {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // tolower is undefined for negative values other than EOF, hence the cast. "SID" and "sid"
        // compare equal and so share one key.
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

HttpTask::HttpTask(int32_t method, const std::string& url, int64_t timeoutMs)
    : m_method(method), m_impl(std::make_unique<Impl>()) {
    if (method >= 0 && method < static_cast<int32_t>(std::size(METHOD_NAMES)))
        m_impl->request.method = METHOD_NAMES[method];
    m_impl->request.url = url;
    m_impl->request.timeoutSeconds = static_cast<double>(timeoutMs) * 0.001;
}

// Defined here because unique_ptr needs the complete Impl type to destroy it.
HttpTask::~HttpTask() = default;

// Repeated calls append to the body. An empty range still creates one, which differs from leaving
// it unset.
void HttpTask::setBody(const void* begin, const void* end) {
    auto& body = m_impl->request.body;
    if (!body) body.emplace();
    body->append(static_cast<const char*>(begin), static_cast<const char*>(end));
}

void HttpTask::setHeader(std::string_view name, std::string_view value) {
    m_impl->request.setHeader(name, value);
}

void HttpTask::setHeaderLine(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        setHeader(line, line);
    else
        setHeader(line.substr(0, colon), line.substr(colon + 1));
}

void HttpTask::setCookie(std::string_view name, std::string_view value) {
    const std::string key(name);
    // The map finds a name that differs only in case as the same key; the name as last given wins.
    m_impl->cookies.erase(key);
    m_impl->cookies.emplace(key, std::string(value));
}

void HttpTask::setMaxBodySize(size_t bytes) {
    m_impl->maxBodySize = bytes;
}
void HttpTask::setFollowRedirects(bool follow) {
    m_impl->request.followRedirects = follow;
}

void HttpTask::setDeadline(int64_t ms) {
    m_impl->request.deadlineSeconds = ms > 0 ? static_cast<double>(ms) * 0.001 : 0;
}

void HttpTask::setOnProgress(std::function<bool(const Progress&)> callback) {
    m_impl->onProgress = std::move(callback);
}
void HttpTask::setOnReceive(std::function<void(const void*, size_t)> callback) {
    m_impl->onReceive = std::move(callback);
}
void HttpTask::setOnComplete(std::function<void(HttpResponse&&)> callback) {
    m_impl->onComplete = std::move(callback);
}
void HttpTask::setOnFail(std::function<void(HttpError&&)> callback) {
    m_impl->onFail = std::move(callback);
}

HttpTask::Handle HttpTask::start() {
    return start(HttpTaskQueue::getDefault());
}

HttpTask::Handle HttpTask::start(HttpTaskQueue& queue) {
    // A task starts once: a second call finds m_impl released and returns a null handle.
    if (!m_impl) return {nullptr, 0};
    auto task = std::make_shared<HttpTaskImpl>(*m_impl);
    m_impl.reset();
    const uint64_t id = ++g_lastTaskId;
    queue.impl().add(task);
    return {task, id};
}

HttpTaskImpl::HttpTaskImpl(HttpTask::Impl& built)
    : request(std::move(built.request)), deliverOnTransport(built.deliverOnTransport),
      m_onProgress(std::move(built.onProgress)), m_onReceive(std::move(built.onReceive)),
      m_onComplete(std::move(built.onComplete)), m_onFail(std::move(built.onFail)),
      m_maxBodySize(built.maxBodySize) {
    // Pairs are appended to a Cookie header that was set directly, in the map's name order.
    // Cookies a=1 and b=2 after a header of "x=0" give "x=0; a=1; b=2".
    for (const auto& [name, value] : built.cookies) {
        const std::string pair = lang::stringPrintf("%s=%s", name.c_str(), value.c_str());
        const std::string* existing = request.header("Cookie");
        request.setHeader("Cookie", existing ? *existing + "; " + pair : pair);
    }
}

void HttpTaskImpl::onResponse(const curl::Transfer& transfer) {
    response.status = static_cast<int32_t>(transfer.status());
    response.url = transfer.url();
    // The URL is stored first because the cookie lookup on the next line uses it.
    response.headers = transfer.headerLines();
    response.cookies = curl::CookieStore::instance().linesForUrl(response.url);
    m_progress.setTotal(transfer.expectedSize());
}

void HttpTaskImpl::onData(const char* data, size_t size) {
    bool proceed = true;
    // Nothing may unwind into the transport: a throwing callback ends only its own transfer.
    try {
        // failWith takes m_lock itself, so the flag carries the verdict out of the locked block.
        bool overCap = false;
        {
            lang::MutexLock lock(m_lock);
            // A receive callback gets the data without a cap, and a cap of 0 means none. Comparing
            // with the room left avoids overflow in a sum: with a cap of 100 and 90 bytes held, 10
            // more fit and 11 fail. The body stays within the cap, so the subtraction cannot wrap.
            if (m_onReceive)
                m_onReceive(data, size);
            else if (m_maxBodySize > 0 && size > m_maxBodySize - response.body.size())
                overCap = true;
            else
                response.body.append(data, size);
        }
        if (overCap) {
            const std::string text = lang::stringPrintf("Reply of %s is larger than the cap of %zu bytes",
                                                        request.url.c_str(), m_maxBodySize);
            failWith(text.c_str(), curl::UNKNOWN);
            return;
        }
        // Counted before the callback runs, so the progress it sees includes this chunk.
        m_progress.add(size);
        lang::MutexLock lock(m_lock);
        if (m_onProgress) proceed = m_onProgress(m_progress);
    } catch (const std::exception& e) {
        failWith(e.what());
        return;
    } catch (...) {
        failWith("Unknown exception");
        return;
    }
    // A progress callback that returns false ends the task silently: with its callbacks cleared
    // before the cancel, deliver has nothing to call. The one who cancels must inform any waiting
    // thread itself.
    if (!proceed) {
        clearCallbacks();
        if (dataTask) dataTask->cancel();
    }
}

void HttpTaskImpl::clearCallbacks() {
    lang::MutexLock lock(m_lock);
    m_onProgress = nullptr;
    m_onReceive = nullptr;
    m_onComplete = nullptr;
    m_onFail = nullptr;
}

// Records the failure before cancelling, so that deliver reports this text and code and not the
// cancellation. m_onFail is kept for that report. The message is copied, since the text of a
// caught exception may not outlive its handler.
void HttpTaskImpl::failWith(const char* message, int32_t code) {
    {
        lang::MutexLock lock(m_lock);
        m_failure = message;
        m_failureCode = code;
        m_onProgress = nullptr;
        m_onReceive = nullptr;
        m_onComplete = nullptr;
    }
    if (dataTask) dataTask->cancel();
}

void HttpTaskImpl::deliver(const curl::Error* error) {
    lang::MutexLock lock(m_lock);
    // A recorded failure wins even when error is null, which covers a transfer that finished
    // despite the cancel. The callbacks run with m_lock held, and completion moves the response
    // out.
    if (m_failure) {
        if (m_onFail) m_onFail(HttpError(m_failureCode, m_failure->c_str()));
    } else if (!error) {
        if (m_onComplete) m_onComplete(std::move(response));
    } else if (m_onFail) {
        m_onFail(HttpError(error->code, error->message.c_str()));
    }
}

} // namespace net
