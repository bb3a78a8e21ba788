/*
 * Parses the input and, where parse accepts it, holds the identifier, the URL schemes and the
 * display name to the rules checked below.
 */
#include "FuzzSupport.h"
#include "framework/BundleInfo.h"
#include "lang/Exception.h"

// Any text is either refused or gives an identifier that is one plain folder name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    framework::BundleInfo info;
    try {
        // Built with an explicit length, so zero bytes reach the parser as well.
        info = framework::BundleInfo::parse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const lang::Exception&) {
        // A refusal ends the run here; the checks below see accepted records only.
        return 0;
    }
    // "." and ".." contain no slash, so the slash check alone would let them through, yet as
    // folder names they mean the current and the parent folder.
    fuzz::check(!info.identifier.empty() && info.identifier != "." && info.identifier != "..",
                "the identifier names a folder", "", info.identifier);
    fuzz::check(info.identifier.find('/') == std::string::npos, "the identifier has no slash", "",
                info.identifier);
    for (const std::string& scheme : info.urlSchemes)
        fuzz::check(!scheme.empty(), "schemes are not empty");
    fuzz::check(!info.displayName.empty(), "a window always has a title");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    for (const char* word : {"\"identifier\":", "\"version\":", "\"urlSchemes\":", "\"displayName\":", "..", "/"})
        seeds.word(word);
    seeds.add(
        "demo",
        "{\"identifier\": \"org.kestra.demo\", \"displayName\": \"Kestra Demo\", \"version\": \"1.0\", "
        "\"urlSchemes\": [\"kestrademo\"]}");
    // Has no displayName, so if it is accepted, parse itself must supply a title.
    seeds.add("bare", "{\"identifier\":\"a\",\"version\":\"\"}");
}
