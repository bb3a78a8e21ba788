#include "FuzzSupport.h"
#include "GameDataSupport.h"
#include "assets/DynamicHandler.h"
#include "data/DataFiles.h"
#include "io/MemoryAliasInputStream.h"
#include "io/Roots.h"
#include "lang/Exception.h"

// Load lists: the input is the JSON of a profile's list, stored encoded as the game stores it, then
// cached group by group, whole, and registered as a pack's list. Damaged lists cache what they
// validly hold; only a pack's list may throw, and only an engine exception.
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
    const std::vector<uint8_t> stored = fuzz::storedContent(KEY, data, size);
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
