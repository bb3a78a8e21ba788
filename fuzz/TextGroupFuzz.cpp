#include "FuzzSupport.h"
#include "data/DataFiles.h"
#include "framework/App.h"
#include "io/Roots.h"
#include "kestra/io/ZipWriter.h"
#include "lang/Exception.h"
#include "lua/LuaState.h"
#include "native/TextResources.h"
#include "util/AesCipher.h"

#include <string>

// Text-group files: the first byte picks whether the rest is the stored file itself or JSON the target
// packs and encrypts, so the locale reader is reached as often as the decoding. Every input loads or
// throws an engine exception, and lookups answer afterwards.
namespace {

class FuzzApp : public framework::App {
public:
    FuzzApp() : framework::App(nullptr, "") {}
    void update(gr::Context*, float) override {}
};

const std::vector<uint8_t> KEY(32, 0x3a);

std::vector<uint8_t> encode(const std::string& content) {
    util::AesCipher cipher(KEY, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    std::vector<uint8_t> out;
    cipher.encrypt(kestra_test::makeZip({{"content", content}}), out);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzApp* app = [] {
        io::setBundleRoot(fuzz::scratchFolder());
        setDataDecryptionKey(KEY);
        return new FuzzApp;
    }();
    (void)app;
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<uint8_t> bytes(rest.begin(), rest.end());
    if (data[0] & 1) bytes = encode(rest);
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
