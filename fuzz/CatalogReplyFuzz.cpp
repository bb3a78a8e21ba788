/*
 * Parses a reply, reads its products and checks that a product's record is stable: written, read
 * into a new product and written again, it must stay equal.
 */
#include "CatalogImpl.h"
#include "FuzzSupport.h"
#include "util/JSON.h"

#include <cstdint>
#include <string>

// Any reply gives the product list or one of the reader's JSON errors; every product read writes a
// record that reads back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Just the three JSON errors caught below count as a refusal; an exception of another type
    // escapes and ends the run.
    try {
        const util::JSON reply =
            util::JSON::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
        // Compares two written records, not a record with the input, because a reply can state the
        // same thing in different fields, such as productType or consumable in the seeds.
        for (const nbx::Payment::Product& product : nbx::CatalogImpl::readProducts(reply))
            fuzz::check(nbx::Payment::Product(product.toJson()).toJson() == product.toJson(),
                        "a catalogue product reads back");
    } catch (const util::JSON::ParseError&) {
    } catch (const util::JSON::KeyNotFound&) {
    } catch (const util::JSON::BadType&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // The seeds cover an object with a product list, a bare array and an object without products.
    seeds.add("object", std::string_view(R"({"products":[{"productId":"a","productType":"CONSUMABLE"},)"
                                         R"({"productId":"b","consumable":false,"clientData":{"k":1}}],"sendUpdate":true})"));
    seeds.add("array", std::string_view(R"([{"clientProductId":"c","productId":"p","productType":"NONCONSUMABLE"}])"));
    seeds.add("other", std::string_view(R"({"entries":[]})"));
    for (const char* word : {"\"products\"", "\"productId\"", "\"productType\"", "\"consumable\"", "\"sendUpdate\""})
        seeds.word(word);
}
