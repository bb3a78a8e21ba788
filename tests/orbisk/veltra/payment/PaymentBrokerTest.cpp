/*
 * Sends purchase requests through CloudPurchaseHandler and PaymentBroker to a fake broker service
 * and checks the bodies sent, the status each reply is turned into and the ids written to the
 * transaction. Work passes from the handler to the broker's worker threads, over HTTP, and back to
 * the caller's callback while frames are pumped; ask() wraps that round trip for one request. Some
 * tests script the HTTP answer to fix a reply exactly, others let the fake service decide and then
 * inspect its grants and pending receipts. A result of RETRY means the outcome is still open,
 * FAILURE that it is settled.
 */
#include "veltra/payment/CloudPurchaseHandler.h"
#include "veltra/payment/PaymentBroker.h"

#include "BrokerSupport.h"
#include "RecordingListener.h"
#include "veltra/payment/PaymentTransaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace nbx::payment::test {
namespace {

using nbx::test::Answer;
using nbx::test::LogRecorder;
using nbx::test::PaymentBrokerService;
using Status = TransactionStatus;

// One store transaction, for the product that SetUp() registers.
const std::string PURCHASES = R"([{"id":"t.1","product":"store.a"}])";

class PaymentBrokerTest : public ::testing::Test {
protected:
    // The token matches the one brokerEntry("a", ...) builds by putting "token-" before the id, so
    // the fake finds the product that transaction() asks for.
    void SetUp() override { fake.broker.addProduct("token-a", "a", "store.a"); }

    // The default id "old" is a marker: if it is still there after a reply, the reply did not set
    // a receipt id.
    std::shared_ptr<PaymentTransaction> transaction(const std::string& receiptId = "old") {
        auto t = std::make_shared<PaymentTransaction>(&listener, "iOSStore", Payment::Product(brokerEntry("a", "store.a")));
        t->setReceiptId(receiptId);
        t->setData(storeData(PURCHASES, "store.a"));
        return t;
    }

    // The handler's one answer to the request, pumped for.
    std::optional<Status> ask(CloudPurchaseHandler& handler, void (CloudPurchaseHandler::*request)(
                                                                 const std::shared_ptr<PaymentTransaction>&,
                                                                 const PurchaseHandler::Callback&),
                              const std::shared_ptr<PaymentTransaction>& t) {
        // Stays empty if no answer comes, so comparing it with any status then fails.
        std::optional<Status> answer;
        int answers = 0;
        (handler.*request)(t, [&](const std::shared_ptr<PaymentTransaction>& answered, Status result) {
            EXPECT_EQ(answered, t);
            answer = result;
            ++answers;
        });
        EXPECT_TRUE(pumpUntil([&] { return answers > 0; }));
        // The wait ends at the first answer. A few more frames give a second one the chance to
        // show up and break the count.
        for (int i = 0; i < 3; ++i)
            nbx::test::frame();
        EXPECT_EQ(answers, 1);
        return answer;
    }

    CloudPurchaseHandler makeHandler() { return CloudPurchaseHandler(std::make_unique<PaymentBroker>(fake.identity)); }

    BrokerBackend fake;
    RecordingListener listener;
};

TEST_F(PaymentBrokerTest, EachRequestSendsItsBodyWithTheIdentity) {
    auto handler = makeHandler();
    auto t = transaction("receipt-9");
    // Fixed data replaces the signed receipt so that the whole body can be written out below.
    t->setData({{"product_id", "store.a"}, {"receipt-data", "QUJD"}});
    using Request = void (CloudPurchaseHandler::*)(const std::shared_ptr<PaymentTransaction>&,
                                                   const PurchaseHandler::Callback&);
    // Bodies are compared as text, so the alphabetical order of the members counts too. validate
    // and pending name the product by its token, while confirm and fail refer to a receipt that
    // exists already and send its id. The store's receipt goes along with validate and confirm.
    const struct {
        Request request;
        const char* path;
        std::string body;
    } cases[] = {
        {&CloudPurchaseHandler::validate, PaymentBrokerService::PURCHASE,
         R"({"productToken":"token-a","provider":"iOSStore","providerReceipt":{"product_id":"store.a","receipt-data":"QUJD"}})"},
        {&CloudPurchaseHandler::pending, PaymentBrokerService::PENDING,
         R"({"productToken":"token-a","provider":"iOSStore"})"},
        {&CloudPurchaseHandler::confirm, PaymentBrokerService::CONFIRM,
         R"({"provider":"iOSStore","providerReceipt":{"product_id":"store.a","receipt-data":"QUJD"},"receiptId":"receipt-9"})"},
        {&CloudPurchaseHandler::fail, PaymentBrokerService::FAIL_PENDING,
         R"({"provider":"iOSStore","receiptId":"receipt-9"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A scripted reply keeps the fake service's own rules out of this test, which looks at the
        // request and ignores the result.
        fake.backend.script("POST", c.path, {{200, "{}"}});
        ask(handler, c.request, t);
        const auto seen = fake.backend.seen("POST", c.path);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].body, c.body);
        EXPECT_EQ(seen[0].header("Content-type"), "application/json");
        EXPECT_EQ(seen[0].header("X-Access-Token"), fake.identity->getAccessToken());
        EXPECT_EQ(seen[0].header("Veltra-Sgs"), "seg");
    }
}

