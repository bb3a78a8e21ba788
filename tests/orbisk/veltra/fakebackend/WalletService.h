#pragma once

#include "orbisk/veltra/fakebackend/FakeBackend.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nbx::test {

// The wallet service of the backend, both routes behind a live access token.
// "GET /wallet/3.0/state?provider=P" answers {"vouchers": [...]}, P's vouchers not consumed yet.
// "POST /wallet/3.0/consume" with the JSON body {"id", "provider"} consumes the voucher and answers
// the rest as the state does: an unknown id 404, one consumed already 409, another body 400.
// Faults are scripted on the backend's endpoints.
class WalletService {
public:
    static constexpr const char* STATE = "/wallet/3.0/state";
    static constexpr const char* CONSUME = "/wallet/3.0/consume";

    explicit WalletService(FakeBackend& backend);
    // The backend's endpoints call into the service: when it goes, the backend answers no more
    // requests, and those it is answering end first.
    ~WalletService();

    // A voucher of the provider, consumable unless extra names "consumable"; extra is more members of its
    // element (",\"k\":v").
    void addVoucher(const std::string& provider, const std::string& id, const std::string& productId,
                    const std::string& extra = "");
    // Consume requests of that id that reached the service, answered 200, 404 or 409.
    int consumeRequests(const std::string& id) const;
    bool consumed(const std::string& id) const;
    // Consumes that take their voucher answer this body from here on; empty: the state again.
    void setConsumedReply(const std::string& body);

private:
    struct Voucher {
        std::string provider;
        std::string element;
        bool consumed = false;
    };

    Reply state(const std::string& provider) const;
    Reply consume(const Seen& seen);

    FakeBackend& m_backend;
    mutable std::mutex m_mutex;
    // By id, in the order added.
    std::vector<std::pair<std::string, Voucher>> m_vouchers;
    std::map<std::string, int> m_consumeRequests;
    std::string m_consumedReply;
};

} // namespace nbx::test
