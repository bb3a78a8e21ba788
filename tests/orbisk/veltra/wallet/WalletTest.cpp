/*
 * Runs the wallet against the fake backend and checks its fetches, its consumes with their
 * retries, and its record of pending consumes in the registry. Requests are answered either by a
 * scripted reply or, when none is left, by the wallet service with its own vouchers. Replies
 * arrive as frames are run, and the 30 second retry delay is passed by handing time to frame().
 * The record is read and replaced directly through node() and setNode(), which shows that the
 * wallet takes it from the registry at each call.
 */
#include "veltra/wallet/Wallet.h"

#include "WalletSupport.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace nbx::test {
namespace {

const std::string PROVIDER = "iOSStore";
const std::string STATE = WalletService::STATE;
const std::string CONSUME = WalletService::CONSUME;
const char* const NODE = "com.veltra.wallet";

// g++ 12's optimiser takes the strings of the case tables below for uninitialised where they are
// destroyed; the tables are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

size_t warningsContaining(LogRecorder& log, const std::string& text) {
    // Kept in a variable so that begin and end below belong to the same list.
    const auto records = log.records();
    return static_cast<size_t>(std::count_if(records.begin(), records.end(), [&](const lang::log::Record& r) {
        return r.level == lang::log::WARNING && r.message.find(text) != std::string::npos;
    }));
}

// The retry warning comes once the retry is queued.
void waitForWarnings(LogRecorder& log, const std::string& text, size_t count) {
    EXPECT_TRUE(eventually([&] {
        frame(0);
        return warningsContaining(log, text) >= count;
    }));
}

std::string node() {
    util::RegistryAccessor accessor;
    const auto found = accessor.getRegistry().find(NODE);
    return found ? found->toString() : "<none>";
}

// Replaces the whole node without the wallet knowing.
void setNode(const std::string& json) {
    util::RegistryAccessor accessor;
    accessor.getRegistry()[NODE] = util::JSON::parse(json);
}

TEST_F(WalletTest, AnIdentityIsRequired) {
    EXPECT_STREQ(thrownBy([] { Wallet(nullptr, PROVIDER); }).what(), "Wallet: Identity is null.");
}

TEST_F(WalletTest, FetchListsTheProvidersVouchersOnTheMainThread) {
    service.addVoucher(PROVIDER, "v1", "coins", R"(,"sourceType":"reward","clientData":{"n":1})");
    service.addVoucher(PROVIDER, "v2", "gems");
    service.addVoucher("otherStore", "v3", "gems");
    Wallet wallet(identity, PROVIDER);
    EXPECT_EQ(wallet.getProvider(), PROVIDER);
    // Creating a wallet asks for nothing; the list stays empty until a fetch.
    EXPECT_TRUE(wallet.getVouchers().empty());
    Results results;
    fetchAndWait(wallet, results);
    // The voucher v3 belongs to another store and is absent, as the request names the wallet's
    // provider.
    EXPECT_EQ(results.fetched, (std::vector<Ids>{{"v1", "v2"}}));
    EXPECT_FALSE(results.offMainThread);
    ASSERT_EQ(wallet.getVouchers().size(), 2u);
    EXPECT_EQ(wallet.getVouchers()[0].getSourceType(), Payment::Voucher::REWARD);
    EXPECT_EQ(wallet.getVouchers()[0].getClientData(), R"({"n":1})");
    const auto seen = backend.seen("GET", STATE);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, "provider=iOSStore");
    EXPECT_NE(seen[0].header("X-Access-Token"), "<none>");
}

