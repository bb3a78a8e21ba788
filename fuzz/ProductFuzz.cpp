/*
 * Checks that a product survives being written as JSON and read again. The input text builds a
 * first product, its toJson text builds a second, and the two are compared by text, client data
 * and reference price; a copy-constructed product must write that text too. Input that the
 * constructor refuses with one of two JSON access errors ends the run quietly.
 */
#include "FuzzSupport.h"
#include "util/JSON.h"
#include "veltra/catalog/Product.h"

#include <cstdint>
#include <string>

// Any text gives a product or one of the reader's JSON access errors; a product read back from
// its own text is the same product.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Just KeyNotFound and BadType are expected here. Another exception type passes through and
    // fails the run, so widening the catches would hide errors that the reader does not promise.
    try {
        const nbx::Payment::Product product(text);
        const std::string written = product.toJson();
        const nbx::Payment::Product again(written);
        // The second text is compared with the first written one, not with the input, whose
        // spacing may differ from what toJson writes. The first pass settles the form and the
        // second must leave it alone.
        fuzz::check(again.toJson() == written, "the written record reads back unchanged", written, again.toJson());
        fuzz::check(again.getClientData() == product.getClientData(), "client data reads back",
                    product.getClientData(), again.getClientData());
        fuzz::check(again.getReferencePrice() == product.getReferencePrice(), "the price reads back");
        const nbx::Payment::Product copy(product);
        fuzz::check(copy.toJson() == written, "a copy writes the same record", written, copy.toJson());
    } catch (const util::JSON::KeyNotFound&) {
    } catch (const util::JSON::BadType&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("minimal", std::string_view(R"({"productId":"a","productType":"CONSUMABLE"})"));
    // Names each key the dictionary below offers, with nested providerData and with clientData
    // keys out of alphabetical order, so the round trip starts from a well-filled record.
    seeds.add("full", std::string_view(R"({"clientProductId":"c","productId":"p","storeProductId":"s",
        "providerProductId":"v","productToken":"t","referenceName":"r","name":"n","consumable":false,
        "productType":"NONCONSUMABLE","localizedPrice":"0,99 €","unformattedPrice":"0.99","currencyCode":"EUR",
        "countryCode":"DE","referencePrice":0.99,"providerData":{"k":[1,2]},"clientData":{"b":1,"a":"x"},
        "providerInfo":{"name":"T","price":"1,99","description":"D"}})"));
    // Well-formed JSON with wrong value types: text for consumable and referencePrice, an array
    // for clientData and a number for the provider's price.
    seeds.add("mistyped", std::string_view(R"({"productId":"a","consumable":"no","productType":"X",
        "referencePrice":"0.99","clientData":[],"providerInfo":{"price":1}})"));
    for (const char* word : {"\"clientProductId\"", "\"productId\"", "\"storeProductId\"", "\"providerProductId\"",
                             "\"productToken\"", "\"referenceName\"", "\"consumable\"", "\"productType\"",
                             "\"NONCONSUMABLE\"", "\"referencePrice\"", "\"providerData\"", "\"clientData\"",
                             "\"providerInfo\"", "\"price\"", "\"description\"", "\"localizedPrice\""})
        seeds.word(word);
}
