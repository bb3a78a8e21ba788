/*
 * Checks a purchase handler that settles requests by looking up the transaction's payment provider
 * by name. Its answers do not come during the call but while frames are run, so a test sends
 * requests, pumps frames and then looks at the statuses that the shared callback has collected.
 * After shutdown the handler has to stay silent, both for requests already made and for new ones.
 */
#include "veltra/payment/LocalPurchaseHandler.h"

#include "BrokerSupport.h"
#include "RecordingListener.h"
#include "ScriptedCatalog.h"
#include "veltra/payment/PaymentProviderFactory.h"
#include "veltra/payment/PaymentTransaction.h"

#include <gtest/gtest.h>

namespace nbx::payment::test {
namespace {

using nbx::test::LogRecorder;
using Request = void (LocalPurchaseHandler::*)(const std::shared_ptr<PaymentTransaction>&,
                                               const PurchaseHandler::Callback&);
// The four requests share one signature, so the tests can loop over them as member pointers.
const Request REQUESTS[] = {&LocalPurchaseHandler::validate, &LocalPurchaseHandler::pending,
                            &LocalPurchaseHandler::confirm, &LocalPurchaseHandler::fail};

class LocalPurchaseHandlerTest : public ::testing::Test {
protected:
    // Gives back the provider if the test took one, then runs a frame while the listener and the
    // answers that callbacks refer to still exist.
    void TearDown() override {
        if (provider) PaymentProviderFactory::releaseProvider(provider);
        nbx::test::frame();
    }
    std::shared_ptr<PaymentTransaction> transaction(const std::string& providerName) {
        return std::make_shared<PaymentTransaction>(&listener, providerName,
                                                    Payment::Product(brokerEntry("a", "store.a")));
    }

    RecordingListener listener;
    std::shared_ptr<PaymentProvider> provider;
    std::vector<TransactionStatus> answers;
    // Appends rather than overwrites, so a test can also see how many answers came.
    PurchaseHandler::Callback record = [this](const std::shared_ptr<PaymentTransaction>&, TransactionStatus s) {
        answers.push_back(s);
    };
};

TEST_F(LocalPurchaseHandlerTest, AnExistingProviderAcceptsEveryRequest) {
    provider = PaymentProviderFactory::getProvider("", std::make_shared<ScriptedCatalog>());
    LocalPurchaseHandler handler;
    for (Request request : REQUESTS)
        (handler.*request)(transaction("iOSStore"), record);
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 4; }));
    EXPECT_EQ(answers, std::vector<TransactionStatus>(4, TransactionStatus::SUCCESS));
}

TEST_F(LocalPurchaseHandlerTest, AnUnknownProviderFailsValidation) {
    LocalPurchaseHandler handler;
    // Recording starts before the request so that the error line cannot be missed.
    LogRecorder log;
    handler.validate(transaction("Nobody"), record);
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0], TransactionStatus::FAILURE);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].level, lang::log::ERROR);
    EXPECT_EQ(log.records()[0].tag, "LocalPurchaseHandler");
    EXPECT_EQ(log.records()[0].message, "provider 'Nobody' not found");
}

TEST_F(LocalPurchaseHandlerTest, AfterShutdownNothingIsAnswered) {
    provider = PaymentProviderFactory::getProvider("", std::make_shared<ScriptedCatalog>());
    {
        LocalPurchaseHandler handler;
        // This makes 80 requests without running a frame, so their answers are still outstanding
        // when shutdown() is called and have to be dropped by it.
        for (int i = 0; i < 20; ++i)
            for (Request request : REQUESTS)
                (handler.*request)(transaction("iOSStore"), record);
        handler.shutdown();
        for (Request request : REQUESTS)
            (handler.*request)(transaction("iOSStore"), record);
        for (int i = 0; i < 10; ++i)
            nbx::test::frame();
    }
    // The handler is destroyed by now. These frames would run any callback it had left behind.
    for (int i = 0; i < 10; ++i)
        nbx::test::frame();
    EXPECT_TRUE(answers.empty());
}

} // namespace
} // namespace nbx::payment::test
