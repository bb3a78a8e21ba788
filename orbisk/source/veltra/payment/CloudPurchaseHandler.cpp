/*
 * Lets a PaymentBroker decide on each step of a purchase. Every step sends fields of the
 * transaction and gives the broker the same kind of answer function, which stores returned ids in
 * the transaction and then passes the result on. validate and pending identify the purchase by
 * product token, confirm and fail by the receipt id.
 */
#include "veltra/payment/CloudPurchaseHandler.h"

#include "veltra/payment/PaymentBroker.h"
#include "veltra/payment/PaymentTransaction.h"

namespace nbx::payment {

namespace {

// Reads the broker's answer into the transaction, which the answer keeps alive until it runs.
PaymentBroker::Callback onBrokerResponse(const std::shared_ptr<PaymentTransaction>& transaction,
                                         const PurchaseHandler::Callback& callback) {
    return [transaction, callback](int32_t status, const util::JSON& reply) {
        const PaymentBroker::Reading reading = PaymentBroker::readReply(status, reply);
        // The ids are stored before the callback runs, so it can already read them. An id the
        // reply lacks leaves the transaction's earlier one in place.
        if (reading.receiptId) transaction->setReceiptId(*reading.receiptId);
        if (reading.voucherId) transaction->setVoucherId(*reading.voucherId);
        callback(transaction, reading.result);
    };
}

} // namespace

CloudPurchaseHandler::CloudPurchaseHandler(std::unique_ptr<PaymentBroker> broker) : m_broker(std::move(broker)) {}

CloudPurchaseHandler::~CloudPurchaseHandler() = default;

void CloudPurchaseHandler::validate(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) {
    m_broker->validate(transaction->getProvider(), transaction->getProduct().getProductToken(),
                       transaction->getData(), onBrokerResponse(transaction, callback));
}

void CloudPurchaseHandler::pending(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) {
    m_broker->pending(transaction->getProvider(), transaction->getProduct().getProductToken(),
                      onBrokerResponse(transaction, callback));
}

void CloudPurchaseHandler::confirm(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) {
    // The receipt id is the one an earlier answer stored in the transaction, so confirm relies on
    // a validate or pending that returned one.
    m_broker->confirm(transaction->getProvider(), transaction->getReceiptId(), transaction->getData(),
                      onBrokerResponse(transaction, callback));
}

void CloudPurchaseHandler::fail(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) {
    m_broker->fail(transaction->getProvider(), transaction->getReceiptId(), onBrokerResponse(transaction, callback));
}

// A broker job that starts after the shutdown ends without an answer, so its callback never runs.
void CloudPurchaseHandler::shutdown() {
    m_broker->shutdown();
}

} // namespace nbx::payment
