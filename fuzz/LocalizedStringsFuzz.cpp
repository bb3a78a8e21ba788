/*
 * Stores the fuzzed bytes as the string table of a made-up language, looks one key up through the
 * library, and compares the answer with a direct lookup in the parsed JSON. The same key then goes
 * through the URL encoder. The table has to be on disk under the bundle root before the language
 * is set and read.
 */
#include "FuzzSupport.h"
#include "io/Roots.h"
#include "util/JSON.h"
#include "veltra/core/Language.h"
#include "veltra/core/Utils.h"

#include <string>

namespace {

const std::string& bundleRoot() {
    // The initialiser runs once per process, so the first input sets the root and later ones reuse
    // the folder.
    static const std::string root = [] {
        const std::string folder = fuzz::scratchFolder() + "bundle/";
        io::setBundleRoot(folder);
        return folder;
    }();
    return root;
}

// The text a well-formed table gives for the key, or the fallback.
std::string expectedText(const std::string& table, const std::string& key, const std::string& fallback) {
    try {
        const util::JSON value = util::JSON::parse(table);
        if (value.getType() != util::JSON::Object) return fallback;
        const auto text = value.find(key);
        // An entry that is not a string counts as absent: "other": 1 in the first seed gives the
        // fallback.
        return text && text->getType() == util::JSON::String ? text->getString() : fallback;
    } catch (const util::JSON::JSONException&) {
        return fallback;
    }
}

} // namespace

// Input: a key, a newline, then the bytes of the language's string table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split(data, size, '\n', 2);
    const std::string key(pieces[0]);
    const std::string table = pieces.size() > 1 ? std::string(pieces[1]) : std::string();
    fuzz::writeFile(bundleRoot() + "quarldata/xx.lproj/Localizable.json", table);
    nbx::setLanguage("xx");
    // The literal is split because a hex escape takes every hex digit after it: unsplit, it would
    // read as \x01fa followed by "llback".
    const std::string fallback = "\x01" "fallback";
    const std::string text = nbx::localizedString(key, fallback);
    fuzz::check(text == expectedText(table, key, fallback), "the table's text or the fallback",
                expectedText(table, key, fallback), text);

    // Keys end up in request URLs: their encoding keeps only unreserved bytes and percent groups.
    const std::string encoded = nbx::urlEncode(key);
    fuzz::check(
        encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~%") ==
            std::string::npos,
        "encoded keys hold only unreserved bytes", {}, encoded);
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("table", "title\n{\"title\": \"Titel\", \"other\": 1}");
    seeds.add("wrong type", "title\n{\"title\": [\"x\"]}");
    seeds.add("array", "title\n[\"title\"]");
    seeds.add("truncated", "title\n{\"title\": \"Ti");
    seeds.add("escapes", "k\xc3\xa9y\n{\"k\\u00e9y\": \"\\ud83d\\ude00\"}");
    seeds.word("\"title\"");
    seeds.word("null");
}
