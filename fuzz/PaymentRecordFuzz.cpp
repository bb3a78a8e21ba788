/*
 * Builds a payment transaction from the input's JSON, writes it out, builds a second one from that
 * text and requires both to agree in record and state. A listener that fails on every call is
 * attached to both, which proves that restoring has no side effects on the queue. Input that is
 * not JSON ends early, and a record with missing keys, wrong types or an impossible state may be
 * refused.
 */
#include "FuzzSupport.h"
#include "util/JSON.h"
#include "veltra/payment/PaymentTransaction.h"
#include "veltra/payment/PaymentTransactionListener.h"
#include "veltra/payment/fsm/SmcException.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Restoring must not call the queue.
class SilentQueue : public nbx::payment::PaymentTransactionListener {
    using T = std::shared_ptr<nbx::payment::PaymentTransaction>;
    void fail() { fuzz::check(false, "a restored transaction calls nobody"); }
    void onTransactionStore(const T&) override { fail(); }
    void onTransactionClose(const T&) override { fail(); }
    void onTransactionValidate(const T&) override { fail(); }
    void onTransactionPending(const T&) override { fail(); }
    void onTransactionClosePending(const T&) override { fail(); }
    void onTransactionStatusChanged(const T&) override { fail(); }
};

} // namespace

// Any text either restores a transaction whose record restores to itself, or fails with one of
// the record's errors.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared before the transactions that take its address, so it outlives them.
    SilentQueue queue;
    util::JSON record;
    try {
        record = util::JSON::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    } catch (const util::JSON::ParseError&) {
        return 0;
    }
    // Only the three exception types listed below count as a refusal; any other leaves the
    // function and ends the run as a crash.
    try {
        const nbx::payment::PaymentTransaction transaction(&queue, "key", record);
        const std::string written = transaction.toJson().toString();
        const nbx::payment::PaymentTransaction again(&queue, "key", util::JSON::parse(written));
        // The comparison is between two written records, not with the input, whose spacing may
        // differ or which may lack fields, as the confirming seed lacks an id.
        fuzz::check(again.toJson().toString() == written, "the written record restores unchanged", written,
                    again.toJson().toString());
        fuzz::check(again.getStateId() == transaction.getStateId(), "the state restores");
    } catch (const util::JSON::KeyNotFound&) {
    } catch (const util::JSON::BadType&) {
    } catch (const statemap::IndexOutOfBoundsException&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // The product is JSON text held in a string, so its quotes are escaped inside the outer
    // record.
    seeds.add("new", std::string_view(
                         R"({"fsm":{"name":"Transaction::Purchasing","state":0},"id":"A","product":)"
                         R"("{\"productId\":\"gems\",\"productToken\":\"\",\"productType\":\"CONSUMABLE\",)"
                         R"(\"providerProductId\":\"gems\"}","provider":"iOSStore","purchaseId":"",)"
                         R"("receipt":{"data":{},"id":""},"receiptId":"","status":1})"));
    seeds.add("confirming", std::string_view(
                                R"({"fsm":{"state":5},"product":"{\"productId\":\"p\",\"consumable\":false}",)"
                                R"("provider":"iOSStore","purchaseId":"s","receipt":{"data":{"receipt-data":"QUJD",)"
                                R"("product_id":"p"},"id":"r"},"receiptId":"old","status":5})"));
    for (const char* word : {"\"fsm\"", "\"state\"", "\"product\"", "\"provider\"", "\"purchaseId\"",
                             "\"receipt\"", "\"data\"", "\"receiptId\"", "\"status\"", "\"id\""})
        seeds.word(word);
}
