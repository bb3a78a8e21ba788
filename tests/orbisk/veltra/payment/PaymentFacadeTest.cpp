/*
 * Drives Payment from construction through initialisation, purchase, wallet fetch, consumption and
 * code redemption against a fake backend. A call's return value only says whether it was accepted;
 * the outcome comes later through callbacks, which heard turns into lines of text, so a test pumps
 * frames until enough lines are there and then takes and compares them. Consumptions not yet
 * settled are recorded under the identity, outside the facade, which lets a test play a restart by
 * destroying one facade and making another. The last test checks the parsing of redemption replies
 * on its own, without a backend.
 */
#include "veltra/payment/Payment.h"

#include "ServiceSupport.h"
#include "orbisk/veltra/fakebackend/CodesService.h"
#include "veltra/payment/CodeRedemption.h"
#include "veltra/wallet/Wallet.h"

#include <gtest/gtest.h>

namespace nbx::payment::test {
namespace {

using nbx::Payment;
using nbx::test::Answer;
using nbx::test::CodesService;
using nbx::test::LogRecorder;
using nbx::test::WalletService;
using E = Payment::ErrorCode;

// Adds a code redemption service and the ownership of the facades to the base fixture. One test
// may have several facades alive at once, all sharing one identity, backend and wallet.
class FacadeTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        codes.emplace(fake->backend, *wallet);
    }
    // The facades go first, while the identity they were built on is still there. The codes
    // service goes last, so it still exists while the base fixture shuts down.
    void TearDown() override {
        facades.clear();
        ServiceTest::TearDown();
        codes.reset();
    }

    // The reference stays valid when further facades are added, because the vector holds pointers
    // and not the objects themselves. It dangles after facades.clear().
    Payment& makeFacade(bool broker = true, int32_t backend = Payment::APCATALOG) {
        facades.push_back(std::make_unique<Payment>(fake->identity, backend, "com.game", "", broker));
        return *facades.back();
    }
    // Initialised, its callbacks heard.
    Payment& readyFacade() {
        Payment& payment = makeFacade();
        EXPECT_EQ(payment.initialize(heard.text("init"), heard.error("init-error"), heard.info("info")), 0);
        EXPECT_TRUE(pumpUntil([&] { return !heard.entries.empty(); }));
        EXPECT_EQ(heard.take(), Texts{"init iOSStore"});
        return payment;
    }
    // A reply without a voucher id gives a line ending in a space, such as "redeemed X ", which
    // the expected texts must include.
    Payment::RedeemCallback redeemed() {
        return [this](const std::string& code, const std::string& voucherId) {
            heard.entries.push_back("redeemed " + code + " " + voucherId);
        };
    }
    // Frames until the count of callbacks heard reaches count.
    void hear(size_t count) { EXPECT_TRUE(pumpUntil([&] { return heard.entries.size() >= count; })); }
    static Texts voucherIds(const Payment& payment) {
        Texts ids;
        for (const auto& v : payment.getVouchers())
            ids.push_back(v.getId());
        return ids;
    }
    // Reads the records through a Wallet of its own, so it sees what is stored for the identity
    // and not the state of some facade. The provider name must be the one the facade uses.
    static Texts pendingConsumes(const std::shared_ptr<IdentitySessionBase>& identity) {
        return Wallet(identity, "iOSStore").getPendingConsumes();
    }

    std::optional<CodesService> codes;
    std::vector<std::unique_ptr<Payment>> facades;
};

