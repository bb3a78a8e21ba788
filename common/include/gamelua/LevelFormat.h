#pragma once

#include "lua/LuaTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gamelua {

// How the text of a game level is read into the level table.
enum class LevelText { JSON, LUA };

// Fills level from a game level file: AES-CBC under the key (16, 24 or 32 bytes; PKCS#7), an archive
// whose entry 0 is JSON with an object on top, or a Lua chunk run with level as its environment.
// Throws lang::Exception (script errors as lua::LuaException) for a bad key, bytes that do not
// decrypt, an unknown or empty archive, malformed JSON or a failing chunk; level may then hold part
// of the file.
void readLevelFile(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& key, LevelText kind,
                   const lua::LuaTable& level);

// The saved-level table of the scripts' objects table: the level fields and, of each object and
// joint, only the fields a saved level keeps. Tables copied whole are the scripts' own.
lua::LuaTable savedLevelTable(const lua::LuaTable& objects);

// Refuses (lua::LuaException) a level name that is empty, absolute or has a ".." part.
void checkLevelName(const std::string& name);
// Where a level saved under the name lives in application data.
std::string savedLevelPath(const std::string& name, const char* extension);

} // namespace gamelua
