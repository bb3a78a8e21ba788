#include "FuzzSupport.h"
#include "GameDataSupport.h"
#include "LimitedLuaState.h"
#include "gamelua/LevelFormat.h"
#include "lang/Exception.h"

#include <string>
#include <vector>

// Game level files: the first byte picks JSON or Lua text, and whether the rest is the stored file
// itself or an archive the target encrypts with the level key, so the archive, JSON and chunk readers
// are reached as often as the decryption. A read level either fills the table or throws an engine
// exception, and what it read saves as a level again.
namespace {

const std::vector<uint8_t> KEY(24, 0x3a);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::LimitedLuaState lua;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) bytes = fuzz::encrypt(KEY, bytes);
    const gamelua::LevelText kind = data[0] & 2 ? gamelua::LevelText::LUA : gamelua::LevelText::JSON;
    try {
        lua::LuaTable level(&lua.state());
        gamelua::readLevelFile(bytes, KEY, kind, level);
        lua::LuaTable objects(&lua.state());
        objects.set("world", level.getType("world") == LUA_TTABLE ? level.getTable("world") : level);
        gamelua::jsonText(gamelua::tableToJSON(gamelua::savedLevelTable(objects)));
    } catch (const lang::Exception&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    addLuaWords(seeds);
    const auto add = [&](const char* name, uint8_t mode, const std::vector<uint8_t>& archive) {
        std::vector<uint8_t> input = archive;
        input.insert(input.begin(), mode);
        seeds.add(name, input);
    };
    add("json", 1,
        kestra_test::makeZip(
            {{"level.json", R"({"world":{"box":{"x":1.5,"name":"crate","overrides":{"a":[1,2]}}},)"
                            R"("joints":{"j":{"x1":0,"coordType":2}},"themeLayerTags":["a",3]})"}}));
    add("lua", 3,
        kestra_test::makeZip({{"level.lua", "world = { box = { x = 1, y = '2', scaleX = 0.5 } }"}}));
    add("loop", 3, kestra_test::makeZip({{"level.lua", "while true do end"}}));
    add("stored", 0, fuzz::encrypt(KEY, kestra_test::makeZip({{"level.json", "{}"}})));
    add("empty", 1, kestra_test::makeZip({}));
    add("deep", 1,
        kestra_test::makeZip(
            {{"level.json", "{\"world\":" + std::string(20000, '[') + std::string(20000, ']') + "}"}}));
    seeds.word("PK\x03\x04");
    seeds.word("7z\xbc\xaf\x27\x1c");
    seeds.word("\x89LZMA\r\n\x1a\n");
}
