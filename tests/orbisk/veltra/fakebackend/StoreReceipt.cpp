/*
 * Signs purchase lists for the test store and checks such receipts, with one HMAC key for both.
 * Signer and checker each hash the text that util::JSON writes for the parsed purchases, not the
 * text they were handed, so spacing in the input does not affect the match.
 */
#include "orbisk/veltra/fakebackend/StoreReceipt.h"

#include "util/JSON.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace nbx::test {

namespace {

std::string hexHmac(const std::string& message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), STORE_RECEIPT_KEY, static_cast<int>(std::strlen(STORE_RECEIPT_KEY)),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    static const char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xAF becomes "af".
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 15];
    }
    return text;
}

} // namespace

std::string signStoreReceipt(const std::string& purchasesJson) {
    util::JSON receipt(util::JSON::Object);
    receipt["purchases"] = util::JSON::parse(purchasesJson);
    // Signed as written here, so that a reader checks the same bytes.
    receipt["hmac"] = hexHmac(receipt["purchases"].toString());
    return receipt.toString();
}

bool verifyStoreReceipt(const std::string& receipt) {
    try {
        const util::JSON parsed = util::JSON::parse(receipt);
        const auto hmac = parsed.findString("hmac");
        if (!hmac || !parsed.hasKey("purchases")) return false;
        const std::string expected = hexHmac(parsed.at("purchases").toString());
        // The sizes must be compared first, because CRYPTO_memcmp reads expected.size() bytes from
        // both buffers.
        return expected.size() == hmac->size() && CRYPTO_memcmp(expected.data(), hmac->data(), expected.size()) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace nbx::test
