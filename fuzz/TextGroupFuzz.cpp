#include "FuzzSupport.h"
#include "GameDataSupport.h"
#include "data/DataFiles.h"
#include "io/Roots.h"
#include "lang/Exception.h"
#include "lua/LuaState.h"
#include "native/TextResources.h"

#include <string>

// Text-group files: the first byte picks whether the rest is the stored file itself or JSON the target
// packs and encrypts, so the locale reader is reached as often as the decoding. Every input loads or
// throws an engine exception, and lookups answer afterwards.
namespace {

const std::vector<uint8_t> KEY(32, 0x3a);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::HeadlessApp* app = [] {
        io::setBundleRoot(fuzz::scratchFolder());
        setDataDecryptionKey(KEY);
        return new fuzz::HeadlessApp;
    }();
    (void)app;
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<uint8_t> bytes(rest.begin(), rest.end());
    if (data[0] & 1) bytes = fuzz::storedContent(KEY, data + 1, size - 1);
    fuzz::writeFile(fuzz::scratchFolder() + "group.json",
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    lua::LuaState state;
    TextResources texts(&state);
    try {
        texts.loadTextGroup("group.json", "g");
    } catch (const lang::Exception&) {
    }
    const std::string text = texts.getString("g", "k");
    fuzz::check(!text.empty(), "a lookup always answers");
    texts.releaseTextGroup("g");
    fuzz::check(texts.getString("g", "k") == "g//k", "a released group answers with the fallback");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("group", std::string_view("\x01{\"locales\":{\"default\":{\"k\":\"v\",\"n\":1},\"fi\":{}}}"));
    seeds.add("no locales", std::string_view("\x01{\"locales\":[1]}"));
    seeds.add("stored", std::string_view("\x00{}", 3));
    seeds.word("\"locales\"");
    seeds.word("\"default\"");
}
