#pragma once

#include "lua/LuaObject.h"
#include "lua/LuaTable.h"
#include "util/JSON.h"

#include <string>

namespace gamelua {

class GameLua;

// A script table as a JSON value: string keys make members, other keys sequence entries whose keys
// are dropped (negative numbers make members named by their decimal text); "_G" and values that are
// no string, number, boolean or table are left out. Throws lang::Exception for a table that mixes
// members and entries, holds itself or nests too deeply.
util::JSON tableToJSON(const lua::LuaTable& table);
// Compact text, members in byte order of their keys, numbers as the shortest text that reads back as
// the same double.
std::string jsonText(const util::JSON& value);
// Stores the value into the table: an object's members by key, an array's elements from 1 (null leaves
// a hole), scalars change nothing; the table's other fields stay.
void importJSON(const util::JSON& value, const lua::LuaTable& table);
// Every occurrence, left to right, continuing after each replacement; an empty pattern replaces nothing.
void replaceAll(std::string& text, const std::string& pattern, const std::string& replacement);

// Lua tables to and from JSON.
class TablesJson {
public:
    explicit TablesJson(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // The JSON text of the table; "" with the error logged when it has no JSON form.
    std::string exportLuaTableAsJSON(const lua::LuaTable& table);
    // False with the error logged when the text does not parse; the table is then untouched.
    bool importJSONToLuaTable(const std::string& text, const lua::LuaTable& table);

    // Script forms: the plain text has its double quotes as apostrophes, the encrypted one is Base64 of
    // the text encrypted under the data key.
    std::string scriptExportLuaTableAsJSON(lua::LuaTable table, bool encrypted);
    bool scriptImportJSONToLuaTable(std::string text, lua::LuaTable table, bool encrypted);
    // Imports a game data file into the table gamelua[tableName].
    void readJSONToLuaTable(std::string fileName, std::string tableName);

private:
    GameLua& game;
};

} // namespace gamelua
