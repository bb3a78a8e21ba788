#include "FuzzSupport.h"
#include "assets/DynamicHandler.h"
#include "data/DataFiles.h"
#include "framework/App.h"
#include "io/MemoryAliasInputStream.h"
#include "io/Roots.h"
#include "kestra/io/ZipWriter.h"
#include "lang/Exception.h"
#include "util/AesCipher.h"

// Load lists: the input is the JSON of a profile's list, stored encoded as the game stores it, then
// cached group by group, whole, and registered as a pack's list. Damaged lists cache what they
// validly hold; only a pack's list may throw, and only an engine exception.
namespace {

class FuzzApp : public framework::App {
public:
    FuzzApp() : framework::App(nullptr, "") {}
    void update(gr::Context*, float) override {}
};

const std::vector<uint8_t> KEY(32, 0x3a);

std::vector<uint8_t> encode(const uint8_t* data, size_t size) {
    util::AesCipher cipher(KEY, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    std::vector<uint8_t> out;
    cipher.encrypt(
        kestra_test::makeZip({{"content", std::string(reinterpret_cast<const char*>(data), size)}}), out);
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
    const std::vector<uint8_t> stored = encode(data, size);
    fuzz::writeFile(fuzz::scratchFolder() + "images/hd/loadlist.json",
                    std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
    DynamicHandler::clearLoadListCache();
    for (const char* group : {"G", "INGAME", ""})
        for (const auto& entry : DynamicHandler::loadListEntries("hd", group))
            fuzz::check(!entry.path.empty(), "entries have a path");
    try {
        io::MemoryAliasInputStream stream(stored.data(), stored.size(), "fuzz");
        DynamicHandler::registerLoadList(&stream);
    } catch (const lang::Exception&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("list",
              R"({"hd": {"G": [{"filename": "a.sheet.json", "type": 0}, {"filename": "c.json", "type": 1}],
                                 "INGAME": [{"filename": "../x.json", "type": 2}]}, "pack": {"P": []}})");
    seeds.add("mistyped", R"({"hd": {"G": [1, {"filename": 2, "type": "0"}, {"type": 0}]}})");
    seeds.word("\"filename\"");
    seeds.word("\"type\"");
}
