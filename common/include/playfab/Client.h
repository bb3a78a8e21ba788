#pragma once

#include "net/HttpError.h"
#include "net/HttpResponse.h"
#include "util/JSON.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace net {
class HttpRequest;
}

namespace playfab {

// What the client tells the game: the two reports every request pattern can make.
class Reports {
public:
    virtual ~Reports() = default;
    // The named call could not be made or did not reach the backend.
    virtual void connectionError(const std::string& call) = 0;
    // A 401 reply; sessionInvalid when its "errorCode" is 1002.
    virtual void authenticationFailure(bool sessionInvalid) = 0;
};

// The session with the backend and the two request patterns: blocking on the calling thread (the
// main thread) with the session ticket required, and asynchronous through the HTTP queue with the
// ticket sent as it is. Main thread only.
class Client {
public:
    static constexpr int32_t BLOCKING_TIMEOUT_MS = 10000;
    static constexpr int64_t ASYNC_TIMEOUT_MS = 90000;
    // Replies are small; a longer one is cut off as a failed exchange.
    static constexpr size_t MAX_REPLY_BYTES = 1 << 20;
    static constexpr const char* NO_CONNECTION =
        "No internet connection, therefore no PlayFab connection established!";

    Client(std::string titleId, Reports& reports);
    ~Client();

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const std::string& getTitleId() const { return titleId; }
    std::string getBaseUrl() const;

    std::string sessionTicket;
    std::string playerId;

    // The ticket's headers on a blocking request; without a ticket reports "setHeaders" and refuses.
    bool setHeaders(net::HttpRequest& request);

    struct Blocking {
        enum Outcome { NO_TICKET, FAILED, REPLIED };
        Outcome outcome = NO_TICKET;
        net::HttpResponse response;
    };
    // A blocking POST with the headers of setHeaders. A transport failure is logged under member's
    // name and gives FAILED.
    Blocking post(const std::string& path, const std::string& body, const char* member,
                  int32_t timeoutMs = BLOCKING_TIMEOUT_MS);
    // The log line of a failed blocking call, under member's name.
    static void logNoConnection(const char* member);

    // A blocking POST read as the blocking calls use it.
    struct Outcome {
        // FAILED: no connection, or a 200 without a "data" Object (when read) or a 401 without a Number
        // "errorCode" (logged); AUTHENTICATION: a 401, reported; OTHER: any other status.
        enum Kind { NO_TICKET, FAILED, DATA, AUTHENTICATION, OTHER };
        Kind kind = NO_TICKET;
        // The "data" Object of DATA.
        util::JSON data;
        int32_t status = 0;
    };
    // readData false takes any 200 as DATA, with an empty data.
    Outcome call(const std::string& path, const std::string& body, const char* member, bool readData = true);

    using OnComplete = std::function<void(net::HttpResponse&&)>;
    using OnFail = std::function<void(net::HttpError&&)>;
    // An asynchronous POST; its handlers run on the main thread, and not at all once this client is
    // gone. Without onFail a transport failure leaves no trace.
    void postAsync(const std::string& path, const std::string& body, OnComplete onComplete, OnFail onFail);

private:
    std::string titleId;
    Reports& reports;
    std::shared_ptr<Client*> alive;
};

} // namespace playfab
