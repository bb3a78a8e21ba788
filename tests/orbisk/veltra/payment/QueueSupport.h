#pragma once

#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "veltra/payment/PaymentProvider.h"
#include "veltra/payment/PaymentQueue.h"
#include "veltra/payment/PaymentQueueListener.h"
#include "veltra/payment/PaymentTransaction.h"
#include "veltra/payment/Purchase.h"
#include "veltra/payment/PurchaseHandler.h"
#include "veltra/payment/PurchaseResult.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nbx::payment::test {

using Texts = std::vector<std::string>;

// Every call of a queue's parties as one trace: "purchase <product>", "finish <purchase id>",
// "<request> <transaction id>" of the handler, and the listener's "report <status> <transaction id>"
// and "ready".
struct QueueTrace {
    Texts entries;
    void add(const std::string& entry) { entries.push_back(entry); }
    Texts take() { return std::exchange(entries, {}); }
};

// A provider the test drives: purchase runs the hook (which may report at once) and answers id.
class ScriptedProvider : public PaymentProvider {
public:
    explicit ScriptedProvider(QueueTrace& trace, std::string name = "iOSStore")
        : PaymentProvider(nullptr), m_trace(trace), m_name(std::move(name)) {}

    std::string getName() const override { return m_name; }
    std::string purchase(const std::shared_ptr<PaymentTransaction>& t) override {
        m_trace.add("purchase " + t->getProduct().getProductId());
        if (onPurchase) onPurchase(t);
        return id;
    }
    void finishTransaction(const std::shared_ptr<PaymentTransaction>& t) override {
        m_trace.add("finish " + t->getPurchaseId());
    }
    bool supportsRestore() override { return false; }
    bool reportsTransactionIds() override { return reportsIds; }
    void loadStoreProducts() override {}

    std::function<void(const std::shared_ptr<PaymentTransaction>&)> onPurchase;
    std::string id;
    bool reportsIds = false;

private:
    QueueTrace& m_trace;
    std::string m_name;
};

// A handler whose answers the test gives.
class ScriptedHandler : public PurchaseHandler {
public:
    struct Request {
        std::string kind;
        std::shared_ptr<PaymentTransaction> transaction;
        Callback callback;
    };

    explicit ScriptedHandler(QueueTrace& trace) : m_trace(trace) {}

    void validate(const std::shared_ptr<PaymentTransaction>& t, const Callback& c) override { keep("validate", t, c); }
    void pending(const std::shared_ptr<PaymentTransaction>& t, const Callback& c) override { keep("pending", t, c); }
    void confirm(const std::shared_ptr<PaymentTransaction>& t, const Callback& c) override { keep("confirm", t, c); }
    void fail(const std::shared_ptr<PaymentTransaction>& t, const Callback& c) override { keep("fail", t, c); }
    void shutdown() override { m_trace.add("handler shutdown"); }

    // Answers the oldest request not answered yet.
    void answer(TransactionStatus result) {
        ASSERT_FALSE(requests.empty());
        Request request = requests.front();
        requests.erase(requests.begin());
        request.callback(request.transaction, result);
    }

    std::vector<Request> requests;

private:
    void keep(const char* kind, const std::shared_ptr<PaymentTransaction>& t, const Callback& c) {
        m_trace.add(std::string(kind) + " " + t->getId());
        requests.push_back({kind, t, c});
    }
    QueueTrace& m_trace;
};

class TraceListener : public PaymentQueueListener {
public:
    explicit TraceListener(QueueTrace& trace) : m_trace(trace) {}
    void onProviderReady() override { m_trace.add("ready"); }
    void onPurchaseStatusChanged(const Purchase& p) override {
        m_trace.add("report " + std::to_string(p.status) + " " + p.id);
        purchases.push_back(p);
    }
    std::vector<Purchase> purchases;

private:
    QueueTrace& m_trace;
};

// A queue over a scripted provider and handler, on fresh registry roots.
class QueueTest : public nbx::test::RegistryRoots {
protected:
    void SetUp() override {
        RegistryRoots::SetUp();
        restart();
    }
    // A queue over a new provider and handler, as the next run of the program makes them; the
    // earlier queue is shut down and what it traced dropped.
    void restart() {
        if (queue) queue->shutdown();
        queue.reset();
        provider = std::shared_ptr<ScriptedProvider>(new ScriptedProvider(trace),
                                                     [](ScriptedProvider* p) { p->deleteLater(); });
        auto owned = std::make_unique<ScriptedHandler>(trace);
        handler = owned.get();
        queue = std::shared_ptr<PaymentQueue>(new PaymentQueue(&listener, provider, std::move(owned)),
                                              [](PaymentQueue* q) { q->deleteLater(); });
        trace.take();
    }
    void TearDown() override {
        queue.reset();
        provider.reset();
        nbx::test::frame();
        RegistryRoots::TearDown();
    }

    static Payment::Product product(const std::string& id) {
        return Payment::Product(R"({"productId":")" + id + R"(","providerProductId":"store.)" + id +
                                R"(","productToken":"token-)" + id + R"(","productType":"CONSUMABLE"})");
    }
    // The record of a transaction of that product in that state, as a run would have stored it.
    static util::JSON record(const std::string& productId, int state, const std::string& purchaseId = "",
                             int status = Purchase::FAILED, const std::string& provider = "iOSStore") {
        PaymentTransaction t(nullptr, provider, product(productId));
        t.setPurchaseId(purchaseId);
        t.setStatus(status);
        util::JSON json = t.toJson();
        json["fsm"]["state"] = state;
        return json;
    }
    // Writes the records as the recovery node, by id, and recovers them in a new run.
    void restore(const std::vector<std::pair<std::string, util::JSON>>& records) {
        {
            util::RegistryAccessor access;
            util::JSON& recovery = access.getRegistry()[PaymentQueue::NODE][PaymentQueue::RECOVERY];
            recovery["version"] = 1;
            recovery["transactions"] = util::JSON(util::JSON::Object);
            for (const auto& [id, json] : records)
                recovery["transactions"][id] = json;
        }
        restart();
        queue->recover();
    }
    std::shared_ptr<PaymentTransaction> find(const std::string& id) const {
        for (const auto& t : queue->getTransactions())
            if (t->getId() == id) return t;
        return nullptr;
    }
    // The stored records' ids, or "<none>" when the node reads as nothing.
    static Texts storedIds() {
        const util::JSON root = registry();
        const auto node = root.findObject(PaymentQueue::NODE);
        const auto recovery = node ? node->findObject(PaymentQueue::RECOVERY) : lang::Optional<const util::JSON&>();
        const auto transactions = recovery ? recovery->findObject("transactions") : lang::Optional<const util::JSON&>();
        if (!transactions) return {"<none>"};
        Texts ids;
        for (const auto& member : transactions->getObject())
            ids.push_back(member.key);
        return ids;
    }
    // Frames that run what the queue posted.
    Texts settle(int frames = 2) {
        for (int i = 0; i < frames; ++i)
            nbx::test::frame();
        return trace.take();
    }

    QueueTrace trace;
    TraceListener listener{trace};
    std::shared_ptr<ScriptedProvider> provider;
    ScriptedHandler* handler = nullptr;
    std::shared_ptr<PaymentQueue> queue;
};

} // namespace nbx::payment::test
