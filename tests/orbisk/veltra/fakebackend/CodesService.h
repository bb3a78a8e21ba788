#pragma once

#include "orbisk/veltra/fakebackend/FakeBackend.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nbx::test {

class WalletService;

// The codes service of the backend. "POST /codes/1.0/redeem" with a live access token and the form
// code=X: a code added here and not yet redeemed answers {"result": "OK", "voucher": {...}} and puts
// that voucher (sourceType "codes") into the wallet; a code redeemed before 409; any other
// {"result": "INVALID"}; a form without "code" 400.
class CodesService {
public:
    static constexpr const char* REDEEM = "/codes/1.0/redeem";

    // Vouchers go to the wallet under that provider.
    CodesService(FakeBackend& backend, WalletService& wallet, std::string provider = "iOSStore");

    void addCode(const std::string& code, const std::string& productId);
    // Codes as the service received them, in order.
    std::vector<std::string> received() const;

private:
    Reply redeem(const Seen& seen);

    WalletService& m_wallet;
    std::string m_provider;
    mutable std::mutex m_mutex;
    // Code to product id; emptied when redeemed.
    std::map<std::string, std::string> m_codes;
    std::map<std::string, bool> m_redeemed;
    std::vector<std::string> m_received;
    int m_vouchers = 0;
};

} // namespace nbx::test
