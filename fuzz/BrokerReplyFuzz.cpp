/*
 * Takes a status and a body through parseReply and then readReply, and compares the outcome with
 * status rules spelled out here apart from the broker's code. The second call gets the status that
 * the first one answered, so an unreadable body is judged as -1 and not by the status it came
 * with.
 */
#include "FuzzSupport.h"
#include "util/JSON.h"
#include "veltra/payment/PaymentBroker.h"

#include <charconv>
#include <cstdint>
#include <string>

using nbx::payment::PaymentBroker;
using nbx::payment::TransactionStatus;

// "<status>\n<body>": the broker's answer to any body with any status is a result, never a throw;
// only a readable 200 carries ids, and a status the client cannot mend fails for good.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split(data, size, '\n', 2);
    // from_chars leaves this at -1 when the text has no leading number or one that overflows;
    // "200x" still gives 200.
    int32_t status = -1;
    if (!pieces.empty()) std::from_chars(pieces[0].data(), pieces[0].data() + pieces[0].size(), status);
    const std::string body = pieces.size() > 1 ? std::string(pieces[1]) : std::string();
    const auto [answered, reply] = PaymentBroker::parseReply(status, body);
    // The status may pass through unchanged or become -1 with Null, and nothing else: a 200 can
    // never turn into a 500.
    fuzz::check(answered == status || (answered == -1 && reply.getType() == util::JSON::Null),
                "an unreadable reply answers -1 and Null");
    const PaymentBroker::Reading reading = PaymentBroker::readReply(answered, reply);
    if (answered != 200) {
        fuzz::check(!reading.receiptId && !reading.voucherId, "only a 200 carries ids");
        // The comparison below binds both ways. A 409 or a 204 must be FAILURE, while 401, 408,
        // 425, 429, 503 and -1 must not be, so that they are not given up for good.
        const bool forGood = answered >= 201 && answered <= 429 && answered != 401 && answered != 408 &&
                             answered != 425 && answered != 429;
        fuzz::check((reading.result == TransactionStatus::FAILURE) == forGood, "the status rules");
        fuzz::check(reading.result != TransactionStatus::SUCCESS, "only a 200 succeeds");
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // The raw string holds a real line break after 200, which separates the status from the body.
    seeds.add("purchased", std::string_view(R"(200
{"receipt":{"receiptId":"abc","status":"Purchased"},"voucher":{"id":"xyz"}})"));
    seeds.add("initialized", std::string_view("200\n{\"receipt\":{\"status\":\"Initialized\"}}"));
    seeds.add("voucher", std::string_view("200\n{\"voucher\":{\"id\":\"xyz\"}}"));
    seeds.add("no-status", std::string_view("200\n{\"receipt\":{\"receiptId\":7}}"));
    seeds.add("conflict", std::string_view("409\n{\"error\":\"x\"}"));
    seeds.add("not-json", std::string_view("200\n<html>"));
    for (const char* word : {"\"receipt\"", "\"status\"", "\"receiptId\"", "\"voucher\"", "\"id\"", "\"Purchased\"",
                             "\"PendingConfirmed\"", "\"Initialized\""})
        seeds.word(word);
}
