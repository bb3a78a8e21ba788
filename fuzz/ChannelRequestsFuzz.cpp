/*
 * Hands one input to three independent parsers and checks the shape of what they accept. A
 * playback address must come apart into a service, a version, a path and query pairs, and a cache
 * record must survive decoding and encoding. Input that a parser refuses is simply passed over, so
 * the same bytes still reach the next one.
 */
#include "FuzzSupport.h"
#include "glimmo/channel/CachedURLProtocol.h"
#include "glimmo/channel/ChannelRequests.h"

#include <cstdint>
#include <string>

// The same bytes as a playback address, a Cache-Control value and a cache record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto call = glimmotv::ChannelRequests::parsePlaybackAddress(text, "backend.test")) {
        fuzz::check(!call->service.empty() && !call->version.empty() && !call->path.empty(), "three segments");
        // Only the path may hold further slashes.
        fuzz::check(call->service.find('/') == std::string::npos && call->version.find('/') == std::string::npos,
                    "service and version are one segment each");
        fuzz::check(call->path.find('?') == std::string::npos, "the path ends at the query");
        // Name and value are joined so that one search covers both; the characters sought are
        // single, so the joining cannot create a match.
        for (const auto& [name, value] : call->query)
            fuzz::check((name + value).find_first_of("&=") == std::string::npos, "pairs split whole", text,
                        name + "=" + value);
    }

    fuzz::check(glimmotv::CachedURLProtocol::maxAge(text) >= 0, "max-age is never negative");

    if (const auto record = glimmotv::CachedURLData::decode(text)) {
        // Comparing with the input itself is stricter than comparing fields: decode has to refuse
        // a text that encode would have written differently.
        fuzz::check(record->encode() == text, "a record reads back as it was written", text, record->encode());
        for (const std::string& line : record->headers)
            fuzz::check(line.find('\n') == std::string::npos, "header lines are single lines");
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("playback", "https://log.backend.test/channel/1.2.1/log/v1?a=%20b&c=d&event=Q25");
    seeds.add("short", "https://log.backend.test/channel/1.2.1");
    seeds.add("control", "public, max-age=604800");
    glimmotv::CachedURLData record;
    record.status = 200;
    record.headers = {"Cache-Control: max-age=604800", "Content-Type: image/png"};
    record.url = "https://a.test/promo.png?x=1";
    record.storedAt = 1700000000;
    record.maxAge = 604800;
    record.body = "\x89PNG\r\n";
    // Encoding a filled record gives the fuzzer a start in the format the code itself writes.
    seeds.add("record", record.encode());
    for (const char* word : {".backend.test/", "max-age=", "KESTRA-URL-CACHE 1\n", "&", "=", "?", "/"})
        seeds.word(word);
}