TEST_F(PaymentBrokerTest, TextThatIsNotUtf8LeavesAsReplacementCharacters) {
    auto handler = makeHandler();
    auto t = transaction();
    t->setData({{"k\xff", "v\xc3"}});
    fake.backend.script("POST", PaymentBrokerService::PURCHASE, {{200, "{}"}});
    ask(handler, &CloudPurchaseHandler::validate, t);
    const auto seen = fake.backend.seen("POST", PaymentBrokerService::PURCHASE);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body,
              R"({"productToken":"token-a","provider":"iOSStore","providerReceipt":{"k\uFFFD":"v\uFFFD"}})");
}

// g++ 12's optimiser takes the strings of the case table below for uninitialised where they are
// destroyed; the table is whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(PaymentBrokerTest, RepliesBecomeResultsAndIds) {
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        Status result;
        std::string receiptId, voucherId;
        // The level of the broker's log line, -1 none.
        int logged = -1;
    };
    // The first row leaves the reply to the fake service. In a 200 reply, the receipt's status
    // decides: Purchased and PendingConfirmed succeed, Initialized retries, Failed fails, and a
    // missing receipt object fails. If the status cannot be read, the outcome is unknown, so the
    // result is RETRY and even well-formed ids in the reply are ignored. Ids that are not strings
    // leave the old values in place. Among the error codes, 400 and 409 are final, whatever the
    // body says; the others listed may pass and are retried. The 401 is scripted twice because the
    // client renews its token and repeats the request once.
    const Case cases[] = {
        {"granted", {{0, "", true}}, Status::SUCCESS, "receipt-1", "voucher-1"},
        {"pending confirmed", {{200, R"({"receipt":{"status":"PendingConfirmed","receiptId":"r"}})"}},
         Status::SUCCESS, "r", ""},
        {"initialized", {{200, R"({"receipt":{"status":"Initialized"}})"}}, Status::RETRY, "old", ""},
        {"failed", {{200, R"({"receipt":{"status":"Failed","receiptId":"r"},"voucher":{"id":"v"}})"}},
         Status::FAILURE, "r", "v"},
        {"voucher without receipt", {{200, R"({"voucher":{"id":"xyz"}})"}}, Status::FAILURE, "old", "xyz"},
        {"ids of other types", {{200, R"({"receipt":{"status":"Purchased","receiptId":7},"voucher":{"id":[]}})"}},
         Status::SUCCESS, "old", ""},
        {"receipt of another type", {{200, R"({"receipt":"Purchased"})"}}, Status::FAILURE, "old", ""},
        {"reply not an object", {{200, "[1]"}}, Status::FAILURE, "old", ""},
        {"receipt without status", {{200, R"({"receipt":{"receiptId":"r"},"voucher":{"id":"v"}})"}}, Status::RETRY,
         "old", "", lang::log::ERROR},
        {"status of another type", {{200, R"({"receipt":{"status":1}})"}}, Status::RETRY, "old", "",
         lang::log::ERROR},
        {"not JSON", {{200, "<html>"}}, Status::RETRY, "old", "", lang::log::ERROR},
        {"empty body", {{200, ""}}, Status::RETRY, "old", "", lang::log::ERROR},
        {"201", {{201, "{}"}}, Status::FAILURE, "old", ""},
        {"400", {{400, "bad"}}, Status::FAILURE, "old", "", lang::log::WARNING},
        {"409", {{409, R"({"receipt":{"status":"Purchased"}})"}}, Status::FAILURE, "old", "", lang::log::WARNING},
        {"401 after the renewal", {{401, "no"}, {401, "no"}}, Status::RETRY, "old", "", lang::log::WARNING},
        {"408", {{408, ""}}, Status::RETRY, "old", "", lang::log::WARNING},
        {"425", {{425, ""}}, Status::RETRY, "old", "", lang::log::WARNING},
        {"429", {{429, ""}}, Status::RETRY, "old", "", lang::log::WARNING},
        {"430", {{430, ""}}, Status::RETRY, "old", "", lang::log::WARNING},
        {"500", {{500, ""}}, Status::RETRY, "old", "", lang::log::WARNING},
        {"503", {{503, ""}}, Status::RETRY, "old", "", lang::log::WARNING},
        {"cut reply", {{0, "", true, 0, 10}}, Status::RETRY, "old", "", lang::log::WARNING},
    };
    auto handler = makeHandler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.backend.script("POST", PaymentBrokerService::PURCHASE, c.answers);
        // A new recorder and a new transaction for each case keep log lines and ids of the
        // previous one out of the checks.
        LogRecorder log;
        auto t = transaction();
        EXPECT_EQ(ask(handler, &CloudPurchaseHandler::validate, t), c.result);
        EXPECT_EQ(t->getReceiptId(), c.receiptId);
        EXPECT_EQ(t->getVoucherId(), c.voucherId);
        // Lines with other tags are skipped, as other parts may log during the same request. The
        // value stays -1 if the broker logs nothing, which matches the default in the table.
        int level = -1;
        for (const auto& r : log.records())
            if (r.tag == "PaymentBroker") level = r.level;
        EXPECT_EQ(level, c.logged);
    }
}

