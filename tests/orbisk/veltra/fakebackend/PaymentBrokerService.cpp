/*
 * Plays a payment broker for tests: four POST endpoints turn signed store receipts into voucher
 * grants. A request is parsed and its members checked first, then the service's mutex is taken and
 * the products, pending receipts and grants are consulted. Both direct purchases and confirmed
 * pending receipts end in grantFor(), which keeps one grant per store transaction, and in
 * granted(), which builds the answer from the grant. Products have to be added before a purchase
 * or pending request can name them.
 */
#include "orbisk/veltra/fakebackend/PaymentBrokerService.h"

#include "orbisk/veltra/fakebackend/StoreReceipt.h"
#include "util/JSON.h"

#include <openssl/evp.h>

#include <optional>

namespace nbx::test {

using util::JSON;

namespace {

Reply bad(int status, const std::string& error) {
    JSON body(JSON::Object);
    body["error"] = error;
    return {status, body.toString()};
}

// Decoded with the backend's own code, never the product's.
std::optional<std::string> base64Decode(const std::string& text) {
    // EVP_DecodeBlock counts padding as decoded zero bytes, so the '=' signs are subtracted
    // afterwards. "QQ==" gives a 3-byte buffer and length 3, less 2 for padding, which leaves the
    // single byte "A". The empty check also keeps back() and size() - 2 valid.
    if (text.empty() || text.size() % 4) return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text[text.size() - 2] == '=') ++padding;
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

// Text that does not parse and JSON that is not an object both give nullopt, so the handlers
// answer the two cases with one 400.
std::optional<JSON> bodyOf(const Seen& seen) {
    try {
        JSON body = JSON::parse(seen.body);
        if (body.getType() == JSON::Object) return body;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<std::string> member(const JSON& body, const char* key) {
    const auto value = body.findString(key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

} // namespace

// The body runs before the members are destroyed, so the mutex and maps still exist while the last
// requests finish.
PaymentBrokerService::~PaymentBrokerService() {
    m_backend.stop();
}

PaymentBrokerService::PaymentBrokerService(FakeBackend& backend) : m_backend(backend) {
    using Access = FakeBackend::Access;
    // The handlers capture this, so the service must stay at its address for as long as the
    // backend answers.
    backend.endpoint("POST", PURCHASE, Access::Token, [this](const Seen& seen) { return purchase(seen); });
    backend.endpoint("POST", PENDING, Access::Token, [this](const Seen& seen) { return pending(seen); });
    backend.endpoint("POST", CONFIRM, Access::Token, [this](const Seen& seen) { return confirm(seen); });
    backend.endpoint("POST", FAIL_PENDING, Access::Token, [this](const Seen& seen) { return failPending(seen); });
}

void PaymentBrokerService::addProduct(const std::string& productToken, const std::string& productId,
                                      const std::string& storeProductId) {
    std::lock_guard lock(m_mutex);
    // Adding a token again replaces its product; grants already made keep the product id they were
    // given.
    m_products[productToken] = {productId, storeProductId};
}

std::vector<PaymentBrokerService::Grant> PaymentBrokerService::grants() const {
    std::lock_guard lock(m_mutex);
    return m_grants;
}

// The listener is called with m_mutex held, and the mutex is not recursive, so it must not call
// grants(), pendingReceipts() or addProduct() on this service.
void PaymentBrokerService::setGrantListener(GrantListener listener) {
    std::lock_guard lock(m_mutex);
    m_grantListener = std::move(listener);
}

std::map<std::string, std::string> PaymentBrokerService::pendingReceipts() const {
    std::lock_guard lock(m_mutex);
    std::map<std::string, std::string> states;
    for (const auto& [id, receipt] : m_pending)
        states[id] = receipt.state;
    return states;
}

Reply PaymentBrokerService::granted(const Grant& grant) {
    JSON reply(JSON::Object);
    reply["receipt"]["receiptId"] = grant.receiptId;
    reply["receipt"]["status"] = "Purchased";
    reply["voucher"]["id"] = grant.voucherId;
    reply["voucher"]["productId"] = grant.productId;
    reply["voucher"]["consumable"] = true;
    return {200, reply.toString()};
}

// Checks run from the signature to the product to the purchase list, and the first failure fills
// error and returns null. The returned pointer points into m_grants, so it holds until the next
// grant is added and must be used under the same lock. receiptId, subject and provider go into a
// new grant; an existing one keeps its own.
const PaymentBrokerService::Grant* PaymentBrokerService::grantFor(const JSON& providerReceipt, const Product& product,
                                                                  const std::string& subject, const std::string& provider,
                                                                  const std::string& receiptId, Reply& error) {
    const auto data = member(providerReceipt, "receipt-data");
    const auto storeProduct = member(providerReceipt, "product_id");
    const auto receipt = data ? base64Decode(*data) : std::nullopt;
    if (!receipt || !verifyStoreReceipt(*receipt)) {
        error = bad(400, "receipt does not verify");
        return nullptr;
    }
    if (!storeProduct || *storeProduct != product.storeProductId) {
        error = bad(400, "receipt is for another product");
        return nullptr;
    }
    const JSON purchases = JSON::parse(*receipt).at("purchases");
    if (purchases.getType() != JSON::Array) {
        error = bad(400, "receipt lists no purchases");
        return nullptr;
    }
    // The latest is the last match in receipt order. With t1 granted and t2 not, a receipt listing
    // t1, t2 passes over t1 and grants t2; sent again, it finds both granted and returns the grant
    // of t2.
    const Grant* latest = nullptr;
    for (const JSON& purchase : purchases.getArray()) {
        const auto id = purchase.findString("id");
        const auto bought = purchase.findString("product");
        if (!id || !bought || *bought != product.storeProductId) continue;
        const Grant* existing = nullptr;
        for (const Grant& grant : m_grants)
            if (grant.storeTransactionId == *id) existing = &grant;
        if (existing) {
            latest = existing;
            continue;
        }
        // Grants are not removed, so the size gives a fresh voucher number. Receipt numbers come
        // from m_receipts, which pending() also advances: after one pending receipt, a first
        // direct purchase gets "receipt-2" and "voucher-1".
        const std::string n = std::to_string(m_grants.size() + 1);
        m_grants.push_back({*id, receiptId.empty() ? "receipt-" + std::to_string(++m_receipts) : receiptId,
                            "voucher-" + n, product.productId, subject, provider});
        // The grant is stored before the listener hears of it, and the listener returns before the
        // client gets its answer.
        if (m_grantListener) m_grantListener(m_grants.back());
        return &m_grants.back();
    }
    if (!latest) error = bad(400, "receipt holds no purchase of the product");
    return latest;
}

Reply PaymentBrokerService::purchase(const Seen& seen) {
    const auto body = bodyOf(seen);
    if (!body) return bad(400, "body is not a JSON object");
    const auto token = member(*body, "productToken");
    const auto providerReceipt = body->findObject("providerReceipt");
    if (!token || !member(*body, "provider") || !providerReceipt) return bad(400, "missing member");
    // The token is looked up before m_mutex is taken, so the lock is not held across the call into
    // the backend.
    const auto subject = m_backend.findToken(seen.header("X-Access-Token"));
    std::lock_guard lock(m_mutex);
    const auto product = m_products.find(*token);
    if (product == m_products.end()) return bad(404, "unknown product token");
    Reply error;
    // The empty receipt id makes grantFor() number a new receipt. The provider can be dereferenced
    // because its presence was checked above.
    const Grant* grant = grantFor(*providerReceipt, product->second, subject ? subject->subject : "", *member(*body, "provider"), "",
                                  error);
    return grant ? granted(*grant) : error;
}

Reply PaymentBrokerService::pending(const Seen& seen) {
    const auto body = bodyOf(seen);
    if (!body) return bad(400, "body is not a JSON object");
    const auto token = member(*body, "productToken");
    if (!token || !member(*body, "provider")) return bad(400, "missing member");
    std::lock_guard lock(m_mutex);
    if (!m_products.count(*token)) return bad(404, "unknown product token");
    const std::string id = "receipt-" + std::to_string(++m_receipts);
    // The grant index stays 0 here, which is also the index of the first grant, so it means
    // nothing until the state is "confirmed".
    m_pending[id] = {*token, "pending"};
    JSON reply(JSON::Object);
    reply["receipt"]["receiptId"] = id;
    reply["receipt"]["status"] = "PendingConfirmed";
    return {200, reply.toString()};
}

Reply PaymentBrokerService::confirm(const Seen& seen) {
    const auto body = bodyOf(seen);
    if (!body) return bad(400, "body is not a JSON object");
    const auto receiptId = member(*body, "receiptId");
    const auto providerReceipt = body->findObject("providerReceipt");
    if (!receiptId || !member(*body, "provider") || !providerReceipt) return bad(400, "missing member");
    const auto subject = m_backend.findToken(seen.header("X-Access-Token"));
    std::lock_guard lock(m_mutex);
    const auto found = m_pending.find(*receiptId);
    if (found == m_pending.end()) return bad(404, "unknown receipt");
    PendingReceipt& receipt = found->second;
    // A repeated confirm is answered from the stored grant without looking into the provider
    // receipt, though that member must still be present.
    if (receipt.state == "confirmed") return granted(m_grants[receipt.grant]);
    if (receipt.state != "pending") return bad(400, "receipt is " + receipt.state);
    Reply error;
    // at() finds the product because pending() checked the token and products are not removed.
    const Grant* grant = grantFor(*providerReceipt, m_products.at(receipt.productToken),
                                  subject ? subject->subject : "", *member(*body, "provider"), *receiptId, error);
    // A refused provider receipt leaves the state at "pending", so the client can confirm again
    // with another one.
    if (!grant) return error;
    receipt.state = "confirmed";
    // An index is kept because growing the vector may move the grants; a pointer to the third
    // grant becomes 2.
    receipt.grant = static_cast<size_t>(grant - m_grants.data());
    return granted(*grant);
}

Reply PaymentBrokerService::failPending(const Seen& seen) {
    const auto body = bodyOf(seen);
    if (!body) return bad(400, "body is not a JSON object");
    const auto receiptId = member(*body, "receiptId");
    if (!receiptId || !member(*body, "provider")) return bad(400, "missing member");
    std::lock_guard lock(m_mutex);
    const auto found = m_pending.find(*receiptId);
    if (found == m_pending.end()) return bad(404, "unknown receipt");
    // A confirmed receipt already has its voucher and cannot be withdrawn. One that has failed
    // before passes and gets the same acknowledgement again.
    if (found->second.state == "confirmed") return bad(409, "receipt is confirmed");
    found->second.state = "failed";
    JSON reply(JSON::Object);
    reply["receipt"]["receiptId"] = *receiptId;
    reply["receipt"]["status"] = "PendingConfirmed";
    return {200, reply.toString()};
}

} // namespace nbx::test
