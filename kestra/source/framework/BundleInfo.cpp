/*
 * Turns the Info.json at the root of a bundle into a checked BundleInfo. read loads the file and
 * hands its text to parse, which takes the fields one after another and throws at the first that
 * breaks a rule, so a caller gets either a complete description or an exception. Errors found in
 * the text share one prefix, added by infoError.
 */
#include "framework/BundleInfo.h"

#include "lang/Exception.h"
#include "util/JSON.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace framework {

namespace {

// The identifier names folders under the data and cache roots, so it must be one plain name.
bool isSafeIdentifier(const std::string& id) {
    // Both dot names would pass the character test below, yet as folders they mean the current and
    // the parent one, so they are refused by name.
    if (id.empty() || id == "." || id == ".." || id.size() > 255) return false;
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

lang::Exception infoError(const std::string& what) {
    return lang::Exception(lang::Format("Info.json: {0}", what));
}

} // namespace

BundleInfo BundleInfo::parse(const std::string& text) {
    util::JSON json;
    try {
        json = util::JSON::parse(text);
    } catch (const util::JSON::ParseError& e) {
        // One line: the parser's excerpt of the input is left out.
        throw infoError(lang::Format("{0} on line {1}", e.reason, std::to_string(e.line)).format());
    } catch (const std::exception& e) {
        throw infoError(e.what());
    }
    if (json.getType() != util::JSON::Object) throw infoError("not a JSON object");
    BundleInfo info;
    auto identifier = json.findString("identifier");
    if (!identifier || !isSafeIdentifier(*identifier))
        throw infoError("\"identifier\" must be a name of letters, digits, '.', '-' and '_'");
    info.identifier = *identifier;
    auto version = json.findString("version");
    if (!version) throw infoError("\"version\" must be a string");
    info.version = *version;
    // The identifier stands in as the shown name. A displayName that is present but empty or not a
    // string is an error, not a reason to fall back.
    info.displayName = info.identifier;
    if (json.hasKey("displayName")) {
        auto name = json.findString("displayName");
        if (!name || name->empty()) throw infoError("\"displayName\" must be a text");
        info.displayName = *name;
    }
    if (json.hasKey("urlSchemes")) {
        auto schemes = json.findArray("urlSchemes");
        if (!schemes) throw infoError("\"urlSchemes\" must be an array of strings");
        for (const util::JSON& scheme : schemes->getArray()) {
            // One bad entry refuses the whole description: ["demo", ""] throws although its first
            // scheme is usable.
            if (scheme.getType() != util::JSON::String || scheme.getString().empty())
                throw infoError("\"urlSchemes\" must be an array of strings");
            info.urlSchemes.push_back(scheme.getString());
        }
    }
    return info;
}

BundleInfo BundleInfo::read(const std::string& bundleRoot) {
    const std::string path =
        bundleRoot + (bundleRoot.empty() || bundleRoot.back() == '/' ? "" : "/") + "Info.json";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw lang::Exception(lang::Format("Cannot read {0}: {1}", path, std::strerror(errno)));
    return parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

} // namespace framework
