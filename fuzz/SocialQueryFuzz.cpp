#include "FuzzSupport.h"
#include "veltra/social/SocialServiceUtils.h"

#include <cstdint>
#include <string>

// The whole input as a query string and as an address; every pair read is a key without "=" and
// every address read holds only the bytes an address may hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, value] : nbx::SocialServiceUtils::parseURLQueryString(text)) {
        fuzz::check(key.find_first_of("=&") == std::string::npos, "a key holds no separator", "", key);
        (void)value;
    }
    if (const nbx::SocialUrl url = nbx::SocialServiceUtils::convertUrl(text)) {
        for (char c : url->toString())
            fuzz::check(c > 0x20 && c < 0x7f, "an address holds printable ASCII only", "", url->toString());
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("pairs", "a=1&b=x%20y&e&d=1=2");
    seeds.add("utf8", "a=%E2%82%AC&b=%C3&c=%zz");
    seeds.add("link", "fb123://authorize?target_url=https%3A%2F%2Fx%2Fv#token=t");
    for (const char* word : {"&", "=", "%", "%20", "%C3%A9", "#", "://"}) seeds.word(word);
}