TEST_F(WalletTest, FetchRepliesWithoutAListKeepItAndFailuresReportCodeAndMessage) {
    service.addVoucher(PROVIDER, "v1", "coins");
    Wallet wallet(identity, PROVIDER);
    Results results;
    // Gives the wallet a list, which the failing replies below must leave as it is.
    fetchAndWait(wallet, results);
    struct Case {
        Answer answer;
        Ids list;
        int32_t code;
        std::string message;
    };
    const std::string good = R"({"id":"x","productId":"p","consumable":true})";
    // The cases share one wallet and run in order. The empty array comes last because it is the
    // one reply that replaces the list; a case after it would no longer find v1. A code of 0 marks
    // a success, -4 a reply that could not be read, -1 a failed transfer, and other failures
    // report the HTTP status with the body as message.
    const Case cases[] = {
        {{200, "{}"}, {"v1"}, 0, ""},
        {{200, R"({"vouchers":{"0":)" + good + "}}"}, {"v1"}, 0, ""},
        // A list that fails part-way is no list.
        {{200, R"({"vouchers":[)" + good + R"(,{"id":"y","productId":"p"}]})"}, {"v1"}, -4,
         "Response JSON parsing failed: Key \"consumable\" not found"},
        {{200, "<html>"}, {"v1"}, -4, "Response JSON parsing failed: Parsing JSON failed!"},
        {{200, R"({"vouchers":[)" + good}, {"v1"}, -4, "Response JSON parsing failed: Parsing JSON failed!"},
        {{500, "server down"}, {"v1"}, 500, "server down"},
        {{404, "{}"}, {"v1"}, 404, "{}"},
        {{200, R"({"vouchers":[]})", false, 0, 3}, {"v1"}, -1, "HTTP Exception: "},
        {{200, R"({"vouchers":[]})"}, {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.body);
        backend.script("GET", STATE, {c.answer});
        Results r;
        fetchAndWait(wallet, r);
        if (c.code == 0) {
            // A reply of 200 without a voucher array still counts as a success and hands over the
            // list the wallet already had.
            EXPECT_EQ(r.fetched, std::vector<Ids>{c.list});
        } else {
            ASSERT_EQ(r.errors.size(), 1u);
            EXPECT_EQ(r.errors[0].first, c.code);
            EXPECT_EQ(r.errors[0].second.substr(0, c.message.size()), c.message);
        }
        EXPECT_EQ(idsOf(wallet.getVouchers()), c.list);
    }
}

TEST_F(WalletTest, RecordedVouchersAreHiddenUntilRemoved) {
    service.addVoucher(PROVIDER, "v1", "coins");
    service.addVoucher(PROVIDER, "v2", "gems");
    Wallet wallet(identity, PROVIDER);
    // Recorded before the fetch, so v1 is filtered out when the reply is read.
    wallet.addPendingConsume("v1");
    Results results;
    fetchAndWait(wallet, results);
    wallet.removePendingConsume("v1");
    // Removing the record does not bring the voucher back by itself; it takes the next fetch.
    EXPECT_EQ(idsOf(wallet.getVouchers()), Ids{"v2"});
    fetchAndWait(wallet, results);
    EXPECT_EQ(results.fetched, (std::vector<Ids>{{"v2"}, {"v1", "v2"}}));
}

TEST_F(WalletTest, ConsumeSendsTheIdAndProviderAndGivesTheNewList) {
    service.addVoucher(PROVIDER, "v1", "coins");
    service.addVoucher(PROVIDER, "v2", "gems");
    Wallet wallet(identity, PROVIDER);
    Results results;
    fetchAndWait(wallet, results);
    consumeAndWait(wallet, "v1", results);
    ASSERT_EQ(results.consumed.size(), 1u);
    // The callback gets the consumed id along with the list that is left.
    EXPECT_EQ(results.consumed[0], (std::pair<std::string, Ids>{"v1", {"v2"}}));
    EXPECT_EQ(idsOf(wallet.getVouchers()), Ids{"v2"});
    EXPECT_FALSE(results.offMainThread);
    const auto seen = backend.seen("POST", CONSUME);
    ASSERT_EQ(seen.size(), 1u);
    // Compared as exact text, so the order of the members matters here.
    EXPECT_EQ(seen[0].body, R"({"id":"v1","provider":"iOSStore"})");
    EXPECT_EQ(seen[0].header("Content-type"), "application/json");
    EXPECT_TRUE(service.consumed("v1"));
}

TEST_F(WalletTest, ConsumeFailuresOf200To406ReachTheCallbackWithTheId) {
    service.addVoucher(PROVIDER, "v1", "coins");
    Wallet wallet(identity, PROVIDER);
    Results first;
    // Uses v1 up, so that consuming it again below is answered with 409.
    consumeAndWait(wallet, "v1", first);
    struct Case {
        std::string id;
        std::vector<Answer> script;
        int32_t code;
    };
    // An empty script leaves the answer to the service: 404 for an id it does not know, 409 for
    // one already consumed. The other two are scripted.
    const Case cases[] = {
        {"nope", {}, 404},
        // Consumed before, by an attempt that was answered.
        {"v1", {}, 409},
        {"v1", {{400, "bad"}}, 400},
        {"v1", {{406, "{}"}}, 406},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        backend.script("POST", CONSUME, c.script);
        Results r;
        consumeAndWait(wallet, c.id, r);
        // The error text is the voucher's id and not the body of the reply, so a caller knows
        // which consume failed.
        EXPECT_EQ(r.errors, (std::vector<std::pair<int32_t, std::string>>{{c.code, c.id}}));
        EXPECT_TRUE(wallet.getVouchers().empty());
    }
}

TEST_F(WalletTest, OtherConsumeFailuresAreSentAgainEvery30Seconds) {
    service.addVoucher(PROVIDER, "v1", "coins");
    service.addVoucher(PROVIDER, "v2", "gems");
    Wallet wallet(identity, PROVIDER);
    LogRecorder log;
    // Three attempts get these answers, and each one must lead to a retry. The fourth finds the
    // script used up and reaches the service.
    backend.script("POST", CONSUME, {{500, "busy"}, {407, "proxy"}, {200, "{}", false, 0, 0}});
    Results results;
    wallet.consumeVoucher("v1", results.onConsumed(), results.onError());
    for (size_t attempt = 1; attempt <= 3; ++attempt) {
        // The retry must be queued before time passes, or the frames below would run before its
        // wait had begun.
        waitForWarnings(log, "trying again in 30 s", attempt);
        // At 29.5 s the number of requests is unchanged. The further 0.5 s completes the 30 s and
        // sends the next one.
        frame(29.5f);
        EXPECT_EQ(backend.seen("POST", CONSUME).size(), attempt);
        frame(0.5f);
    }
    pumpUntil(results, 1);
    // The wallet made no fetch of its own accord here, yet the callback has the list without v1.
    EXPECT_EQ(results.consumed, (std::vector<std::pair<std::string, Ids>>{{"v1", {"v2"}}}));
    EXPECT_TRUE(results.errors.empty());
    EXPECT_EQ(backend.seen("POST", CONSUME).size(), 4u);
    // The backend saw four requests, but the three with scripted answers never got as far as the
    // service.
    EXPECT_EQ(service.consumeRequests("v1"), 1);
}

TEST_F(WalletTest, ARepeatAnswered409AfterALostAnswerIsASuccess) {
    service.addVoucher(PROVIDER, "v1", "coins");
    service.addVoucher(PROVIDER, "v2", "gems");
    Wallet wallet(identity, PROVIDER);
    Results results;
    fetchAndWait(wallet, results);
    LogRecorder log;
    // The server consumes; the client never hears of it.
    backend.script("POST", CONSUME, {{200, "", true, 0, 0}});
    wallet.consumeVoucher("v1", results.onConsumed(), results.onError());
    waitForWarnings(log, "trying again", 1);
    // Passes the whole delay at once. The repeat meets a service that has already consumed v1 and
    // answers 409.
    frame(30);
    // Two answers: the fetch above and this consume.
    pumpUntil(results, 2);
    EXPECT_EQ(results.consumed, (std::vector<std::pair<std::string, Ids>>{{"v1", {"v2"}}}));
    // The 409 is no error here, since an earlier attempt went unanswered and may have done the
    // work. A 409 to a first attempt is reported as a failure.
    EXPECT_TRUE(results.errors.empty());
    // Both attempts reached the service, the one whose answer was lost and the repeat.
    EXPECT_EQ(service.consumeRequests("v1"), 2);
}

TEST_F(WalletTest, ATakenConsumeWithAnUnreadableReplyIsASuccess) {
    for (const char* id : {"v1", "v2", "v3"})
        service.addVoucher(PROVIDER, id, "coins");
    Wallet wallet(identity, PROVIDER);
    Results results;
    fetchAndWait(wallet, results);
    LogRecorder log;
    // The first reply is not JSON at all; the second is, but its voucher lacks the product id.
    const std::pair<std::string, std::string> consumes[] = {{"v1", "<html>ok</html>"},
                                                            {"v2", R"({"vouchers":[{"id":"v3"}]})"}};
    for (const auto& [id, reply] : consumes) {
        service.setConsumedReply(reply);
        consumeAndWait(wallet, id, results);
    }
    // With no list to read, the wallet takes the consumed id out of the one it has: v2 and v3 are
    // left, then v3 alone.
    EXPECT_EQ(results.consumed, (std::vector<std::pair<std::string, Ids>>{{"v1", {"v2", "v3"}}, {"v2", {"v3"}}}));
    EXPECT_TRUE(results.errors.empty());
    EXPECT_EQ(warningsContaining(log, "consumed, its reply unread"), 2u);
    // One request for each voucher. Sending again would be wrong once the server has accepted the
    // consume.
    EXPECT_EQ(backend.seen("POST", CONSUME).size(), 2u);
}

TEST_F(WalletTest, ShutdownAndDestructionStopTheRetries) {
    service.addVoucher(PROVIDER, "v1", "coins");
    LogRecorder log;
    // One failure for each of the two wallets, so that both have a retry waiting.
    backend.script("POST", CONSUME, {{500, "busy"}, {500, "busy"}});
    // Declared outside the block so that it outlives both wallets, whose callbacks refer to it.
    Results results;
    {
        Wallet wallet(identity, PROVIDER);
        wallet.consumeVoucher("v1", results.onConsumed(), results.onError());
        waitForWarnings(log, "trying again", 1);
        wallet.shutdown();
        // Twice the retry delay, with the wallet shut down but still alive.
        frame(60);
        // A fetch after shutdown calls neither callback, as the count of 0 at the end shows.
        wallet.fetch(results.onFetched(), results.onError());
        // This one is never shut down; leaving the block destroys it while its retry is queued.
        Wallet other(identity, PROVIDER);
        other.consumeVoucher("v1", results.onConsumed(), results.onError());
        waitForWarnings(log, "trying again", 2);
    }
    frame(60);
    frame(60);
    EXPECT_EQ(results.count(), 0u);
    // Only the first attempt of each wallet was sent.
    EXPECT_EQ(backend.seen("POST", CONSUME).size(), 2u);
    EXPECT_FALSE(service.consumed("v1"));
}

TEST_F(WalletTest, RecordKeepsEachIdOnceInOrderAndOutlivesTheWallet) {
    {
        Wallet wallet(identity, PROVIDER);
        for (const char* id : {"a", "b", "a", ""})
            wallet.addPendingConsume(id);
        // The second "a" changes nothing, and the ids keep the order in which they were first
        // added.
        EXPECT_EQ(wallet.getPendingConsumes(), (Ids{"a", "b"}));
        EXPECT_EQ(node(), R"({"recovery":{"consume":["a","b"],"version":1}})");
        // Removing an id that is not recorded does nothing, and so does removing "a" for the
        // second time.
        wallet.removePendingConsume("x");
        wallet.removePendingConsume("a");
        wallet.removePendingConsume("a");
    }
    // A new wallet finds what the earlier one left in the registry.
    Wallet restarted(identity, PROVIDER);
    EXPECT_EQ(restarted.getPendingConsumes(), Ids{"b"});
    setNode(R"({"recovery":{"consume":["","c","",""],"version":1,"note":"kept"}})");
    // The changed node shows up at once, so the wallet holds no copy of the record.
    EXPECT_EQ(restarted.getPendingConsumes(), Ids{"c"});
    restarted.addPendingConsume("d");
    // Adding an id writes the ids back cleaned up but keeps "note", a member the wallet does not
    // use itself.
    EXPECT_EQ(node(), R"({"recovery":{"consume":["c","d"],"note":"kept","version":1}})");
}

TEST_F(WalletTest, RecordsOfAnotherVersionOrShapeReadAsEmpty) {
    // Only an object whose version is the number 1 and whose "consume" is an array counts as a
    // record. Here the version is absent, 2, the text "1" or 1.5, or else the node, the record or
    // its list has the wrong shape.
    const char* const nodes[] = {
        R"("text")",
        "[]",
        R"({"recovery":"x"})",
        R"({"recovery":{"consume":["a"]}})",
        R"({"recovery":{"version":2,"consume":["a"],"old":{"k":1}}})",
        R"({"recovery":{"version":"1","consume":["a"]}})",
        R"({"recovery":{"version":1.5,"consume":["a"]}})",
        R"({"recovery":{"version":1,"consume":{"0":"a"}}})",
        R"({"recovery":{"version":1,"consume":"a"}})",
    };
    Wallet wallet(identity, PROVIDER);
    for (const char* text : nodes) {
        SCOPED_TRACE(text);
        setNode(text);
        const std::string before = node();
        EXPECT_TRUE(wallet.getPendingConsumes().empty());
        wallet.removePendingConsume("a");
        // Removing from an unusable record leaves the node untouched, so data of another version
        // is not lost by it.
        EXPECT_EQ(node(), before);
        wallet.addPendingConsume("b");
        // Adding is different: it starts a new record of version 1, and what the old one held,
        // such as "old", is gone.
        EXPECT_EQ(node(), R"({"recovery":{"consume":["b"],"version":1}})");
    }
}

TEST_F(WalletTest, RecordedIdsThatAreNotTextsAreABadType) {
    service.addVoucher(PROVIDER, "v1", "coins");
    Wallet wallet(identity, PROVIDER);
    // Version and shape are right here, so the record is taken as valid and the 3 among the ids
    // throws. It is not read as empty like the records above.
    setNode(R"({"recovery":{"consume":["a",3],"version":1}})");
    EXPECT_THROW(wallet.getPendingConsumes(), util::JSON::BadType);
    EXPECT_THROW(wallet.addPendingConsume("b"), util::JSON::BadType);
    EXPECT_THROW(wallet.removePendingConsume("a"), util::JSON::BadType);
    Results results;
    fetchAndWait(wallet, results);
    // The reply itself is good. The record is read while the reply is handled, so its bad type is
    // reported in the same way as an unreadable reply.
    EXPECT_EQ(results.errors, (std::vector<std::pair<int32_t, std::string>>{
                                  {-4, "Response JSON parsing failed: Expected type: String, got: Number"}}));
}

TEST_F(WalletTest, LargeRepliesAreReadOrRefusedWhole) {
    std::string many = R"({"vouchers":[)";
    for (int i = 0; i < 10000; ++i)
        many.append(i ? "," : "").append(R"({"id":"v)").append(std::to_string(i)).append(R"(","productId":"p","consumable":true})");
    many += "]}";
    // A single voucher whose client data holds 10 << 20, that is 10,485,760, characters.
    const std::string big = R"({"vouchers":[{"id":"big","productId":"p","consumable":true,"clientData":{"s":")" +
                            std::string(10 << 20, 'x') + R"("}}]})";
    // The text ends in a quote followed by }}]}. Cutting three characters leaves the client data
    // closed but the voucher, the array and the document open.
    const std::string broken = big.substr(0, big.size() - 3);
    backend.script("GET", STATE, {{200, many}, {200, big}, {200, broken}});
    Wallet wallet(identity, PROVIDER);
    Results results;
    for (int reply = 0; reply < 3; ++reply)
        fetchAndWait(wallet, results);
    ASSERT_EQ(results.fetched.size(), 2u);
    EXPECT_EQ(results.fetched[0].size(), 10000u);
    EXPECT_EQ(results.fetched[0].back(), "v9999");
    EXPECT_EQ(results.fetched[1], Ids{"big"});
    // The broken third reply left the list alone, so the first voucher is still the big one.
    EXPECT_EQ(wallet.getVouchers()[0].getClientDataMap().at("s").size(), size_t{10} << 20);
    ASSERT_EQ(results.errors.size(), 1u);
    EXPECT_EQ(results.errors[0].first, -4);
}

