#include "FuzzSupport.h"
#include "GameDataSupport.h"
#include "LimitedLuaState.h"
#include "data/DataFiles.h"
#include "gamelua/ScriptFiles.h"
#include "io/Roots.h"
#include "lua/LuaTable.h"

namespace {

const std::vector<uint8_t> KEY(32, 0x3a);

} // namespace

// A Lua archive in the app data folder: the first byte picks the stored file as found, the archive
// the target encrypts, or the Lua text the target zips and encrypts, so that the decryption, the
// archive reader and the chunk are each reached. Every file loads into the table or is refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = [] {
        io::setAppDataRoot(fuzz::scratchFolder());
        setDataDecryptionKey(KEY);
        return fuzz::scratchFolder();
    }();
    if (size == 0) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] % 3 == 1) bytes = fuzz::encrypt(KEY, bytes);
    if (data[0] % 3 == 2)
        bytes = fuzz::encrypt(KEY, kestra_test::makeZip({{"content", std::string(bytes.begin(), bytes.end())}}));
    fuzz::writeFile(root + "stored.lua",
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    fuzz::LimitedLuaState lua;
    // Starts the instruction budget.
    lua.run("");
    lua::LuaTable api(&lua.state()), target(&lua.state());
    gamelua::ScriptFiles files(&lua.state(), api, std::vector<uint8_t>(32, 1));
    const std::string name = files.loadAppDataLuaFileToObject("stored.lua", target, "d/stored");
    fuzz::check(name.empty() || name == "stored", "the table's name or nothing", "stored", name);
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    addLuaWords(seeds);
    seeds.add("text", "\x02kind = 'saved'\nlevels = {1, 2, {best = 3}}\n");
    seeds.add("loop", "\x02while true do end");
    std::vector<uint8_t> archive = kestra_test::makeZip({{"content", "x = 1"}});
    archive.insert(archive.begin(), 1);
    seeds.add("archive", archive);
    std::vector<uint8_t> stored = fuzz::encrypt(KEY, kestra_test::makeZip({{"content", "y = {}"}}));
    stored.insert(stored.begin(), 0);
    seeds.add("stored", stored);
    seeds.word("PK\x03\x04");
}