TEST_F(PaymentBrokerTest, NoReplyAtAllRetries) {
    // A refused connection, and a reply slower than the request's 5000 ms time-out.
    fake.backend.script("POST", PaymentBrokerService::PURCHASE, {{200, "{}", false, 6000}});
    for (const std::string& base : {net::test::closedPortUrl(), fake.backend.base()}) {
        SCOPED_TRACE(base);
        CloudPurchaseHandler handler(std::make_unique<PaymentBroker>(std::make_shared<nbx::test::FakeIdentity>(
            base, fake.identity->getAccessToken())));
        LogRecorder log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ask(handler, &CloudPurchaseHandler::validate, transaction()), Status::RETRY);
        // The slow reply would come after 6000 ms. An answer before 5900 ms therefore comes from
        // the 5000 ms time-out and not from the reply.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5900));
        ASSERT_FALSE(log.records().empty());
        EXPECT_EQ(log.records().back().level, lang::log::WARNING);
    }
}

TEST_F(PaymentBrokerTest, ALongFailureIsLoggedShort) {
    // 10 << 20 is 10,485,760 characters. The log line must stay under 2000, so the body cannot be
    // copied into it whole.
    fake.backend.script("POST", PaymentBrokerService::PURCHASE, {{500, std::string(10 << 20, 'x')}});
    auto handler = makeHandler();
    LogRecorder log;
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::validate, transaction()), Status::RETRY);
    bool found = false;
    for (const auto& r : log.records())
        if (r.tag == "PaymentBroker") {
            found = true;
            EXPECT_LT(r.message.size(), 2000u);
        }
    EXPECT_TRUE(found);
}

