/*
 * Takes script JSON through the Lua table import and export and demands that one round trip
 * settles the text. The first byte chooses how decoded unpacks the rest; reimported then parses
 * it, fills a table and prints that table, twice over in one Lua state. An engine exception is
 * accepted on the first pass, where the text is arbitrary, but not on the second, where the
 * importer reads what the exporter wrote.
 */
#include "FuzzSupport.h"
#include "LimitedLuaState.h"
#include "gamelua/LevelFormat.h"
#include "lang/Exception.h"
#include "util/AesCipher.h"
#include "util/BaseN.h"
#include "util/JSON.h"

#include <string>
#include <vector>

// The scripts' JSON texts: the first byte picks the plain form (apostrophes for double quotes) or the
// encrypted one (Base64 of the cipher text). A text that imports exports again, and that export imports
// and exports to the same text.
namespace {

const std::vector<uint8_t> KEY(32, 0x61);

std::string decoded(std::string text, bool encrypted) {
    if (!encrypted) {
        gamelua::replaceAll(text, "'", "\"");
        return text;
    }
    // Text that fails to decode stays as it is and goes to the cipher directly, so a mutated input
    // need not be Base64 to reach decryption.
    try {
        text = util::Base64Standard::decode(text);
    } catch (const lang::Exception&) {
    }
    util::AesCipher cipher(KEY, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    std::vector<uint8_t> plain;
    cipher.decrypt(std::vector<uint8_t>(text.begin(), text.end()), plain);
    return std::string(plain.begin(), plain.end());
}

std::string reimported(fuzz::LimitedLuaState& lua, const std::string& text) {
    lua::LuaTable table(&lua.state());
    gamelua::importJSON(util::JSON::parse(text), table);
    return gamelua::jsonText(gamelua::tableToJSON(table));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::LimitedLuaState lua;
    const std::string text =
        decoded(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), data[0] & 1);
    std::string first;
    try {
        first = reimported(lua, text);
    } catch (const lang::Exception&) {
        return 0;
    }
    std::string second;
    try {
        second = reimported(lua, first);
    } catch (const lang::Exception& e) {
        fuzz::check(false, "an exported table imports again", first, e.what());
    }
    fuzz::check(first == second, "an exported table exports the same after importing it", first, second);
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    for (const char* word : {"\\u0027", "\\u", "null", "true", "false", "1e", "-0.", "[[", "]]"})
        seeds.word(word);
    // Built from a count and a character because the literal "\0" would convert to an empty string
    // and lose the selector byte.
    const std::string plainForm(1, '\0');
    seeds.add("object", plainForm + "{'a':[1,null,{'b':'c\\u0027d'}],'n':0.30000000000000004,'e':{},'f':[]}");
    seeds.add("array", plainForm + "[0.5,-1e300,true,'\\ud83d\\ude00',[[[1]]]]");
    seeds.add("deep", plainForm + std::string(30000, '[') + std::string(30000, ']'));
    std::vector<uint8_t> cipherText;
    const std::string plain = R"({"list":[1,2],"name":"x"})";
    util::AesCipher cipher(KEY, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    cipher.encrypt(std::vector<uint8_t>(plain.begin(), plain.end()), cipherText);
    seeds.add("encrypted",
              "\x01" + util::Base64Standard::encode(std::string(cipherText.begin(), cipherText.end())));
}
