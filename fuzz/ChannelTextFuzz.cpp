/*
 * Drives the string helpers of the channel with one input cut into an end character, a text, a
 * search text and a replacement. The helpers do not feed one another: each works on the same text,
 * and its result is compared with what std::string searches say about that text. Pieces absent
 * from the input become empty strings, so empty searches and replacements are exercised as well.
 */
#include "FuzzSupport.h"
#include "glimmo/channel/ChannelUtils.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The channel's text surgery over arbitrary text: the first byte is the end character, the rest is
// split at NUL bytes into the text, a prefix or search text and a replacement.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char end = static_cast<char>(data[0]);
    const auto pieces = fuzz::split(data + 1, size - 1, '\0', 3);
    const std::string text(pieces.empty() ? std::string_view() : pieces[0]);
    const std::string search(pieces.size() > 1 ? pieces[1] : std::string_view());
    const std::string replacement(pieces.size() > 2 ? pieces[2] : std::string_view());

    std::map<std::string, std::string> parameters;
    glimmotv::getUrlParameters(text, parameters);
    for (const auto& [name, value] : parameters) {
        fuzz::check(name.find('&') == std::string::npos && name.find('=') == std::string::npos,
                    "a parameter name holds no separator", "", name);
        fuzz::check(value.find('&') == std::string::npos && value.find('=') == std::string::npos,
                    "a parameter value holds no separator", "", value);
    }

    const std::string between = glimmotv::getStringBetween(text, search, end);
    fuzz::check(between.size() <= text.size(), "the string between is part of the text");
    if (!between.empty()) {
        // An empty search text is found at 0, so the result is then expected at the very front of
        // the text.
        const size_t from = text.find(search) + search.size();
        fuzz::check(text.compare(from, between.size(), between) == 0, "the string between follows the prefix");
        fuzz::check(text.rfind(end) == from + between.size(), "the string between ends at the last end character");
    }

    std::string replaced = text;
    glimmotv::replaceAll(replaced, search, replacement);
    // An empty search text must change nothing. When the search text does occur, the result is not
    // checked; the call only has to finish.
    if (search.empty() || text.find(search) == std::string::npos)
        fuzz::check(replaced == text, "a text without the search text stays as it was");

    const long number = glimmotv::stringToLong(text);
    // A result of zero is let through whatever the text holds.
    if (number != 0) fuzz::check(text.find_first_of("0123456789") != std::string::npos, "a number has digits");
    glimmotv::stringToInt(text);
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using namespace std::literals;
    seeds.add("query", ")https://h/p?a=1&b=2&c&d=1=2"sv);
    // The sv suffix keeps the NUL separators, where a plain C string would end at the first. Here
    // the end character is ")" and the prefix is 10 characters long, so "v1" is expected at 10 and
    // the last ")" at 10 + 2 = 12.
    seeds.add("call", ")openVideo(v1)\0openVideo("sv);
    seeds.add("quoted", "\"openVideo(\"v1\")\0openVideo(\""sv);
    seeds.add("escapes", "/glimmotv/video/v%2F1/group/g%2f1\0%2F\0/"sv);
    seeds.add("number", " -1350747588x"sv);
    for (const char* word : {"?", "&", "=", "%2F", "%2f", "openVideo("}) seeds.word(word);
}
