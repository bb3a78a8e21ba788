#pragma once

#include "util/JSON.h"
#include "veltra/payment/TransactionStatus.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nbx {
class IdentitySessionBase;
}

namespace nbx::payment {

class PaymentBrokerImpl;

// Client of the backend that checks store receipts and turns purchases into vouchers. Requests
// are sent on the broker's workers; each answer (HTTP status, or -1 without one, and the reply,
// Null when there is none to read) comes back on the main thread.
class PaymentBroker {
public:
    using Data = std::map<std::string, std::string>;
    using Callback = std::function<void(int32_t status, const util::JSON& reply)>;

    // What a reply means for the transaction it answers.
    struct Reading {
        TransactionStatus result;
        std::optional<std::string> receiptId;
        std::optional<std::string> voucherId;
    };

    explicit PaymentBroker(std::shared_ptr<IdentitySessionBase> identity);
    virtual ~PaymentBroker();
    PaymentBroker(const PaymentBroker&) = delete;
    PaymentBroker& operator=(const PaymentBroker&) = delete;

    void validate(const std::string& provider, const std::string& productToken, const Data& storeData,
                  const Callback& callback);
    void pending(const std::string& provider, const std::string& productToken, const Callback& callback);
    void confirm(const std::string& provider, const std::string& receiptId, const Data& storeData,
                 const Callback& callback);
    void fail(const std::string& provider, const std::string& receiptId, const Callback& callback);
    // Queued requests are not sent and answers not yet delivered are dropped.
    void shutdown();

    // The answer a request delivers for a reply body of that status: a body that is not JSON is
    // logged and answers (-1, Null).
    static std::pair<int32_t, util::JSON> parseReply(int32_t status, const std::string& body);
    // The result of an answer, with the ids it carries; never throws.
    static Reading readReply(int32_t status, const util::JSON& reply);

private:
    PaymentBrokerImpl* m_impl;
};

} // namespace nbx::payment
