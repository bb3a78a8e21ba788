/*
 * Feeds one text to splitGameLink and to readTrackingLinks and judges both results by the text
 * itself. The link half puts the parts together again and compares, while the tracking half only
 * bounds what comes back. The seeds and words at the end serve both halves.
 */
#include "FuzzSupport.h"
#include "veltra/ads/AdLinks.h"

#include <cstdint>
#include <string>
#include <vector>

// Any link splits into parts that make the link again; any tracking-links text gives addresses that
// are all in the text, or an error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto link = nbx::ads::splitGameLink(text)) {
        fuzz::check(link->handlerLink.find(';') == std::string::npos, "the handler link ends at the first \";\"");
        const std::string rest = text.substr(9);
        const bool separated = rest.size() > link->handlerLink.size();
        fuzz::check(link->handlerLink + (separated ? ";" + link->fallback : std::string()) == rest,
                    "the parts make the link");
    } else {
        fuzz::check(text.compare(0, 9, "veltra://") != 0, "every game link is split");
    }
    std::vector<std::string> impressions, clicks;
    const std::string error = nbx::ads::readTrackingLinks(text, impressions, clicks);
    fuzz::check(!error.empty() || text.find('{') != std::string::npos, "only an object is read whole");
    for (const auto* list : {&impressions, &clicks})
        fuzz::check(list->size() <= text.size(), "no address without its text");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("game", std::string_view("veltra://store;https://example.test/x"));
    seeds.add("bare", std::string_view("veltra://;"));
    seeds.add("links", std::string_view(R"({"impression":["https://a/1","https://a/2"],"click":["https://c"]})"));
    seeds.add("wrong", std::string_view(R"({"impression":["a",5]})"));
    for (const char* word : {"veltra://", ";", "\"impression\"", "\"click\"", "[", "]", "{", "}"})
        seeds.word(word);
}
