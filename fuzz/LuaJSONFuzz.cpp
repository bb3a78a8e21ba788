#include "FuzzSupport.h"
#include "LimitedLuaState.h"
#include "lua/JSONExporter.h"
#include "lua/JSONImporter.h"
#include "lua/LuaException.h"
#include "util/JSON.h"

namespace {

std::string exported(const lua::LuaTable& table) {
    lua::JSONExporter exporter;
    table.accept(exporter);
    return exporter.getText();
}

// A document imported into a table exports as text that parses again.
void importAndExport(std::string_view text, fuzz::LimitedLuaState& lua) {
    util::JSON document;
    try {
        document = util::JSON::parse(text.data(), text.data() + text.size());
    } catch (const lang::Exception&) {
        return;
    }
    lua::LuaTable table(&lua.state());
    lua::JSONImporter importer(table);
    document.accept(importer);
    const std::string written = exported(table);
    try {
        util::JSON::parse(written);
    } catch (const lang::Exception& e) {
        fuzz::check(false, "the export of an imported document parses", written, e.what());
    }
}

// A table that a chunk builds in "t" exports or fails with a script error.
void exportScriptTable(std::string_view chunk, fuzz::LimitedLuaState& lua) {
    lua.run(chunk);
    lua_getglobal(lua.state().getState(), "t");
    if (!lua.state().isTable(-1)) return;
    exported(lua.state().toTable(-1));
}

} // namespace

// The first byte chooses: even for a JSON document to import, odd for a chunk that makes a table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::LimitedLuaState lua;
    try {
        if (data[0] % 2 == 0)
            importAndExport(rest, lua);
        else
            exportScriptTable(rest, lua);
    } catch (const lang::Exception&) {
    }
    return 0;
}

// Seeds start with '0' (a document) or '1' (a chunk).
void fuzz::writeSeeds(Seeds& seeds) {
    addLuaWords(seeds);
    for (const char* word : {"\\u", "\\ud800", "\\u0000", "true", "false", "null", "1e", "-0.", "t ="})
        seeds.word(word);
    seeds.add("object", R"(0{"a":[1,null,{"b":"c\u0000d"}],"1":"one","e":{},"f":[]})");
    seeds.add("array", R"(0[0.5,-1e300,true,false,"\ud83d\ude00",[[["deep"]]]])");
    seeds.add("table", "1t = {1, 2, x = 'y', [0] = 0, [2.5] = 'h', [true] = 1, n = 0/0, i = 1/0, "
                       "s = '\\0\\1\\255', {a = {}}}");
    seeds.add("cycle", "1t = {} t.t = t");
    seeds.add("deep", "0" + std::string(30000, '[') + std::string(30000, ']'));
    seeds.add("deep chain", "1t = {} local c = t for i = 1, 5000 do c[1] = {} c = c[1] end");
}