TEST_F(WalletTest, FetchesAndConsumesAtOnceEachSettleOnce) {
    Ids ids;
    for (int i = 0; i < 24; ++i) {
        ids.push_back(std::string("v").append(std::to_string(i)));
        service.addVoucher(PROVIDER, ids.back(), "coins");
    }
    Wallet wallet(identity, PROVIDER);
    Results results;
    // Nothing is waited for between the requests, so consumes and fetches are under way together.
    for (const std::string& id : ids) {
        wallet.consumeVoucher(id, results.onConsumed(), results.onError());
        wallet.fetch(results.onFetched(), results.onError());
    }
    // One answer for each of the 24 consumes and 24 fetches, 48 in all.
    pumpUntil(results, 2 * ids.size());
    EXPECT_TRUE(results.errors.empty());
    EXPECT_FALSE(results.offMainThread);
    Ids consumed;
    for (const auto& [id, list] : results.consumed) {
        consumed.push_back(id);
        // The list handed over with a consume must not contain the voucher just consumed, whatever
        // a fetch running beside it brought in.
        EXPECT_EQ(std::count(list.begin(), list.end(), id), 0);
    }
    // The answers may come in a different order from the requests, so both lists are sorted before
    // comparing.
    std::sort(consumed.begin(), consumed.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(consumed, ids);
    for (const std::string& id : ids)
        EXPECT_EQ(service.consumeRequests(id), 1) << id;
    // Asks once more after everything has settled, so the final list does not depend on which of
    // the overlapping replies came last.
    fetchAndWait(wallet, results);
    EXPECT_TRUE(wallet.getVouchers().empty());
}

} // namespace
} // namespace nbx::test
