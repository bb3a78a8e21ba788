#pragma once

#include "lua/LuaObject.h"
#include "lua/LuaState.h"
#include "lua/LuaTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gamelua {

// The 32-byte key of the save tables; a setting the application installs at start-up.
void setSaveDataKey(const std::vector<uint8_t>& key);
const std::vector<uint8_t>& saveDataKey();

enum class SaveTableRead { OK, UNDECRYPTABLE, BROKEN };

// Decrypts a save table's bytes and runs them into `into`, a table that serves as the chunk's only
// environment (save tables are data: no globals, no functions, source text only), on the data budget
// of lua::ChunkBudget. A chunk that fails part-way leaves what it assigned before the error.
SaveTableRead readSaveTable(lua::LuaState& state, const std::vector<uint8_t>& cipherText,
                            const std::vector<uint8_t>& key, const lua::LuaTable& into,
                            const std::string& chunkName, std::string* error = nullptr);
// Script-given file names stay inside the application-data folder: empty names and names with "/" or
// ".." raise lua::LuaException "Refused file name ...".
void checkFileName(const std::string& name);
// The Lua text of a save table: top-level identifier keys only, numbers that read back exactly.
std::string saveTableText(const lua::LuaTable& table);

// The scripts' persistent tables and the functions that load Lua files into tables.
class ScriptFiles {
public:
    // Names of application data that resetGameSettings removes, in order.
    static const std::vector<std::string>& resetNames();

    // gamelua is the scripts' API table; nuked is created empty here, as its field "nuked".
    ScriptFiles(lua::LuaState* state, const lua::LuaTable& gamelua, std::vector<uint8_t> saveKey);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    const lua::LuaTable& nuked() const { return m_nuked; }

    // Always a table: empty for a first start or an undecryptable file; a file that cannot be read
    // back is kept aside as "<name>.corrupt" and marked in nuked.
    lua::LuaTable loadSaveTable(const std::string& fileName);
    // Stream errors are raised; an interrupted write leaves the previous file in place.
    void saveLuaTable(const std::string& fileName, const lua::LuaTable& table, bool encrypted);

    void saveLuaFile(std::string fileName, std::string tableName, bool encrypted);
    void resetGameSettings();
    void loadLuaFile(std::string fileName, std::string tableName);
    std::string loadLuaFileToObject(const std::string& fileName, const lua::LuaTable& target,
                                    const std::string& name, bool logErrors);
    std::string loadAppDataLuaFileToObject(const std::string& fileName, const lua::LuaTable& target,
                                           const std::string& name);
    bool doesFileExist(std::string name);
    void createDirectory(std::string name);
    bool checkDirectory(std::string name);
    lua::LuaTable getDirectoryFileList(std::string name);
    void removeParticleFile(std::string name);

    // Raw forms for scripts: optional arguments.
    int scriptLoadLuaFileToObject(lua::LuaState* state);
    int scriptLoadAppDataLuaFileToObject(lua::LuaState* state);

private:
    void runInto(const std::vector<uint8_t>& bytes, const std::string& fileName, const lua::LuaTable& target,
                 const std::string& name);

    lua::LuaState* m_state;
    lua::LuaTable m_gamelua;
    lua::LuaTable m_nuked;
    std::vector<uint8_t> m_saveKey;
};

} // namespace gamelua
