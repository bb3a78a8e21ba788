#include "FuzzSupport.h"
#include "veltra/assets/AssetsImpl.h"
#include "veltra/core/Exception.h"

#include <cstdint>
#include <string>

namespace {

// Walked apart from the reader's own check: absolute, a "." or ".." segment, or a backslash.
bool climbs(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string segment = name.substr(start, end - start);
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// Any text gives the records and failed names of an apdrive reply or one of its nbx::Exception
// messages; every record read is complete and its name stays inside the assets folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const nbx::assets::AssetInfoReply reply = nbx::assets::readAssetInfoReply(text);
        for (const auto& [name, info] : reply.assets) {
            fuzz::check(name == info.name, "records are kept under their names", name, info.name);
            fuzz::check(!climbs(name), "no name leaves the assets folder", "", name);
            fuzz::check(!info.url.empty() && !info.hash.empty(), "records carry a URL and a hash");
        }
    } catch (const nbx::Exception&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("reply", std::string_view(R"({"assets":[{"name":"a","hash":"0cc175b9c0f1b6a831c399e269772661",)"
                                        R"("url":"http://127.0.0.1/a","size":1},{"name":"dir/b","hash":"h",)"
                                        R"("url":"u","cdnURL":"c","size":2.5}],"failedAssets":["x"]})"));
    seeds.add("empty", std::string_view(R"({"assets":[],"failedAssets":[]})"));
    seeds.add("climbing", std::string_view(R"({"assets":[{"name":"../a","hash":"h","url":"u","size":1}],)"
                                           R"("failedAssets":[]})"));
    seeds.add("mistyped", std::string_view(R"({"assets":[{"name":1,"hash":null,"url":[],"size":"1"}],)"
                                           R"("failedAssets":[2]})"));
    for (const char* word : {"\"assets\"", "\"failedAssets\"", "\"name\"", "\"hash\"", "\"url\"", "\"cdnURL\"",
                             "\"size\"", "\"../\"", "\"./\"", "\"\\\\\"", "\"/\""})
        seeds.word(word);
}
