/*
 * Sends POST requests to PlayFab for one title, with a JSON content type and the session ticket.
 * The blocking path goes from call through post and sorts the reply into an Outcome by status and
 * body. The asynchronous path hands the request to an HttpTask and answers through two callbacks,
 * which stay silent once the client is gone. Both paths stop a reply that grows past
 * MAX_REPLY_BYTES.
 */
#include "playfab/Client.h"

#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "lang/Throwable.h"
#include "net/HttpRequest.h"
#include "net/HttpTask.h"
#include "playfab/Replies.h"
#include "playfab/Settings.h"

#include <optional>
#include <utility>

namespace playfab {

namespace {

// Cancels a blocking transfer whose body grows past the cap.
bool withinReplyCap(double, double received, double, double) {
    return received <= static_cast<double>(Client::MAX_REPLY_BYTES);
}

} // namespace

Client::Client(std::string titleId, Reports& reports)
    : titleId(std::move(titleId)), reports(reports), alive(std::make_shared<Client*>(this)) {}

Client::~Client() = default;

std::string Client::getBaseUrl() const {
    return baseUrlOf(titleId);
}

// Without a session ticket this reports a connection error and returns false, and post then sends
// nothing.
bool Client::setHeaders(net::HttpRequest& request) {
    if (sessionTicket.empty()) {
        reports.connectionError("setHeaders");
        return false;
    }
    request.addHeader("Content-Type: application/json");
    request.addHeader("X-Authentication:" + sessionTicket);
    return true;
}

// REPLIED means that an answer came, whatever its HTTP status; FAILED means that the transfer
// threw. Judging the status is left to call.
Client::Blocking Client::post(const std::string& path, const std::string& body, const char* member,
                              int32_t timeoutMs) {
    Blocking result;
    lang::Ptr<net::HttpRequest> request(new net::HttpRequest);
    if (!setHeaders(*request)) return result;
    request->setTimeout(timeoutMs);
    request->setProgressCallback(&withinReplyCap);
    try {
        result.response = request->post(getBaseUrl() + path, body);
        result.outcome = Blocking::REPLIED;
    } catch (const lang::Throwable&) {
        logNoConnection(member);
        result.outcome = Blocking::FAILED;
    }
    return result;
}

// A 200 reply gives DATA, with the data left unfilled when readData is false. A 401 with a
// readable error code gives AUTHENTICATION, and statuses other than 200 and 401 give OTHER. A 200
// whose data cannot be read, or a 401 without a code, stays FAILED and is logged at the end.
Client::Outcome Client::call(const std::string& path, const std::string& body, const char* member, bool readData) {
    Outcome outcome;
    const Blocking reply = post(path, body, member);
    if (reply.outcome == Blocking::NO_TICKET) return outcome;
    // Set up front, so each path below that finds nothing better ends as FAILED.
    outcome.kind = Outcome::FAILED;
    // Returns without logging, since post has already logged the failed transfer.
    if (reply.outcome == Blocking::FAILED) return outcome;
    outcome.status = reply.response.status;
    if (outcome.status == 200) {
        if (!readData) {
            outcome.kind = Outcome::DATA;
            return outcome;
        }
        if (std::optional<util::JSON> data = replyData(reply.response.body)) {
            outcome.kind = Outcome::DATA;
            outcome.data = std::move(*data);
            return outcome;
        }
    } else if (outcome.status == 401) {
        if (const std::optional<int64_t> code = errorCode(reply.response.body)) {
            // The report gets true just for code 1002 and false for other codes.
            reports.authenticationFailure(*code == 1002);
            outcome.kind = Outcome::AUTHENTICATION;
            return outcome;
        }
    } else {
        outcome.kind = Outcome::OTHER;
        return outcome;
    }
    logNoConnection(member);
    return outcome;
}

// The caller passes its own name, because __LINE__ here gives the same line for each failure.
void Client::logNoConnection(const char* member) {
    lang::log::log("", __FILE__, member, __LINE__, lang::log::WARNING, NO_CONNECTION);
}

void Client::postAsync(const std::string& path, const std::string& body, OnComplete onComplete, OnFail onFail) {
    net::HttpTask task(net::HttpTask::POST, getBaseUrl() + path, ASYNC_TIMEOUT_MS);
    task.setHeaderLine("Content-Type: application/json");
    task.setHeader("X-Authentication", sessionTicket);
    task.setBody(body.data(), body.data() + body.size());
    // Thrown rather than refused, so the transfer ends as a failure that the handler hears of.
    task.setOnProgress([](const net::Progress& progress) {
        if (progress.received > MAX_REPLY_BYTES) throw lang::Exception("PlayFab reply too long");
        return true;
    });
    // The handlers hold a weak pointer, so a pending transfer does not keep alive in existence.
    // Destroying the client makes it expire, and neither callback is then called.
    const std::weak_ptr<Client*> weak = alive;
    task.setOnComplete([weak, onComplete = std::move(onComplete)](net::HttpResponse&& response) {
        // An empty callback is allowed and simply skipped.
        if (!weak.expired() && onComplete) onComplete(std::move(response));
    });
    task.setOnFail([weak, onFail = std::move(onFail)](net::HttpError&& error) {
        if (!weak.expired() && onFail) onFail(std::move(error));
    });
    task.start();
}

} // namespace playfab
