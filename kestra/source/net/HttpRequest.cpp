/*
 * Runs HTTP requests that block the calling thread, built on the asynchronous HttpTask. perform
 * copies the settings into a task, starts it and waits on a future. HttpCompat links the two
 * sides: its callbacks run during the transfer and fulfil the promise with a response, an error or
 * the exception a user callback threw. The promise can be set only once, so exactly one of
 * completion, failure and cancellation may reach it.
 */
#include "net/HttpRequest.h"

#include "HttpTaskImpl.h"
#include "lang/String.h"
#include "net/AsyncQueue.h"
#include "net/HttpRequestException.h"
#include "net/HttpTask.h"

#include <exception>
#include <future>
#include <memory>
#include <variant>

namespace net {

namespace {

constexpr char CANCELLED[] = "Request cancelled";

using Outcome = std::variant<HttpResponse, HttpError>;

// Maps the callbacks of a blocking caller onto those of its task and turns the outcome into the
// value its caller waits for.
class HttpCompat : public std::enable_shared_from_this<HttpCompat> {
public:
    HttpCompat(const HttpRequest::ProgressCallback& progress, const HttpRequest::DataCallback& receive,
               const HttpRequest::DataCallback& header)
        : progressCallback(progress), receiveCallback(receive), headerCallback(header) {}

    // The lambdas hold a shared pointer to this object, so it lives as long as the task keeps
    // them, even after perform has returned. shared_from_this requires that the object was created
    // through a shared_ptr.
    std::function<void(HttpResponse&&)> onComplete() {
        return [self = shared_from_this()](HttpResponse&& response) {
            self->promise.set_value(Outcome(std::in_place_index<0>, std::move(response)));
        };
    }

    // A transfer whose callback threw fails; its caller gets that exception back.
    std::function<void(HttpError&&)> onFail() {
        return [self = shared_from_this()](HttpError&& error) {
            if (self->thrown)
                self->promise.set_exception(self->thrown);
            else
                self->promise.set_value(Outcome(std::in_place_index<1>, std::move(error)));
        };
    }

    // A callback that takes fewer bytes than offered only clears proceed here. The task calls
    // onProgress right after the same chunk, and that call ends the transfer: 60 returned for 100
    // bytes leads to "Request cancelled".
    std::function<void(const void*, size_t)> onReceive() {
        return [self = shared_from_this()](const void* data, size_t size) {
            self->keepThrown([&] { self->proceed = self->receiveCallback(data, size) == size; });
        };
    }

    std::function<bool(const Progress&)> onProgress() {
        return [self = shared_from_this()](const Progress& progress) {
            bool result = false;
            self->keepThrown([&] { result = self->progressed(progress); });
            return result;
        };
    }

    std::promise<Outcome> promise;
    bool proceed = true;
    HttpRequest::ProgressCallback progressCallback;
    HttpRequest::DataCallback receiveCallback;
    HttpRequest::DataCallback headerCallback;

private:
    // The task turns the exception into its failure; the original goes back to the caller.
    template <class F> void keepThrown(F call) {
        try {
            call();
        } catch (...) {
            // Stored before the rethrow, so that onFail finds it once the task has turned the
            // exception into a failure.
            thrown = std::current_exception();
            throw;
        }
    }

    std::exception_ptr thrown;

    bool progressed(const Progress& progress) {
        // With no progress callback, this runs just to act on a refusal by the receive callback.
        if (proceed && progressCallback.empty()) return true;
        if (proceed) {
            proceed = progressCallback(static_cast<double>(progress.total),
                                       static_cast<double>(progress.received), 1.0, 1.0);
            if (proceed) return true;
        }
        // Returning false makes the task drop its callbacks, onFail included, so the waiting
        // thread has to be released here. Without this, perform would wait forever.
        promise.set_value(Outcome(std::in_place_index<1>, HttpError(0, CANCELLED)));
        return false;
    }
};

} // namespace

// Names are lower-cased, so a later line that differs only in case replaces the earlier one. The
// split is at the first colon: "X-Time: 10:30" stores " 10:30" under "x-time".
void HttpRequest::addHeader(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) throw HttpRequestException(lang::Format("Malformed header {0}", line));
    headers[lang::toLower(line.substr(0, colon))] = line.substr(colon + 1);
}

HttpResponse HttpRequest::get(const std::string& url) const {
    return perform(HttpTask::GET, url, {});
}
HttpResponse HttpRequest::head(const std::string& url) const {
    return perform(HttpTask::HEAD, url, {});
}
HttpResponse HttpRequest::post(const std::string& url, const std::string& body) const {
    return perform(HttpTask::POST, url, body);
}
HttpResponse HttpRequest::put(const std::string& url, const std::string& body) const {
    return perform(HttpTask::PUT, url, body);
}
HttpResponse HttpRequest::del(const std::string& url) const {
    return perform(HttpTask::DELETE, url, {});
}

HttpResponse HttpRequest::perform(int32_t method, const std::string& url, const std::string& body) const {
    HttpTask task(method, url, timeoutMs);
    task.setDeadline(deadlineMs);
    // Even an empty string is set as a body for these two methods, while the others leave the body
    // unset.
    if (method == HttpTask::POST || method == HttpTask::PUT)
        task.setBody(body.data(), body.data() + body.size());
    for (const auto& [name, value] : headers)
        task.setHeader(name, value);
    for (const auto& [name, value] : cookies)
        task.setCookie(name, value);
    task.setMaxBodySize(maxBodySize);
    task.setFollowRedirects(followRedirects);

    auto compat = std::make_shared<HttpCompat>(progressCallback, receiveCallback, headerCallback);
    std::future<Outcome> outcome = compat->promise.get_future();
    task.setOnComplete(compat->onComplete());
    task.setOnFail(compat->onFail());
    if (!receiveCallback.empty()) task.setOnReceive(compat->onReceive());
    // A receive callback needs the progress hook too, since refused data cancels the transfer only
    // there.
    if (!receiveCallback.empty() || !progressCallback.empty()) task.setOnProgress(compat->onProgress());
    // The waiting thread has nothing to gain from a second hand-over: it is woken where the
    // transfer ends.
    task.m_impl->deliverOnTransport = true;
    // start moves the settings out of the task and releases m_impl, so everything above has to be
    // set before it.
    task.start(AsyncQueue::getInstance().queue);

    // Blocks until the promise is set. An exception thrown by a user callback comes out of get()
    // unchanged, not wrapped in HttpRequestException.
    Outcome result = outcome.get();
    if (result.index() == 1) {
        const HttpError& error = std::get<1>(result);
        throw HttpRequestException(
            lang::Format("HTTP request failed with code {0,d}: {1}", error.code, error.message), error.code);
    }
    HttpResponse response = std::move(std::get<0>(result));
    // Header lines are passed on after the whole transfer, on the calling thread, and then removed
    // from the response. A short return throws the same text as a cancelled transfer, although the
    // body has already arrived.
    if (!headerCallback.empty()) {
        for (const std::string& line : response.headers)
            if (headerCallback(line.data(), line.size()) != line.size())
                throw HttpRequestException("HTTP request failed with code 0: Request cancelled");
        response.headers.clear();
    }
    return response;
}

} // namespace net
