#pragma once

#include "util/JSON.h"
#include "veltra/payment/store/Store.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace nbx::test {

// A store driven by a JSON store file, answering on the main thread through the engine's global
// queue (pumped by frame()). Unfinished transactions and the purchase history live in a state
// file, so a new instance on the same file delivers them again to each observer added.
//
// Store file members (all optional):
//   "products": [{"id", "price", "locale", "title", "description"}]: a member left out is absent
//   "productsError": text: every products request fails with it
//   "canMakePayments": bool (true)
//   "outcomes": {store product id: outcome}, "next": [outcome, ...] (taken first, one per payment)
//   outcome: {"result": "purchased" | "failed" | "deferred" (purchased), "code": 0..7 (failed),
//             "frames": N and "then": outcome (deferred: decided after N frames, else by decide),
//             "product": text or null (the product the report names; null: none)}
//   "batch": "once" | "twice" | "reversed": how the reports of one frame are delivered
//   "unfinished": [{"id", "product" (text or null), "state": "purchased" | "failed" | "restored" |
//                   "deferred", "code"}]: transactions in the queue before the first payment
//   "history": [{"id", "product"}]: what a restore reports; "restoreError": text: restores fail
//   "receipt": false: the store has no receipt
class TestStore : public payment::store::Store {
public:
    class BadFile : public std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Throws BadFile for a store file of the wrong shape; util::JSON::ParseError when not JSON.
    TestStore(const std::string& storeFile, const std::string& statePath);
    ~TestStore() override;

    // Makes one and installs it for providers made afterwards; the destructor of Installed puts
    // the platform's store back.
    struct Installed {
        std::shared_ptr<TestStore> store;
        explicit Installed(std::shared_ptr<TestStore> installed) : store(std::move(installed)) {}
        Installed(Installed&& other) noexcept : store(std::move(other.store)) {}
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;
        ~Installed();
        TestStore* operator->() const { return store.get(); }
    };
    static Installed install(const std::string& storeFile, const std::string& statePath);

    std::shared_ptr<payment::store::ProductsRequest>
    makeProductsRequest(const std::set<std::string>& identifiers) override;
    void addPayment(const std::string& productIdentifier) override;
    void addObserver(payment::store::TransactionObserver* observer) override;
    void removeObserver(payment::store::TransactionObserver* observer) override;
    std::vector<payment::store::Transaction> getTransactions() const override;
    void finishTransaction(const std::string& identifier) override;
    void restoreCompletedTransactions() override;
    bool canMakePayments() const override { return m_canMakePayments; }
    // Overrides the store file's "canMakePayments" from now on.
    void setCanMakePayments(bool can) { m_canMakePayments = can; }
    std::optional<std::string> getReceipt() const override;

    // Decides a deferred transaction with an outcome of the store file's form.
    void decide(const std::string& identifier, const std::string& outcome);
    // Replaces the receipt from now on (absent: none).
    void setReceipt(const std::optional<std::string>& receipt);
    // Reports the transaction (of the "unfinished" form) as if the store had just processed it.
    void report(const std::string& transaction);

    const std::vector<std::string>& getPayments() const { return m_payments; }
    const std::vector<std::string>& getFinished() const { return m_finished; }
    const std::set<std::string>& getLastRequest() const { return m_lastRequest; }
    size_t getObserverCount() const { return m_observers.size(); }

private:
    struct Alive;
    void queueReport(const payment::store::Transaction& transaction);
    void apply(payment::store::Transaction& transaction, const util::JSON& outcome);
    void deliverBatch();
    void deliverTo(payment::store::TransactionObserver* observer, const std::vector<payment::store::Transaction>& batch);
    void decideAfter(const std::string& identifier, int frames, const util::JSON& outcome);
    void save() const;
    void load();
    // Runs the call at the next update unless this store is gone.
    void later(std::function<void()> call, float delay = 0);

    util::JSON m_file;
    std::string m_statePath;
    std::vector<payment::store::Product> m_products;
    bool m_canMakePayments = true;
    std::vector<util::JSON> m_next;
    std::vector<payment::store::TransactionObserver*> m_observers;
    std::vector<payment::store::Transaction> m_unfinished;
    util::JSON m_history{util::JSON::Array};
    std::vector<payment::store::Transaction> m_batch;
    std::map<std::string, util::JSON> m_deferredThen;
    std::optional<std::optional<std::string>> m_receiptOverride;
    std::vector<std::string> m_payments;
    std::vector<std::string> m_finished;
    std::set<std::string> m_lastRequest;
    int64_t m_nextId = 1;
    std::shared_ptr<TestStore*> m_alive;
};

} // namespace nbx::test
