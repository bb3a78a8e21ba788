#include "FuzzSupport.h"
#include "LimitedLuaState.h"
#include "gamelua/ScriptFiles.h"
#include "lang/Exception.h"
#include "util/AesCipher.h"

#include <vector>

namespace {

// The fuzzer's own save key.
const std::vector<uint8_t>& fuzzKey() {
    static const std::vector<uint8_t> key = [] {
        std::vector<uint8_t> k(32);
        for (size_t i = 0; i < k.size(); ++i)
            k[i] = uint8_t(i * 29 + 5);
        return k;
    }();
    return key;
}

std::vector<uint8_t> encrypted(const uint8_t* data, size_t size) {
    util::AesCipher cipher(fuzzKey(), util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    std::vector<uint8_t> out;
    cipher.encrypt(std::vector<uint8_t>(data, data + size), out);
    return out;
}

} // namespace

// A save file read back: the first byte chooses raw bytes (as found on disk) or a text encrypted under
// the key, so the chunk runner is reached too. Read tables are written again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::LimitedLuaState lua;
    const std::vector<uint8_t> bytes =
        data[0] & 1 ? encrypted(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);
    try {
        lua::LuaTable table(&lua.state());
        gamelua::readSaveTable(lua.state(), bytes, fuzzKey(), table, "fuzz");
        gamelua::saveTableText(table);
    } catch (const lang::Exception&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    addLuaWords(seeds);
    seeds.add("table", "\x01score = 1234567\nstep = 0.1\nlevel = {\n    3,1,2,\n    best = 7,\n}\n");
    seeds.add("strings", "\x01name = \"a\\\"b\\0c\\255\"\nflags = {[1.5] = true, [\"x y\"] = false,}\n");
    seeds.add("broken", "\x01"
                        "a = 1\nerror('x')\n");
    seeds.add("loop", "\x01while true do end");
    seeds.add("raw", std::string("\x00", 1) + std::string(32, 'k'));
}
