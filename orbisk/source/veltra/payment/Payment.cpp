/*
 * The public face of the payment service: calls pass unchanged to Payment::Impl, which does the
 * work. An ERROR_NONE returned here means only that an operation was started; its outcome arrives
 * through the callbacks.
 */
#include "veltra/payment/Payment.h"

#include "PaymentImpl.h"
#include "veltra/core/Exception.h"

namespace nbx {

namespace {

// The check has to happen before the Impl is built, because its constructor hands the identity to
// the catalogues at once. A null identity therefore throws out of the Payment constructor.
Payment::Impl* makeImpl(std::shared_ptr<IdentitySessionBase> identity, int32_t backend, const std::string& bundleId,
                        const std::string& providerName, bool useBroker) {
    if (!identity) throw Exception("Payment: Identity is null.");
    return new Payment::Impl(std::move(identity), backend, bundleId, providerName, useBroker);
}

} // namespace

Payment::Payment(std::shared_ptr<IdentitySessionBase> identity, int32_t backend, const std::string& bundleId,
                 const std::string& providerName, bool useBroker)
    : m_impl(makeImpl(std::move(identity), backend, bundleId, providerName, useBroker)) {}

Payment::~Payment() {
    // Workers and posted callbacks may still hold the bare Impl pointer, so it is not deleted on
    // the spot.
    m_impl->deleteLater();
}

Payment::ErrorCode Payment::initialize(const TextCallback& onSuccess, const ErrorCallback& onError,
                                       const InfoCallback& onInfo) {
    return m_impl->initialize(onSuccess, onError, onInfo);
}

bool Payment::isEnabled() const {
    return m_impl->isEnabled();
}

// A set of bits: the catalogue backend and the broker are known from construction, the restore
// bits only once a provider is selected.
int32_t Payment::getState() const {
    return m_impl->getState();
}

// The list is empty until the initialisation has succeeded.
const std::vector<Payment::Product>& Payment::getProducts() const {
    return m_impl->getProducts();
}

Payment::ErrorCode Payment::buy(const Product& product, const InfoCallback& onSuccess,
                                const InfoErrorCallback& onError, const InfoCallback& onProgress) {
    // Callers learn of the purchase through the Info of its callbacks.
    std::string transactionId;
    return m_impl->buy(product, onSuccess, onError, transactionId, onProgress);
}

Payment::ErrorCode Payment::restore(const TextCallback& onSuccess, const ErrorCallback& onError,
                                    const InfoCallback& onProgress) {
    return m_impl->restore(onSuccess, onError, onProgress);
}

Payment::ErrorCode Payment::fetchWallet(const TextCallback& onSuccess, const ErrorCallback& onError) {
    return m_impl->fetchWallet(onSuccess, onError);
}

const std::vector<Payment::Voucher>& Payment::getVouchers() const {
    return m_impl->getVouchers();
}

// Success reports the voucher's id as its text, and so does a failure of the request.
Payment::ErrorCode Payment::consume(const Voucher& voucher, const TextCallback& onSuccess,
                                    const ErrorCallback& onError) {
    return m_impl->consume(voucher, onSuccess, onError);
}

Payment::ErrorCode Payment::redeemCode(const std::string& code, const RedeemCallback& onSuccess,
                                       const ErrorCallback& onError) {
    return m_impl->redeemCode(code, onSuccess, onError);
}

} // namespace nbx
