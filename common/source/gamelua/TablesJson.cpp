/*
 * Converts between Lua tables and JSON text for scripts and for other C++ code. The two general
 * methods do the conversion and turn exceptions into an empty string or false; the script versions
 * wrap them with the text form scripts use, either JSON with its quotes swapped or AES-encrypted
 * JSON in Base64. Imports write into a table that already exists.
 */
#include "gamelua/TablesJson.h"

#include "data/DataFiles.h"
#include "gamelua/Binding.h"
#include "gamelua/GameLua.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lua/StackGuard.h"
#include "util/AesCipher.h"
#include "util/BaseN.h"

#include <vector>

namespace gamelua {

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

util::AesCipher dataCipher() {
    return util::AesCipher(dataDecryptionKey(), util::AesCipher::KEY_LENGTH_FROM_KEY,
                           util::AesCipher::PAD_MODE_PKCS7);
}

} // namespace

TablesJson::TablesJson(GameLua& game) : game(game) {}

void TablesJson::publish(lua::LuaObject& table) {
    setMethod(table, "exportLuaTableAsJSON", this, &TablesJson::scriptExportLuaTableAsJSON);
    setMethod(table, "importJSONToLuaTable", this, &TablesJson::scriptImportJSONToLuaTable);
    setMethod(table, "readJSONToLuaTable", this, &TablesJson::readJSONToLuaTable);
}

// The exception text goes to the debug log only; the caller sees an empty string.
std::string TablesJson::exportLuaTableAsJSON(const lua::LuaTable& table) {
    try {
        return jsonText(tableToJSON(table));
    } catch (const lang::Exception& e) {
        KESTRA_LOG("", lang::log::ERROR, "AN EXCEPTION WAS THROWN");
        KESTRA_LOG("", lang::log::DEBUG, "%s", e.what());
        return std::string();
    }
}

bool TablesJson::importJSONToLuaTable(const std::string& text, const lua::LuaTable& table) {
    try {
        importJSON(util::JSON::parse(text), table);
        return true;
    } catch (const lang::Exception& e) {
        KESTRA_LOG("", lang::log::ERROR, "JSON import to lua table failed!");
        KESTRA_LOG("", lang::log::DEBUG, "%s", e.what());
        return false;
    }
}

std::string TablesJson::scriptExportLuaTableAsJSON(lua::LuaTable table, bool encrypted) {
    std::string text = exportLuaTableAsJSON(table);
    if (!encrypted) {
        // Apostrophes only occur inside strings; escaped, they survive the swap back on import.
        replaceAll(text, "'", "\\u0027");
        replaceAll(text, "\"", "'");
        return text;
    }
    std::vector<uint8_t> cipherText;
    dataCipher().encrypt(bytesOf(text), cipherText);
    // Cipher bytes can have any value, so they are encoded to travel as a plain Lua string.
    return util::Base64Standard::encode(std::string(cipherText.begin(), cipherText.end()));
}

bool TablesJson::scriptImportJSONToLuaTable(std::string text, lua::LuaTable table, bool encrypted) {
    if (!encrypted) {
        replaceAll(text, "'", "\"");
        return importJSONToLuaTable(text, table);
    }
    try {
        // If decoding throws, the assignment does not happen and the original text goes on to the
        // cipher.
        text = util::Base64Standard::decode(text);
    } catch (const lang::Exception&) {
        KESTRA_LOG("", lang::log::WARNING, "FAILED to decode json to lua table: Bad Character input!");
    }
    // What the cipher gives replaces the text even when it fails, and the import then fails.
    std::vector<uint8_t> plain;
    dataCipher().decrypt(bytesOf(text), plain);
    return importJSONToLuaTable(std::string(plain.begin(), plain.end()), table);
}

// The target must already be a table in the game's global table; otherwise an error is logged and
// nothing is imported. A failure to read the file passes to the caller.
void TablesJson::readJSONToLuaTable(std::string fileName, std::string tableName) {
    const std::vector<uint8_t> content = readDataFile(fileName);
    lua_State* L = game.state->getState();
    lua::StackGuard guard(L);
    game.push();
    lua_pushlstring(L, tableName.data(), tableName.size());
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        KESTRA_LOG("", lang::log::ERROR, "JSON import to lua table failed!");
        return;
    }
    importJSONToLuaTable(std::string(content.begin(), content.end()), lua::LuaTable(game.state, -1));
}

} // namespace gamelua
