/*
 * Uses the input twice for each codec: as foreign text to decode, where an engine exception is a
 * fair answer, and as raw bytes to encode, where it is not.
 */
#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "util/BaseN.h"

namespace {

// Text from outside decodes or throws; bytes encoded by us decode to themselves.
template <class Codec> void roundTrip(const std::string& input, const char* what) {
    // The decoded value is dropped; this only shows that bad text ends in a result or a
    // lang::Exception.
    try {
        Codec::decode(input);
    } catch (const lang::Exception&) {
    }
    const std::string encoded = Codec::encode(input);
    std::string decoded;
    try {
        decoded = Codec::decode(encoded);
    } catch (const lang::Exception& e) {
        // Our own encoding was refused, so the report shows that text and the exception's message.
        fuzz::check(false, what, encoded, e.what());
    }
    fuzz::check(decoded == input, what, input, decoded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    roundTrip<util::Base16>(input, "Base16 decodes its own encoding");
    roundTrip<util::Base64>(input, "Base64 decodes its own encoding");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("base64", "SGVsbG8sIHdvcmxkIQ==\r\n YWJj-_9=");
    seeds.add("base16", "00FF10ab \n7F");
    // The explicit length of 5 keeps the leading zero byte, which would otherwise end the string
    // at once.
    seeds.add("bytes", std::string("\0\xff\x80 =", 5));
}
