#include "veltra/payment/PaymentBroker.h"

#include "PaymentBrokerImpl.h"
#include "lang/Log.h"
#include "lang/UTFConverter.h"
#include "veltra/core/Body.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/ServiceRequest.h"

namespace nbx::payment {

using util::JSON;

namespace {

constexpr const char* TAG = "PaymentBroker";
constexpr int32_t TIMEOUT_MS = 5000;
// A failed request's message is the reply body, which may be of any size.
constexpr size_t LOGGED_TEXT = 1024;

std::string clipped(const std::string& text) {
    return text.size() <= LOGGED_TEXT ? text : text.substr(0, LOGGED_TEXT) + "...";
}

// Text that leaves the process is well-formed UTF-8.
JSON text(const std::string& value) {
    return JSON(lang::toWellFormedUTF8(value));
}

JSON receiptOf(const PaymentBroker::Data& storeData) {
    JSON receipt(JSON::Object);
    for (const auto& [key, value] : storeData)
        receipt[lang::toWellFormedUTF8(key)] = text(value);
    return receipt;
}

// The statuses a client cannot do better on by asking again; the rest are worth a later try. An
// authorisation the client could not renew, a time-out and throttling pass with time, and a
// failure would finish a paid store transaction that never got its voucher.
bool failsForGood(int32_t status) {
    if (status < 201 || status > 429) return false;
    return status != 401 && status != 408 && status != 425 && status != 429;
}

TransactionStatus resultOfReceipt(const std::string& status) {
    if (status == "Purchased" || status == "PendingConfirmed") return TransactionStatus::SUCCESS;
    if (status == "Initialized") return TransactionStatus::RETRY;
    return TransactionStatus::FAILURE;
}

} // namespace

PaymentBrokerImpl::PaymentBrokerImpl(std::shared_ptr<IdentitySessionBase> identity)
    : ServiceImplBase(true, false, 3, 1), m_identity(std::move(identity)) {}

void PaymentBrokerImpl::queue(const std::string& operation, const JSON& body, const PaymentBroker::Callback& callback) {
    postTask([this, operation, body, callback] {
        if (shuttingDown) return;
        auto answer = std::make_shared<std::pair<int32_t, JSON>>(post(operation, body));
        postCallback([answer, callback] { callback(answer->first, answer->second); });
    });
}

std::pair<int32_t, JSON> PaymentBrokerImpl::post(const std::string& operation, const JSON& body) {
    ServiceRequest request("wallet", "3.0", "paymentBroker/" + operation);
    request.setTimeout(TIMEOUT_MS);
    request.setBody(JsonBody(body));
    net::HttpResponse response;
    try {
        response = HttpCloudClient().post(*m_identity, request);
    } catch (const Exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "payment broker request failed: '%s'", clipped(e.what()).c_str());
        return {e.getCode(), JSON()};
    } catch (const std::exception& e) {
        // Anything else would end the job without an answer, leaving the transaction waiting for good.
        KESTRA_LOG(TAG, lang::log::WARNING, "payment broker request failed: '%s'", clipped(e.what()).c_str());
        return {-1, JSON()};
    }
    return PaymentBroker::parseReply(response.status, response.body);
}

PaymentBroker::PaymentBroker(std::shared_ptr<IdentitySessionBase> identity)
    : m_impl(new PaymentBrokerImpl(std::move(identity))) {}

PaymentBroker::~PaymentBroker() {
    // A worker may still be inside a request; the implementation goes when it is done.
    m_impl->deleteLater();
}

void PaymentBroker::validate(const std::string& provider, const std::string& productToken, const Data& storeData,
                             const Callback& callback) {
    JSON body(JSON::Object);
    body["productToken"] = text(productToken);
    body["provider"] = text(provider);
    body["providerReceipt"] = receiptOf(storeData);
    m_impl->queue("purchase", body, callback);
}

void PaymentBroker::pending(const std::string& provider, const std::string& productToken,
                            const Callback& callback) {
    JSON body(JSON::Object);
    body["productToken"] = text(productToken);
    body["provider"] = text(provider);
    m_impl->queue("pending", body, callback);
}

void PaymentBroker::confirm(const std::string& provider, const std::string& receiptId, const Data& storeData,
                            const Callback& callback) {
    JSON body(JSON::Object);
    body["provider"] = text(provider);
    body["providerReceipt"] = receiptOf(storeData);
    body["receiptId"] = text(receiptId);
    m_impl->queue("confirm", body, callback);
}

void PaymentBroker::fail(const std::string& provider, const std::string& receiptId, const Callback& callback) {
    JSON body(JSON::Object);
    body["provider"] = text(provider);
    body["receiptId"] = text(receiptId);
    m_impl->queue("failPending", body, callback);
}

void PaymentBroker::shutdown() {
    m_impl->shutdown();
}

std::pair<int32_t, JSON> PaymentBroker::parseReply(int32_t status, const std::string& body) {
    try {
        return {status, JSON::parse(body)};
    } catch (const JSON::JSONException& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "response JSON parsing failed: '%s'", clipped(e.what()).c_str());
        return {-1, JSON()};
    }
}

PaymentBroker::Reading PaymentBroker::readReply(int32_t status, const JSON& reply) {
    Reading reading{TransactionStatus::RETRY, std::nullopt, std::nullopt};
    if (status != 200) {
        if (failsForGood(status)) reading.result = TransactionStatus::FAILURE;
        return reading;
    }
    if (reply.getType() != JSON::Object) {
        reading.result = TransactionStatus::FAILURE;
        return reading;
    }
    if (const auto receipt = reply.findObject("receipt")) {
        const auto receiptStatus = receipt->findString("status");
        if (!receiptStatus) {
            // Nothing of a reply that cannot be read is taken; the request is asked again.
            KESTRA_LOG(TAG, lang::log::ERROR, "response JSON parsing failed: '%s'", "receipt without a String status");
            return reading;
        }
        reading.result = resultOfReceipt(*receiptStatus);
        if (const auto receiptId = receipt->findString("receiptId")) reading.receiptId = *receiptId;
    } else {
        reading.result = TransactionStatus::FAILURE;
    }
    if (const auto voucher = reply.findObject("voucher"))
        if (const auto id = voucher->findString("id")) reading.voucherId = *id;
    return reading;
}

} // namespace nbx::payment
