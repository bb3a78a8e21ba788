#include "FuzzSupport.h"
#include "util/JSON.h"
#include "veltra/core/Configuration.h"
#include "veltra/core/Exception.h"
#include "veltra/core/NetworkTime.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

const std::string KEY = "fuzz-secret=====================";

} // namespace

// The first byte picks the reader: a configuration reply or a time reply. Either gives its result
// or one of the errors its callers turn into messages, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (data[0] % 2) {
            const uint64_t seconds = nbx::NetworkTime::verifyReply(body, KEY);
            fuzz::check(seconds <= uint64_t(INT64_MAX) / 1000, "the time fits in milliseconds");
        } else {
            for (const auto& [key, value] : nbx::Configuration::parseProperties(body))
                fuzz::check(value.size() < body.size() + 400, "a property is no longer than its source");
        }
    } catch (const nbx::Exception&) {
    } catch (const util::JSON::JSONException&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using namespace std::literals;
    seeds.add("config", "\0{\"config\": {\"a\": true, \"b\": 7, \"c\": \"s\", \"d\": -2.5}, \"other\": 1}"sv);
    seeds.add("config-null", "\0{\"config\": {\"a\": null}}"sv);
    seeds.add("time", "\1{\"time\": 1700000000, \"signature\": \"AAAA\"}"sv);
    seeds.add("time-string", "\1{\"time\": \"1\", \"signature\": 3}"sv);
    seeds.word("\"config\"");
    seeds.word("\"time\"");
    seeds.word("\"signature\"");
}
