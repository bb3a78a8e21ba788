/*
 * Keeps a list of vouchers and serves it over two backend routes, one listing what a provider has
 * left and one consuming a voucher. A consumed voucher stays in the list with its flag set, so a
 * repeated consume can be told from an unknown id. Tests and request handlers share the state
 * under m_mutex.
 */
#include "orbisk/veltra/fakebackend/WalletService.h"

#include "util/JSON.h"

#include <algorithm>

namespace nbx::test {

WalletService::~WalletService() {
    // The handlers capture this and use the mutex and the vouchers, so they must have ended before
    // the members are destroyed. The backend has to outlive the service.
    m_backend.stop();
}

WalletService::WalletService(FakeBackend& backend) : m_backend(backend) {
    backend.endpoint("GET", STATE, FakeBackend::Access::Token, [this](const Seen& seen) {
        // The query reads as a form does.
        Seen query;
        query.body = seen.query;
        return state(query.formValue("provider"));
    });
    backend.endpoint("POST", CONSUME, FakeBackend::Access::Token, [this](const Seen& seen) { return consume(seen); });
}

void WalletService::addVoucher(const std::string& provider, const std::string& id, const std::string& productId,
                               const std::string& extra) {
    std::lock_guard lock(m_mutex);
    // The ids are quoted by util::JSON, but extra is pasted in as it is and must bring its leading
    // comma. With extra ,"consumable":false the element is
    // {"id":"v1","productId":"p1","consumable":false}.
    const std::string element = "{\"id\":" + util::JSON(id).toString() + ",\"productId\":" +
                                util::JSON(productId).toString() +
                                // extra may name the flag itself.
                                (extra.find("\"consumable\"") == std::string::npos ? ",\"consumable\":true" : "") +
                                extra + "}";
    m_vouchers.emplace_back(id, Voucher{provider, element});
}

int WalletService::consumeRequests(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_consumeRequests.find(id);
    return found == m_consumeRequests.end() ? 0 : found->second;
}

bool WalletService::consumed(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    // The provider is not looked at: where two providers share an id, the voucher added first
    // decides.
    for (const auto& [key, voucher] : m_vouchers)
        if (key == id) return voucher.consumed;
    return false;
}

void WalletService::setConsumedReply(const std::string& body) {
    std::lock_guard lock(m_mutex);
    m_consumedReply = body;
}

Reply WalletService::state(const std::string& provider) const {
    std::lock_guard lock(m_mutex);
    std::string body = "{\"vouchers\":[";
    bool first = true;
    for (const auto& [id, voucher] : m_vouchers) {
        if (voucher.consumed || voucher.provider != provider) continue;
        if (!first) body += ",";
        body += voucher.element;
        first = false;
    }
    return {200, body + "]}"};
}

Reply WalletService::consume(const Seen& seen) {
    std::string id, provider;
    try {
        const util::JSON body = util::JSON::parse(seen.body);
        id = body.at("id").getString();
        provider = body.at("provider").getString();
    } catch (const util::JSON::JSONException&) {
        return {400, "{\"error\":\"bad consume body\"}"};
    }
    {
        std::lock_guard lock(m_mutex);
        // Counted before the lookup, so 404 and 409 count as well; a body that fails to parse has
        // already returned.
        ++m_consumeRequests[id];
        const auto found = std::find_if(m_vouchers.begin(), m_vouchers.end(), [&](const auto& entry) {
            return entry.first == id && entry.second.provider == provider;
        });
        if (found == m_vouchers.end()) return {404, "{\"error\":\"no such voucher\"}"};
        if (found->second.consumed) return {409, "{\"error\":\"voucher consumed already\"}"};
        found->second.consumed = true;
        // The voucher is already consumed here, so a scripted body changes the answer and not the
        // effect.
        if (!m_consumedReply.empty()) return {200, m_consumedReply};
    }
    // Called after the block has released the mutex, since state() locks it again and std::mutex
    // is not recursive.
    return state(provider);
}

} // namespace nbx::test
