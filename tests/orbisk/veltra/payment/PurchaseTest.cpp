/*
 * Checks the plain value types that carry a purchase's outcome: the numeric status codes and their
 * names, which constructor argument lands in which field, and that copies stay independent of
 * their source. The tests build the objects directly and need no queue, provider or backend.
 */
#include "veltra/payment/Purchase.h"
#include "veltra/payment/PurchaseResult.h"
#include "veltra/payment/TransactionStatus.h"

#include <gtest/gtest.h>

namespace {

using nbx::Payment;
using nbx::payment::Purchase;
using nbx::payment::PurchaseResult;
using nbx::payment::TransactionStatus;

TEST(Purchase, StatusNames) {
    // Codes 0 to 5 have names of their own. The last three rows probe just past the top (6), just
    // below the bottom (-1) and the lowest int32_t, which must all fall back to
    // PURCHASE_UNDEFINED.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "PURCHASE_SUCCEEDED"}, {1, "PURCHASE_FAILED"},    {2, "PURCHASE_CANCELED"},
        {3, "PURCHASE_PENDING"},   {4, "PURCHASE_RESTORED"},  {5, "PURCHASE_WAITING"},
        {6, "PURCHASE_UNDEFINED"}, {-1, "PURCHASE_UNDEFINED"}, {INT32_MIN, "PURCHASE_UNDEFINED"},
    };
    for (const auto& [status, name] : cases)
        EXPECT_EQ(Purchase::statusToString(status), name) << status;
    EXPECT_EQ(Purchase::WAITING, 5);
    EXPECT_EQ(static_cast<int32_t>(TransactionStatus::RETRY), 2);
}

TEST(Purchase, ConstructorsStoreEachValueInItsField) {
    // Every argument has a different text, so two swapped fields would fail the checks below.
    const Purchase full(Purchase::RESTORED, "product", "transaction", "receipt", "store", "voucher");
    EXPECT_EQ(full.status, Purchase::RESTORED);
    EXPECT_EQ(full.productId, "product");
    EXPECT_EQ(full.id, "transaction");
    EXPECT_EQ(full.receiptId, "receipt");
    EXPECT_EQ(full.purchaseId, "store");
    EXPECT_EQ(full.voucherId, "voucher");

    const Purchase shortForm(Purchase::FAILED, "product");
    EXPECT_EQ(shortForm.status, Purchase::FAILED);
    EXPECT_EQ(shortForm.productId, "product");
    EXPECT_TRUE(shortForm.id.empty() && shortForm.receiptId.empty() && shortForm.purchaseId.empty() &&
                shortForm.voucherId.empty());

    Purchase copy = full;
    copy.voucherId = "other";
    EXPECT_EQ(full.voucherId, "voucher");
}

TEST(PurchaseResult, HoldsItsOwnCopyOfTheProduct) {
    Payment::Product product(R"({"productId":"a","productType":"X","providerInfo":{"name":"T"}})");
    const PurchaseResult failed(Purchase::FAILED, product);
    // The data pairs are given in the opposite order to the expected value below, so the
    // comparison also requires that insertion order does not matter.
    const PurchaseResult done(Purchase::SUCCEEDED, product, "store-1", {{"receipt-data", "R"}, {"product_id", "a"}});
    // Changed only after both results exist: a result that referred to this product instead of
    // copying it would now report "changed" rather than "T".
    product.setProviderInfo("changed", "", "", "", "", "");

    EXPECT_EQ(failed.getStatus(), Purchase::FAILED);
    EXPECT_TRUE(failed.getPurchaseId().empty());
    EXPECT_TRUE(failed.getData().empty());
    EXPECT_EQ(failed.getProduct().getTitle(), "T");

    EXPECT_EQ(done.getStatus(), Purchase::SUCCEEDED);
    EXPECT_EQ(done.getPurchaseId(), "store-1");
    EXPECT_EQ(done.getData(), (PurchaseResult::Data{{"product_id", "a"}, {"receipt-data", "R"}}));
    EXPECT_EQ(done.getProduct().getTitle(), "T");

    PurchaseResult copy = done;
    EXPECT_EQ(copy.getProduct().toJson(), done.getProduct().toJson());
}

} // namespace
