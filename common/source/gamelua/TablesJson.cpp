#include "gamelua/TablesJson.h"

#include "data/DataFiles.h"
#include "gamelua/Binding.h"
#include "gamelua/GameLua.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lua/JSONImporter.h"
#include "lua/LuaState.h"
#include "lua/StackGuard.h"
#include "native/JSONWriterOverload.h"
#include "util/AesCipher.h"
#include "util/BaseN.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace gamelua {

namespace {

// The walk of one table tree into a JSON value.
class TableWalk {
public:
    explicit TableWalk(lua_State* L) : L(L) {}

    util::JSON walk(int table) {
        // The walk recurses once per level.
        if (path.size() >= MAX_DEPTH || !lua_checkstack(L, 4))
            throw lang::Exception(lang::Format("Lua table nested too deeply for JSON"));
        const void* self = lua_topointer(L, table);
        if (std::find(path.begin(), path.end(), self) != path.end())
            throw lang::Exception(lang::Format("Lua table contains itself"));
        path.push_back(self);
        enum { UNDECIDED, ARRAY, OBJECT } kind = UNDECIDED;
        util::JSON::ArrayType elements;
        util::JSON::ObjectType members;
        lua_pushnil(L);
        while (lua_next(L, table)) {
            std::string name;
            const bool member = memberName(name);
            if (member && name == "_G") {
                lua_pop(L, 1);
                continue;
            }
            util::JSON value;
            if (!readValue(value)) {
                lua_pop(L, 1);
                continue;
            }
            // The first entry written decides what the table is; the other kind cannot join it.
            if (kind == UNDECIDED) kind = member ? OBJECT : ARRAY;
            if ((kind == OBJECT) != member)
                throw lang::Exception(lang::Format("Lua table mixes keyed members and sequence entries"));
            if (member)
                members.push_back({std::move(name), std::move(value)});
            else
                elements.push_back(std::move(value));
            lua_pop(L, 1);
        }
        path.pop_back();
        if (kind == ARRAY) return util::JSON(std::move(elements));
        std::sort(members.begin(), members.end(),
                  [](const util::JSON::Member& a, const util::JSON::Member& b) { return a.key < b.key; });
        for (size_t i = 1; i < members.size(); ++i)
            if (members[i].key == members[i - 1].key)
                throw lang::Exception(lang::Format("Lua table has two members named {0}", members[i].key));
        return util::JSON(std::move(members));
    }

private:
    // The key at -2: a string, or a negative number by its decimal text, names a member.
    bool memberName(std::string& name) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            size_t length = 0;
            const char* key = lua_tolstring(L, -2, &length);
            name.assign(key, length);
            return true;
        }
        if (lua_type(L, -2) == LUA_TNUMBER && lua_tonumber(L, -2) < 0) {
            char text[32];
            const auto written = std::to_chars(text, text + sizeof text, double(lua_tonumber(L, -2)));
            name.assign(text, written.ptr);
            return true;
        }
        return false;
    }

    // The value at -1; false for the kinds that are left out.
    bool readValue(util::JSON& value) {
        switch (lua_type(L, -1)) {
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            value = util::JSON(std::string(text, length));
            return true;
        }
        case LUA_TNUMBER:
            value = util::JSON(double(lua_tonumber(L, -1)));
            return true;
        case LUA_TBOOLEAN:
            value = util::JSON(lua_toboolean(L, -1) != 0);
            return true;
        case LUA_TTABLE:
            value = walk(lua_gettop(L));
            return true;
        default:
            return false;
        }
    }

    static constexpr size_t MAX_DEPTH = 1000;

    lua_State* L;
    std::vector<const void*> path;
};

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

util::AesCipher dataCipher() {
    return util::AesCipher(dataDecryptionKey(), util::AesCipher::KEY_LENGTH_FROM_KEY,
                           util::AesCipher::PAD_MODE_PKCS7);
}

} // namespace

util::JSON tableToJSON(const lua::LuaTable& table) {
    lua_State* L = table.getState()->getState();
    lua::StackGuard guard(L);
    if (!lua_checkstack(L, 4)) throw lang::Exception(lang::Format("Lua table nested too deeply for JSON"));
    table.push();
    return TableWalk(L).walk(lua_gettop(L));
}

std::string jsonText(const util::JSON& value) {
    game::JSONWriterOverload writer(false);
    writer.setPrecision(util::JSONWriter::SHORTEST);
    value.accept(writer);
    return writer.getString();
}

void importJSON(const util::JSON& value, const lua::LuaTable& table) {
    lua::JSONImporter importer(table);
    value.accept(importer);
}

void replaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return;
    for (size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + replacement.size()))
        text.replace(at, pattern.size(), replacement);
}

TablesJson::TablesJson(GameLua& game) : game(game) {}

void TablesJson::publish(lua::LuaObject& table) {
    setMethod(table, "exportLuaTableAsJSON", this, &TablesJson::scriptExportLuaTableAsJSON);
    setMethod(table, "importJSONToLuaTable", this, &TablesJson::scriptImportJSONToLuaTable);
    setMethod(table, "readJSONToLuaTable", this, &TablesJson::readJSONToLuaTable);
}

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
    return util::Base64Standard::encode(std::string(cipherText.begin(), cipherText.end()));
}

bool TablesJson::scriptImportJSONToLuaTable(std::string text, lua::LuaTable table, bool encrypted) {
    if (!encrypted) {
        replaceAll(text, "'", "\"");
        return importJSONToLuaTable(text, table);
    }
    try {
        text = util::Base64Standard::decode(text);
    } catch (const lang::Exception&) {
        KESTRA_LOG("", lang::log::WARNING, "FAILED to decode json to lua table: Bad Character input!");
    }
    // What the cipher gives replaces the text even when it fails, and the import then fails.
    std::vector<uint8_t> plain;
    dataCipher().decrypt(bytesOf(text), plain);
    return importJSONToLuaTable(std::string(plain.begin(), plain.end()), table);
}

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
