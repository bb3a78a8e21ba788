#pragma once

#include "veltra/core/ServiceImplBase.h"
#include "veltra/payment/PaymentBroker.h"

#include <memory>
#include <string>

namespace nbx::payment {

class PaymentBrokerImpl : public ServiceImplBase {
public:
    explicit PaymentBrokerImpl(std::shared_ptr<IdentitySessionBase> identity);

    // Sends "paymentBroker/<operation>" with the body on a worker and posts the answer.
    void queue(const std::string& operation, const util::JSON& body, const PaymentBroker::Callback& callback);

private:
    std::pair<int32_t, util::JSON> post(const std::string& operation, const util::JSON& body);

    std::shared_ptr<IdentitySessionBase> m_identity;
};

} // namespace nbx::payment
