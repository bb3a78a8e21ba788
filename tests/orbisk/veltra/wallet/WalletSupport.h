/*
 * Lets wallet tests run a real Identity against a fake backend and wait for the wallet's answers.
 * The wallet's callbacks append to a Results, and the helpers run frames until its count has
 * grown, which is also how the callbacks get delivered. The callbacks keep the address of the
 * Results, so it must outlive the requests it was given to.
 */
#pragma once

#include "CoreTestSupport.h"
#include "DeviceLoginSupport.h"
#include "orbisk/veltra/fakebackend/WalletService.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/wallet/Wallet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nbx::test {

using Ids = std::vector<std::string>;

inline Ids idsOf(const Wallet::Vouchers& vouchers) {
    Ids ids;
    for (const auto& v : vouchers)
        ids.push_back(v.getId());
    return ids;
}

// The game's identity over the fake backend with its wallet service, logged in on the first request.
class WalletTest : public DeviceLoginTest {
protected:
    void SetUp() override {
        DeviceLoginTest::SetUp();
        // Has to come before the first request, and names the same app as the identity below.
        backend.addSessionLogin("APP");
    }

    std::shared_ptr<Identity> identity =
        std::make_shared<Identity>(Identity::Params{backend.base(), "APP", "1.2.0", SECRET, "en_GB", "", "", ""});
    WalletService service{backend};
};

// What the wallet's callbacks reported, each checked to arrive on the test's own thread.
struct Results {
    std::vector<Ids> fetched;
    std::vector<std::pair<std::string, Ids>> consumed;
    std::vector<std::pair<int32_t, std::string>> errors;
    bool offMainThread = false;
    // Taken when the object is built, so a Results must be created on the test's own thread.
    const std::thread::id main = std::this_thread::get_id();

    Wallet::FetchCallback onFetched() {
        return [this](const Wallet::Vouchers& vouchers) {
            check();
            fetched.push_back(idsOf(vouchers));
        };
    }
    Wallet::ConsumeCallback onConsumed() {
        return [this](const std::string& id, const Wallet::Vouchers& vouchers) {
            check();
            consumed.emplace_back(id, idsOf(vouchers));
        };
    }
    Wallet::ErrorCallback onError() {
        return [this](int32_t code, const std::string& text) {
            check();
            errors.emplace_back(code, text);
        };
    }
    size_t count() const { return fetched.size() + consumed.size() + errors.size(); }
    // Once set, the flag stays set, so a single check at the end of a test covers all callbacks.
    void check() { offMainThread = offMainThread || std::this_thread::get_id() != main; }
};

// Frames without frame time until the callbacks reached that count.
inline void pumpUntil(const Results& results, size_t count) {
    // A frame of zero seconds delivers callbacks without bringing a waiting retry any closer.
    EXPECT_TRUE(eventually([&] {
        frame(0);
        return results.count() >= count;
    }));
}

// One fetch, answered.
inline void fetchAndWait(Wallet& wallet, Results& results) {
    // Counting from here lets one Results serve several requests in a row. An error counts as an
    // answer too.
    const size_t before = results.count();
    wallet.fetch(results.onFetched(), results.onError());
    pumpUntil(results, before + 1);
}

// One consume, answered.
inline void consumeAndWait(Wallet& wallet, const std::string& id, Results& results) {
    const size_t before = results.count();
    wallet.consumeVoucher(id, results.onConsumed(), results.onError());
    pumpUntil(results, before + 1);
}

} // namespace nbx::test