// Follows one product the whole way: listed, bought, seen as a voucher after a wallet fetch,
// consumed, and gone after the next fetch.
TEST_F(FacadeTest, APurchaseBecomesAVoucherThatIsConsumedOnce) {
    installStore(R"({"products":[{"id":"store.b","price":"1.99","locale":"en_US","title":"Bee","description":"B"},
                                 {"id":"store.a","price":"0.99","locale":"en_US","title":"Ant","description":"A"}]})");
    fake->backend.addApCatalog("APP", "iOSStore",
                               "[" + brokerEntry("a", "store.a") + "," + brokerEntry("b", "store.b") + "]");
    Payment& payment = makeFacade();
    EXPECT_EQ(payment.getState(), 12);
    EXPECT_FALSE(payment.isEnabled());
    EXPECT_TRUE(payment.getProducts().empty());
    EXPECT_TRUE(payment.getVouchers().empty());
    ASSERT_EQ(payment.initialize(heard.text("init"), heard.error("init-error"), heard.info("info")), 0);
    hear(1);
    EXPECT_EQ(heard.take(), Texts{"init iOSStore"});
    EXPECT_TRUE(payment.isEnabled());
    ASSERT_EQ(payment.getProducts().size(), 2u);
    // The products come in the store's order, b before a, although the broker's catalog lists a
    // first. So index 1 below is product a.
    EXPECT_EQ(payment.getProducts()[0].getProductId(), "b");
    EXPECT_EQ(payment.getProducts()[1].getProductId(), "a");

    ASSERT_EQ(payment.buy(payment.getProducts()[1], heard.info("bought"), heard.infoError("buy-error"),
                          heard.info("progress")),
              0);
    hear(2);
    EXPECT_EQ(heard.take(), (Texts{"progress 0 a", "bought 0 a"}));
    // The purchase is settled with the broker, but the test looks for its voucher only after
    // asking the wallet for a fresh list.
    ASSERT_EQ(payment.fetchWallet(heard.text("wallet"), heard.error("wallet-error")), 0);
    hear(1);
    EXPECT_EQ(heard.take(), Texts{"wallet iOSStore"});
    ASSERT_EQ(voucherIds(payment), Texts{"voucher-1"});
    EXPECT_EQ(payment.getVouchers()[0].getProductId(), "a");

    ASSERT_EQ(payment.consume(payment.getVouchers()[0], heard.text("consumed"), heard.error("consume-error")), 0);
    hear(1);
    EXPECT_EQ(heard.take(), Texts{"consumed voucher-1"});
    EXPECT_EQ(wallet->consumeRequests("voucher-1"), 1);
    // The record of the consumption must be dropped once it has succeeded, or the next start would
    // send it again.
    EXPECT_EQ(pendingConsumes(fake->identity), Texts{});
    ASSERT_EQ(payment.fetchWallet(heard.text("wallet"), heard.error("wallet-error")), 0);
    hear(1);
    EXPECT_EQ(voucherIds(payment), Texts{});
}

TEST_F(FacadeTest, ConstructionAndOperationsBeforeReady) {
    // The identity is checked before the backend value: 2 is not a valid backend, yet with a null
    // identity the complaint is still about the identity.
    for (int backend : {0, 2}) {
        try {
            Payment(nullptr, backend, "", "", true);
            ADD_FAILURE() << "no exception";
        } catch (const nbx::Exception& e) {
            EXPECT_STREQ(e.what(), "Payment: Identity is null.");
        }
    }
    try {
        Payment(fake->identity, 2, "", "", true);
        ADD_FAILURE() << "no exception";
    } catch (const nbx::Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid CatalogBackend value used in nbx::Payment initialization!");
    }
    installStore();
    // The state is 8 for backend 0 and 16 for backend 1, and the broker adds 4: 8 + 4 = 12, 16 + 4
    // = 20. Without the broker the wallet calls are not supported at all; with it they are merely
    // too early.
    const struct {
        bool broker;
        int32_t backend, state, walletResult;
    } cases[] = {{false, 0, 8, E::ERROR_NOT_SUPPORTED},
                 {false, 1, 16, E::ERROR_NOT_SUPPORTED},
                 {true, 0, 12, E::ERROR_NOT_INITIALIZED},
                 {true, 1, 20, E::ERROR_NOT_INITIALIZED}};
    const Payment::Voucher voucher("v", "a", true, "", Payment::Voucher::OTHER, "");
    for (const auto& c : cases) {
        Payment& payment = makeFacade(c.broker, c.backend);
        EXPECT_EQ(payment.getState(), c.state);
        EXPECT_FALSE(payment.isEnabled());
        EXPECT_TRUE(payment.getProducts().empty());
        EXPECT_TRUE(payment.getVouchers().empty());
        EXPECT_EQ(payment.fetchWallet(heard.text("w"), heard.error("we")), c.walletResult);
        EXPECT_EQ(payment.consume(voucher, heard.text("c"), heard.error("ce")), c.walletResult);
        EXPECT_EQ(payment.redeemCode("X", redeemed(), heard.error("re")), c.walletResult);
    }
    // A refused call reports through its return value alone: no callback follows, even after some
    // frames, and no request has reached the backend.
    frames();
    EXPECT_EQ(heard.take(), Texts{});
    EXPECT_TRUE(fake->backend.seen().empty());
}

