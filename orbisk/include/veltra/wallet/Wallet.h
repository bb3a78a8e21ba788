#pragma once

#include "veltra/wallet/Voucher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nbx {

class IdentitySessionBase;

// The player's vouchers in the wallet service, and the record of the consumptions started and not
// yet settled, which outlives the process. Requests run on the wallet's workers; every callback runs
// on the main thread.
class Wallet {
public:
    class Impl;
    using Vouchers = std::vector<Payment::Voucher>;
    using FetchCallback = std::function<void(const Vouchers& vouchers)>;
    using ConsumeCallback = std::function<void(const std::string& voucherId, const Vouchers& vouchers)>;
    // (code, message) for a fetch, (code, voucher id) for a consume.
    using ErrorCallback = std::function<void(int32_t code, const std::string& text)>;

    // Throws nbx::Exception "Wallet: Identity is null." without an identity.
    Wallet(std::shared_ptr<IdentitySessionBase> identity, const std::string& provider);
    Wallet(const Wallet&) = delete;
    Wallet& operator=(const Wallet&) = delete;
    // The workers finish on their own; no callback runs afterwards.
    ~Wallet();

    // Vouchers whose ids are in the pending-consume record are left out. A reply that is not JSON or
    // holds a bad voucher fails with code -4 and leaves the list as it was.
    void fetch(const FetchCallback& onSuccess, const ErrorCallback& onError);
    // A failure of status 200 to 406 reaches onError; any other (no network, server errors) is
    // retried every 30 s of frame time until it settles or the wallet shuts down.
    void consumeVoucher(const std::string& voucherId, const ConsumeCallback& onSuccess, const ErrorCallback& onError);

    // A consume whose earlier attempt may have reached the server (a run that ended during it): a
    // 409 answer means that attempt consumed the voucher, and counts as success.
    void repeatConsume(const std::string& voucherId, const ConsumeCallback& onSuccess, const ErrorCallback& onError);

    // Main thread: the list the last callback delivered.
    const Vouchers& getVouchers() const;
    // Main thread: the vouchers that list leaves out because their consumption is recorded, as the
    // same reply listed them.
    const Vouchers& getHeldVouchers() const;
    const std::string& getProvider() const;

    // The pending-consume record. Ids that are not texts throw util::JSON::BadType.
    std::vector<std::string> getPendingConsumes() const;
    void addPendingConsume(const std::string& voucherId);
    void removePendingConsume(const std::string& voucherId);

    // Drops the queued callbacks and the retries; later results are not reported.
    void shutdown();

private:
    Impl* m_impl;
};

} // namespace nbx
