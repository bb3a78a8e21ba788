/*
 * Redeems each code once and turns it into a wallet voucher. redeem() judges a request in order:
 * the form, a code already used, a code unknown. Only then does it mark the code as used, number a
 * voucher, hand it to the wallet and describe the same voucher in the reply.
 */
#include "orbisk/veltra/fakebackend/CodesService.h"

#include "orbisk/veltra/fakebackend/WalletService.h"
#include "util/JSON.h"

namespace nbx::test {

CodesService::CodesService(FakeBackend& backend, WalletService& wallet, std::string provider)
    : m_wallet(wallet), m_provider(std::move(provider)) {
    backend.endpoint("POST", REDEEM, FakeBackend::Access::Token, [this](const Seen& seen) { return redeem(seen); });
}

void CodesService::addCode(const std::string& code, const std::string& productId) {
    std::lock_guard lock(m_mutex);
    m_codes[code] = productId;
}

std::vector<std::string> CodesService::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

Reply CodesService::redeem(const Seen& seen) {
    const auto form = seen.form();
    if (form.size() != 1 || form[0].first != "code") return {400, R"({"error":"bad redeem form"})"};
    const std::string& code = form[0].second;
    std::string productId, voucherId;
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back(code);
        // Looking up a new code adds a false entry, which reads as not redeemed. A true entry
        // stays, so a code given to addCode() again still gets 409.
        if (m_redeemed[code]) return {409, R"({"error":"code already redeemed"})"};
        const auto found = m_codes.find(code);
        if (found == m_codes.end()) return {200, R"({"result":"INVALID"})"};
        productId = found->second;
        m_codes.erase(found);
        m_redeemed[code] = true;
        voucherId = "code-voucher-" + std::to_string(++m_vouchers);
    }
    // Called after the lock is released, so this service's mutex is not held while the wallet
    // works.
    m_wallet.addVoucher(m_provider, voucherId, productId, R"(,"sourceType":"codes")");
    util::JSON reply(util::JSON::Object);
    reply["result"] = "OK";
    util::JSON& voucher = reply["voucher"];
    voucher["id"] = voucherId;
    voucher["productId"] = productId;
    voucher["consumable"] = true;
    voucher["sourceType"] = "codes";
    return {200, reply.toString()};
}

} // namespace nbx::test
