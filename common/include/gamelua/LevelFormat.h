#pragma once

#include "lua/LuaTable.h"
#include "util/JSON.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gamelua {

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

// How the text of a game level is read into the level table.
enum class LevelText { JSON, LUA };

// Fills level from a game level file: AES-CBC under the key (16, 24 or 32 bytes; PKCS#7), an archive
// whose entry 0 is JSON with an object on top, or a Lua chunk run with level as its environment on the
// data budget of lua::ChunkBudget.
// Throws lang::Exception (script errors as lua::LuaException) for a bad key, bytes that do not
// decrypt, an unknown or empty archive, malformed JSON, a failing chunk or values that
// checkLevelValues refuses; level may then hold part of the file.
void readLevelFile(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& key, LevelText kind,
                   const lua::LuaTable& level);

// Refuses (lang::Exception naming the value) a level table whose values the game cannot use: a number
// that is not finite or does not fit single precision, anywhere in the table; a field of the level
// format, of the level or of an object of `world`, of another type than the format's; an entry of
// `world` or `joints` that is not a table; an object or joint anchor outside the world; a water level
// that, times physicsToWorld, does not fit single precision.
void checkLevelValues(const lua::LuaTable& level);

// The saved-level table of the scripts' objects table: the level fields and, of each object and
// joint, only the fields a saved level keeps. Tables copied whole are the scripts' own.
lua::LuaTable savedLevelTable(const lua::LuaTable& objects);

// Refuses (lua::LuaException) a level name that is empty, absolute or has a ".." part.
void checkLevelName(const std::string& name);
// Where a level saved under the name lives in application data.
std::string savedLevelPath(const std::string& name, const char* extension);

} // namespace gamelua
