/*
 * Exercises the JSON-driven store on its own: the batches its observers get and their order, what
 * its state file carries over to a new instance, and which store files its constructor refuses. A
 * recorder turns each observer call into one text, so a whole exchange compares as a list.
 * Payments, restores and newly added observers only queue their reports, so a test pumps frame()
 * before it reads the recorder. Stores made on the same state path continue one another.
 */
#include "TestStore.h"

#include "CoreTestSupport.h"
#include "kestra/io/TempRoots.h"
#include "orbisk/veltra/fakebackend/StoreReceipt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using nbx::payment::store::Transaction;
using nbx::test::TestStore;
using Texts = std::vector<std::string>;

// Each batch as "id:state" entries joined by spaces.
struct BatchRecorder : nbx::payment::store::TransactionObserver {
    Texts batches;
    void updatedTransactions(const std::vector<Transaction>& transactions) override {
        std::string batch;
        // Keeps the order of the batch and writes the state as its number, so a deferred test.1
        // followed by a failed test.2 reads "test.1:4 test.2:2".
        for (const auto& t : transactions)
            batch += (batch.empty() ? "" : " ") + t.identifier + ":" + std::to_string(t.state);
        batches.push_back(batch);
    }
    // The end of a restore goes into the same list as the batches, so a test also sees that it
    // came after them.
    void restoreFinished() override { batches.push_back("restored"); }
    void restoreFailed(const std::string& error) override { batches.push_back("restore failed: " + error); }
};

class TestStoreTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        statePath = appData + "store-state.json";
    }
    void TearDown() override {
        // The stores of the test body are gone by now; calls they left for the next update run out
        // here instead of in the next test.
        nbx::test::frame();
        TempRoots::TearDown();
    }
    std::string statePath;
};

TEST_F(TestStoreTest, TheStateFileCarriesUnfinishedTransactionsAndHistoryToANewInstance) {
    const std::string file = R"({"next":[{"result":"deferred"},{"result":"failed","code":3}],
                                 "unfinished":[{"id":"old","product":null,"state":"purchased"}]})";
    std::string receipt;
    {
        // No frame runs in this block, so the state file must be written without waiting for any
        // report to be delivered.
        TestStore store(file, statePath);
        store.addPayment("p.deferred");
        store.addPayment("p.failed");
        store.addPayment("p.bought");
        store.finishTransaction("old");
        receipt = *store.getReceipt();
    }
    // A new instance over the same file: what the first left unfinished, its ids and its receipt.
    TestStore again("{}", statePath);
    // The new store file is empty, so these three come from the state file alone. The two "next"
    // outcomes went to test.1 and test.2; test.3 found none left and was purchased.
    const auto transactions = again.getTransactions();
    ASSERT_EQ(transactions.size(), 3u);
    EXPECT_EQ(transactions[0].identifier, "test.1");
    EXPECT_EQ(transactions[0].state, Transaction::DEFERRED);
    EXPECT_EQ(transactions[1].errorCode, 3);
    EXPECT_EQ(*transactions[2].productIdentifier, "p.bought");
    EXPECT_EQ(*again.getReceipt(), receipt);
    EXPECT_TRUE(nbx::test::verifyStoreReceipt(receipt));
    // Swaps the last two characters for one brace: a receipt changed only at its very end must
    // fail too.
    EXPECT_FALSE(nbx::test::verifyStoreReceipt(receipt.substr(0, receipt.size() - 2) + "}"));
    again.addPayment("p.next");
    // The id counter is carried over as well; starting again at 1 would clash with the unfinished
    // test.1.
    EXPECT_EQ(again.getTransactions().back().identifier, "test.4");

    // Each observer added hears the unfinished ones again, on the main thread, after the reports
    // already queued.
    BatchRecorder first;
    BatchRecorder second;
    again.addObserver(&first);
    EXPECT_TRUE(first.batches.empty());
    nbx::test::frame();
    again.addObserver(&second);
    nbx::test::frame();
    // The payment queued the report of test.4 before the observer was added, so that comes first,
    // then all four unfinished ones. Adding the second observer repeats nothing to the first.
    EXPECT_EQ(first.batches, (Texts{"test.4:1", "test.1:4 test.2:2 test.3:1 test.4:1"}));
    EXPECT_EQ(second.batches, Texts{"test.1:4 test.2:2 test.3:1 test.4:1"});
    // The store holds plain pointers, and these observers, declared after it, are destroyed before
    // it.
    again.removeObserver(&first);
    again.removeObserver(&second);
}

TEST_F(TestStoreTest, ARestoreReportsTheHistoryThenItsEnd) {
    TestStore store(R"({"history":[{"id":"h1","product":"p"}]})", statePath);
    BatchRecorder observer;
    store.addObserver(&observer);
    // Runs the delivery queued by adding the observer while nothing is unfinished, which records
    // no batch.
    nbx::test::frame();
    store.addPayment("q");
    store.restoreCompletedTransactions();
    nbx::test::frame();
    nbx::test::frame();
    // The purchase of q joined the history without being finished, so the restore reports it
    // again, now as state 3, after h1 from the store file.
    EXPECT_EQ(observer.batches, (Texts{"test.1:1", "h1:3 test.1:3", "restored"}));
    store.removeObserver(&observer);

    // Uses its own state file, as the first store has already written a history to the shared
    // path.
    TestStore failing(R"({"restoreError":"offline"})", appData + "other.json");
    failing.addObserver(&observer);
    failing.restoreCompletedTransactions();
    nbx::test::frame();
    EXPECT_EQ(observer.batches.back(), "restore failed: offline");
    failing.removeObserver(&observer);
}

TEST_F(TestStoreTest, BadStoreFilesAreRefusedWithTheirReason) {
    // Outcomes are checked on construction, nested "then" ones included, although no payment ever
    // takes them here.
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "store file: must be an object"},
        {R"({"products":{}})", "store file: \"products\" must be of type Array"},
        {R"({"products":[5]})", "store file: a product must be an object"},
        {R"({"products":[{"id":7}]})", "store file: \"id\" must be of type String"},
        {R"({"products":[{"price":0.99}]})", "store file: \"price\" must be of type String"},
        {R"({"canMakePayments":"yes"})", "store file: \"canMakePayments\" must be of type Bool"},
        {R"({"next":[{"result":"won"}]})", "store file: no result \"won\""},
        {R"({"next":[{"result":"failed","code":"2"}]})", "store file: \"code\" must be of type Number"},
        {R"({"next":[{"result":"deferred","frames":-1}]})", "store file: \"frames\" must not be negative"},
        {R"({"next":[{"result":"deferred","then":5}]})", "store file: an outcome must be an object or a result name"},
        {R"({"outcomes":{"p":[]}})", "store file: an outcome must be an object or a result name"},
        {R"({"batch":"thrice"})", "store file: no batch mode \"thrice\""},
        {R"({"receipt":true})", "store file: \"receipt\" can only be false"},
        {R"({"unfinished":[{"product":"p"}]})", "store file: a transaction needs an \"id\""},
        {R"({"unfinished":[{"id":"t","state":"lost"}]})", "store file: no transaction state \"lost\""},
        {R"({"history":[{"id":"t","product":3}]})", "store file: \"product\" must be of type String"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        try {
            TestStore store(file, statePath);
            ADD_FAILURE() << "accepted";
        } catch (const TestStore::BadFile& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    EXPECT_THROW(TestStore("{\"products\":[", statePath), util::JSON::ParseError);
}

} // namespace