TEST_F(PaymentBrokerTest, AfterShutdownNoRequestIsSentAndNoAnswerArrives) {
    // Three requests hold the broker's three workers; a fourth waits in the queue.
    fake.backend.script("POST", PaymentBrokerService::PENDING,
                        {{200, "{}", false, 0, -1, true}, {200, "{}", false, 0, -1, true}, {200, "{}", false, 0, -1, true}});
    PaymentBroker broker(fake.identity);
    int answers = 0;
    for (int i = 0; i < 4; ++i)
        broker.pending("iOSStore", "token-a", [&](int32_t, const util::JSON&) { ++answers; });
    // Waiting for three requests to arrive makes sure the workers are busy, so shutdown() meets
    // both requests under way and one that is still queued.
    ASSERT_TRUE(nbx::test::eventually([&] { return fake.backend.seen("POST", PaymentBrokerService::PENDING).size() == 3; }));
    broker.shutdown();
    broker.pending("iOSStore", "token-a", [&](int32_t, const util::JSON&) { ++answers; });
    // The held replies are let go only after shutdown(), so they reach a broker that must no
    // longer pass them on. The frames that follow would deliver any answer that slipped through.
    fake.backend.release();
    for (int i = 0; i < 30; ++i)
        nbx::test::frame();
    EXPECT_EQ(answers, 0);
    // Five calls were made: the queued one and the one after shutdown() must not have reached the
    // backend.
    EXPECT_EQ(fake.backend.seen("POST", PaymentBrokerService::PENDING).size(), 3u);
}

TEST_F(PaymentBrokerTest, TheFakeGrantsOneVoucherPerStoreTransaction) {
    auto handler = makeHandler();
    // The answer of the first grant is lost; the client asks again and hears the same grant.
    fake.backend.script("POST", PaymentBrokerService::PURCHASE, {{0, "", true, 0, 0}});
    auto first = transaction();
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::validate, first), Status::RETRY);
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::validate, first), Status::SUCCESS);
    EXPECT_EQ(first->getVoucherId(), "voucher-1");
    // A second store purchase of the product is a second voucher.
    auto second = transaction();
    // The receipt lists the old purchase along with the new one. As t.1 has its grant already, the
    // new voucher belongs to t.2.
    second->setData(storeData(R"([{"id":"t.1","product":"store.a"},{"id":"t.2","product":"store.a"}])", "store.a"));
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::validate, second), Status::SUCCESS);
    EXPECT_EQ(second->getVoucherId(), "voucher-2");
    // Asserted because the lines below index the second grant.
    ASSERT_EQ(fake.broker.grants().size(), 2u);
    EXPECT_EQ(fake.broker.grants()[1].storeTransactionId, "t.2");
    EXPECT_EQ(fake.broker.grants()[1].subject, "player-1");
    // A receipt that does not verify, or is for another product, is refused for good.
    auto forged = transaction();
    auto data = forged->getData();
    // Just the receipt is swapped and the product id stays right, so the refusal is due to the
    // receipt itself.
    data["receipt-data"] = util::Base64Standard::encode(R"({"hmac":"00","purchases":[]})");
    forged->setData(data);
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::validate, forged), Status::FAILURE);
    auto other = transaction();
    // The receipt is signed and lists store.a; the product id sent with it is the part that does
    // not fit token-a.
    other->setData(storeData(PURCHASES, "store.b"));
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::validate, other), Status::FAILURE);
    // Neither refused request may have added a grant.
    EXPECT_EQ(fake.broker.grants().size(), 2u);
}

TEST_F(PaymentBrokerTest, TheFakeConfirmsAndWithdrawsPendingReceipts) {
    auto handler = makeHandler();
    // Starts without a receipt id. The reply to pending supplies receipt-1, and the confirm calls
    // then send that id back.
    auto deferred = transaction("");
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::pending, deferred), Status::SUCCESS);
    EXPECT_EQ(deferred->getReceiptId(), "receipt-1");
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::confirm, deferred), Status::SUCCESS);
    // Confirming again must succeed without a second grant, because a client that lost the first
    // reply will ask again. The count of grants below checks this.
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::confirm, deferred), Status::SUCCESS);
    EXPECT_EQ(deferred->getVoucherId(), "voucher-1");
    EXPECT_EQ(fake.broker.grants().size(), 1u);
    auto refused = transaction("");
    // The second pending request gets receipt-2, which fail then withdraws, so the two receipts
    // end in different states.
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::pending, refused), Status::SUCCESS);
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::fail, refused), Status::SUCCESS);
    EXPECT_EQ(fake.broker.pendingReceipts(),
              (std::map<std::string, std::string>{{"receipt-1", "confirmed"}, {"receipt-2", "failed"}}));
    // An id the fake never issued is a final FAILURE; repeating the request could not make it
    // known.
    EXPECT_EQ(ask(handler, &CloudPurchaseHandler::fail, transaction("receipt-404")), Status::FAILURE);
}

} // namespace
} // namespace nbx::payment::test