TEST_F(FacadeTest, CodesAreRedeemedForVouchers) {
    installStore();
    codes->addCode("GIFT", "a");
    Payment& payment = readyFacade();
    // Both redemption callbacks are required, unlike those of fetchWallet, which accepts null for
    // each of them further down.
    EXPECT_EQ(payment.redeemCode("GIFT", nullptr, heard.error("e")), E::ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(payment.redeemCode("GIFT", redeemed(), nullptr), E::ERROR_INVALID_ARGUMENT);
    struct Case {
        std::string code;
        std::vector<Answer> script;
        std::string heard;
    };
    // The rows run in order and share one service: the first uses up GIFT, so the second is
    // refused. An empty script leaves the answer to the codes service. An OK without a voucher
    // object still counts as redeemed, with an empty id, but an id that is no string is an error,
    // and so is status 500 whatever its body says.
    const Case cases[] = {
        {"GIFT", {}, "redeemed GIFT code-voucher-1"},
        {"GIFT", {}, "redeem-error 6 GIFT"},
        {"NOPE", {}, "redeem-error 6 NOPE"},
        {"X", {{200, R"({"result":1})"}}, "redeem-error 6 X"},
        {"X", {{200, R"({"result":"OK"})"}}, "redeemed X "},
        {"X", {{200, R"({"result":"OK","voucher":"v"})"}}, "redeemed X "},
        {"X", {{200, R"({"result":"OK","voucher":{"id":5}})"}}, "redeem-error 6 X"},
        {"X", {{200, R"(["OK"])"}}, "redeem-error 6 X"},
        {"X", {{200, "not json"}}, "redeem-error 6 X"},
        {"X", {{500, R"({"result":"OK"})"}}, "redeem-error 6 X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard);
        fake->backend.script("POST", CodesService::REDEEM, c.script);
        ASSERT_EQ(payment.redeemCode(c.code, redeemed(), heard.error("redeem-error")), 0);
        hear(1);
        EXPECT_EQ(heard.take(), Texts{c.heard});
    }
    // The voucher is in the wallet, from the codes.
    ASSERT_EQ(payment.fetchWallet(nullptr, nullptr), 0);
    for (int i = 0; i < 50 && payment.getVouchers().empty(); ++i)
        pumpUntil([] { return true; });
    // The fetch was given no callbacks, so the voucher list itself is the only sign that it has
    // ended.
    ASSERT_TRUE(pumpUntil([&] { return !payment.getVouchers().empty(); }));
    EXPECT_EQ(payment.getVouchers()[0].getId(), "code-voucher-1");
    EXPECT_EQ(payment.getVouchers()[0].getSourceType(), Payment::Voucher::CODES);
    frames();
    EXPECT_EQ(heard.take(), Texts{});
}

TEST_F(FacadeTest, CodesTravelEncodedInTheBodyAlone) {
    installStore();
    Payment& payment = readyFacade();
    LogRecorder log;
    // The test server's library refuses forms over 8 KiB, so the long code stays under that.
    const std::string codesSent[] = {"a&b=c", "gr\xc3\xbc\xc3\x9f", std::string(8000, 'k')};
    // Held a moment each, so that the three are under way together.
    fake->backend.script("POST", CodesService::REDEEM, {{0, "", true, 200}, {0, "", true, 200}, {0, "", true, 200}});
    for (const auto& code : codesSent)
        ASSERT_EQ(payment.redeemCode(code, redeemed(), heard.error("redeem-error")), 0);
    hear(3);
    EXPECT_EQ(heard.take().size(), 3u);
    // The three requests overlap and may arrive in any order, so both lists are sorted before they
    // are compared.
    auto received = codes->received();
    std::sort(received.begin(), received.end());
    Texts expected(std::begin(codesSent), std::end(codesSent));
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(received == expected);
    bool sawEncoded = false;
    for (const auto& seen : fake->backend.seen("POST", CodesService::REDEEM)) {
        EXPECT_EQ(seen.query, "");
        EXPECT_EQ(seen.header("Content-type"), "application/x-www-form-urlencoded");
        // In the form body & becomes %26 and = becomes %3D. One request of the three must look
        // like this, whichever came first.
        sawEncoded = sawEncoded || seen.body == "code=a%26b%3Dc";
    }
    EXPECT_TRUE(sawEncoded);
    // Unknown codes, refused by the service; no log line names them.
    for (const auto& r : log.records())
        for (const auto& code : codesSent)
            EXPECT_EQ(r.message.find(code), std::string::npos) << r.message.substr(0, 100);
}

TEST_F(FacadeTest, ConsumeFailures) {
    installStore();
    wallet->addVoucher("iOSStore", "v1", "a");
    Payment& payment = readyFacade();
    // These vouchers are made by hand and never added to the wallet. The long and the empty id
    // show that unusual ids travel the same path and come back unchanged in the error.
    const Payment::Voucher ghost("ghost", "a", true, "", Payment::Voucher::OTHER, "");
    const Payment::Voucher longId(std::string(1024, 'i'), "a", true, "", Payment::Voucher::OTHER, "");
    const Payment::Voucher empty("", "a", true, "", Payment::Voucher::OTHER, "");
    // A voucher the wallet does not know: 404, and the record is forgotten.
    for (const auto* voucher : {&ghost, &longId, &empty}) {
        ASSERT_EQ(payment.consume(*voucher, heard.text("consumed"), heard.error("consume-error")), 0);
        hear(1);
        EXPECT_EQ(heard.take(), Texts{"consume-error 6 " + voucher->getId()});
        EXPECT_EQ(pendingConsumes(fake->identity), Texts{});
    }
    // A server error: nothing reported, the record kept while the wallet tries again.
    fake->backend.script("POST", WalletService::CONSUME, {{500, "down"}});
    ASSERT_EQ(payment.fetchWallet(nullptr, nullptr), 0);
    ASSERT_TRUE(pumpUntil([&] { return !payment.getVouchers().empty(); }));
    ASSERT_EQ(payment.consume(payment.getVouchers()[0], heard.text("consumed"), heard.error("consume-error")), 0);
    // Three requests came from the unknown vouchers above, so the fourth is the first attempt for
    // v1, which meets the scripted 500.
    ASSERT_TRUE(pumpUntil([&] { return fake->backend.seen("POST", WalletService::CONSUME).size() == 4; }));
    frames();
    EXPECT_EQ(heard.take(), Texts{});
    EXPECT_EQ(pendingConsumes(fake->identity), Texts{"v1"});
    // Moves time on by 31 steps of one second to bring the wallet to its next attempt. The script
    // held a single 500, so this attempt is answered by the wallet service itself and succeeds.
    for (int second = 0; second < 31; ++second)
        nbx::test::frame(1);
    hear(1);
    EXPECT_EQ(heard.take(), Texts{"consumed v1"});
    EXPECT_EQ(pendingConsumes(fake->identity), Texts{});
}

TEST_F(FacadeTest, AWalletFetchEndingDuringAnInitialisationEndsIt) {
    installStore();
    Payment& payment = readyFacade();
    ASSERT_EQ(payment.fetchWallet(nullptr, nullptr), 0);
    ASSERT_EQ(payment.initialize(heard.text("init"), heard.error("init-error"), heard.info("info")), 0);
    // The initialisation just accepted is still under way, so a second one is turned away.
    EXPECT_EQ(payment.initialize(heard.text("init"), heard.error("init-error"), heard.info("info")), E::ERROR_BUSY);
    hear(1);
    // The fetch came first and ended the initialising state; the empty callbacks heard nothing.
    EXPECT_EQ(payment.initialize(heard.text("init"), heard.error("init-error"), heard.info("info")), 0);
    hear(1);
    // Nothing was taken between the two accepted initialisations, so the number of lines is left
    // open; what matters is that each reports success.
    for (const auto& entry : heard.take())
        EXPECT_EQ(entry, "init iOSStore");
}

TEST_F(FacadeTest, ARestartRepeatsTheConsumptionsItDidNotSeeSettled) {
    installStore();
    struct Case {
        const char* id;
        // The server still lists the voucher.
        bool listed;
        std::vector<Answer> consumeScript;
    };
    const Case cases[] = {
        {"held", true, {}},
        // Consumed by the attempt whose answer was lost: 409, taken as done.
        {"taken", true, {{409, "consumed"}}},
        {"gone", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        if (c.listed) wallet->addVoucher("iOSStore", c.id, "a");
        // Plants the record that an earlier run would have left behind had it ended before seeing
        // the answer.
        Wallet(fake->identity, "iOSStore").addPendingConsume(c.id);
        fake->backend.script("POST", WalletService::CONSUME, c.consumeScript);
        // The backend keeps the requests of earlier cases too, so only the difference from here on
        // is counted.
        const size_t before = fake->backend.seen("POST", WalletService::CONSUME).size();
        readyFacade();
        ASSERT_TRUE(pumpUntil([&] { return pendingConsumes(fake->identity).empty(); }));
        frames();
        // A voucher still listed is consumed again with exactly one request. One no longer listed
        // needs none: its record is simply dropped.
        EXPECT_EQ(fake->backend.seen("POST", WalletService::CONSUME).size() - before, c.listed ? 1u : 0u);
        // Only "held" reaches the wallet service's own handling; "taken" gets the scripted 409
        // instead, so the service never marks it consumed.
        EXPECT_EQ(wallet->consumed(c.id), c.id == std::string("held"));
        EXPECT_EQ(heard.take(), Texts{});
        // A restart after it has nothing left to repeat.
        facades.clear();
        readyFacade();
        frames();
        EXPECT_EQ(fake->backend.seen("POST", WalletService::CONSUME).size() - before, c.listed ? 1u : 0u);
        facades.clear();
    }
}

TEST_F(FacadeTest, DeletingTheFacadeDuringARedemptionDropsItsCallbacks) {
    installStore();
    codes->addCode("GIFT", "a");
    fake->backend.script("POST", CodesService::REDEEM, {{0, "", true, 0, -1, true}});
    Payment& payment = readyFacade();
    ASSERT_EQ(payment.redeemCode("GIFT", redeemed(), heard.error("redeem-error")), 0);
    // The request must have reached the backend before the facade is destroyed, or there would be
    // no redemption under way to interrupt. Its answer is held until release().
    ASSERT_TRUE(nbx::test::eventually([&] { return !fake->backend.seen("POST", CodesService::REDEEM).empty(); }));
    facades.clear();
    fake->backend.release();
    // The service still receives the code after the facade is gone. The frames that follow give a
    // late answer the chance to call back, which it must not do.
    ASSERT_TRUE(nbx::test::eventually([&] { return codes->received().size() == 1; }));
    frames(10);
    EXPECT_EQ(heard.take(), Texts{});
}

// The result must be exactly the string "OK"; "ok" and true do not count. The voucher id is read
// whatever the result, so callers must look at ok first. Valid JSON that is no object gives a
// plain refusal and does not throw.
TEST(RedeemReply, ReadsTheResultAndTheVoucher) {
    const struct {
        const char* body;
        bool ok;
        const char* voucherId;
    } cases[] = {
        {R"({"result":"OK","voucher":{"id":"v"}})", true, "v"},
        {R"({"result":"OK","voucher":{}})", true, ""},
        {R"({"result":"ok"})", false, ""},
        {R"({"result":true})", false, ""},
        {R"({"voucher":{"id":"v"}})", false, "v"},
        {"[]", false, ""},
        {"7", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const RedeemReply reply = readRedeemReply(c.body);
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.voucherId, c.voucherId);
    }
    // A null id and broken JSON throw instead of returning a refusal. Through the facade, an id of
    // the wrong type and a body that is not JSON both end as error 6, as the redemption cases
    // above show.
    EXPECT_THROW(readRedeemReply(R"({"result":"OK","voucher":{"id":null}})"), util::JSON::BadType);
    EXPECT_THROW(readRedeemReply("{"), util::JSON::ParseError);
}

} // namespace
} // namespace nbx::payment::test
