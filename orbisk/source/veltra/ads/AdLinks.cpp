/*
 * Splits the game's own links into two parts and reads an ad's tracking addresses from JSON text
 * into two lists. Bad input is reported by the result: no value for a foreign link, an error text
 * for unreadable JSON.
 */
#include "veltra/ads/AdLinks.h"

#include "util/JSON.h"

namespace nbx::ads {

namespace {

const std::string GAME_LINK_PREFIX = "veltra://";

void appendStrings(const util::JSON& links, const char* key, std::vector<std::string>& out) {
    const auto member = links.find(key);
    if (!member) return;
    member->expectType(util::JSON::Array);
    for (const util::JSON& address : member->getArray()) {
        address.expectType(util::JSON::String);
        out.push_back(address.getString());
    }
}

} // namespace

// Only the first semicolon separates: shop;a;b after the prefix gives shop and a;b. Without a
// semicolon the second part is empty.
std::optional<GameLink> splitGameLink(const std::string& link) {
    if (link.compare(0, GAME_LINK_PREFIX.size(), GAME_LINK_PREFIX) != 0) return std::nullopt;
    const size_t start = GAME_LINK_PREFIX.size();
    const size_t separator = link.find(';', start);
    if (separator == std::string::npos) return GameLink{link.substr(start), std::string()};
    return GameLink{link.substr(start, separator - start), link.substr(separator + 1)};
}

std::string readTrackingLinks(const std::string& json, std::vector<std::string>& impressionLinks,
                              std::vector<std::string>& clickLinks) {
    try {
        const util::JSON links = util::JSON::parse(json);
        links.expectType(util::JSON::Object);
        appendStrings(links, "impression", impressionLinks);
        appendStrings(links, "click", clickLinks);
    } catch (const std::exception& e) {
        // An empty result means success, so an exception without text gets a fixed one. Addresses
        // appended before the error stay in the lists.
        return *e.what() ? e.what() : "unreadable tracking links";
    }
    return std::string();
}

} // namespace nbx::ads
