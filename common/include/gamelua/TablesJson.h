#pragma once

#include "gamelua/LevelFormat.h"
#include "lua/LuaObject.h"
#include "lua/LuaTable.h"

#include <string>

namespace gamelua {

class GameLua;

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
