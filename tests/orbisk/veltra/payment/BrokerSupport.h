#pragma once

#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "orbisk/veltra/fakebackend/PaymentBrokerService.h"
#include "orbisk/veltra/fakebackend/StoreReceipt.h"
#include "util/BaseN.h"

#include <functional>
#include <memory>
#include <string>

namespace nbx::payment::test {

// A catalogue entry sold by the fake broker under the token "token-<id>".
inline std::string brokerEntry(const std::string& id, const std::string& storeId) {
    return R"({"productId":")" + id + R"(","providerProductId":")" + storeId + R"(","productToken":"token-)" + id +
           R"(","productType":"CONSUMABLE","referencePrice":0.99})";
}

// The store data the store provider hands over for a receipt listing these purchases (JSON text of
// [{"id", "product"}]).
inline std::map<std::string, std::string> storeData(const std::string& purchases, const std::string& storeId) {
    return {{"product_id", storeId}, {"receipt-data", util::Base64Standard::encode(nbx::test::signStoreReceipt(purchases))}};
}

// Frames until pred holds (20 s at most).
inline bool pumpUntil(const std::function<bool()>& pred) {
    return nbx::test::eventually([&] {
        nbx::test::frame();
        return pred();
    });
}

// The fake backend with its broker, and an identity holding a live access token of it.
struct BrokerBackend {
    nbx::test::FakeBackend backend;
    nbx::test::PaymentBrokerService broker{backend};
    std::shared_ptr<nbx::test::FakeIdentity> identity =
        std::make_shared<nbx::test::FakeIdentity>(backend.base(), backend.issueToken("access", "player-1"));
};

} // namespace nbx::payment::test
