/*
 * Lets scripts save Lua tables to application data and run stored Lua files into tables. Saving
 * serialises a table to text, encrypts it on request and writes it out; loading decrypts the bytes
 * and runs them as a Lua chunk that fills a table. Data files go through readDataFile, while
 * archives in application data are decrypted and unzipped before they run. The ScriptFiles object
 * holds the script state, the global table, the save key and the table of lost saves. It must
 * outlive the scripts, which call its methods through the table given to publish.
 */
#include "gamelua/ScriptFiles.h"

#include "data/DataFiles.h"
#include "gamelua/Binding.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "io/ByteArrayInputStream.h"
#include "io/ByteArrayOutputStream.h"
#include "io/PathName.h"
#include "io/Roots.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "lua/ChunkBudget.h"
#include "lua/LuaException.h"
#include "lua/StackGuard.h"
#include "util/AesCipher.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace gamelua {

namespace {

// Held inside the function so that the vector exists on first use, whatever order static objects
// are built in. It stays empty until setSaveDataKey is called.
std::vector<uint8_t>& keySetting() {
    static std::vector<uint8_t> key;
    return key;
}

std::filesystem::path appDataPath(const std::string& name) {
    return std::filesystem::path(io::getAppDataRoot()) / name;
}

// Far more than a stored Lua archive of the game; a bigger file is not read.
const uint64_t MAX_APP_DATA_LUA_FILE_SIZE = 16 << 20;

std::string baseNameOf(const std::string& name) {
    return PathName(name).basename();
}

} // namespace

// Accepts a bare name such as "settings.lua" and throws on an empty name, on any "/" and on ".."
// anywhere, so "a..b" is refused as well. The "data/" folder of plain saves is added afterwards by
// saveLuaTable and is never part of the name passed here.
void checkFileName(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        throw lua::LuaException(lang::Format("Refused file name \"{0}\"", name));
}

// Replaces the shared setting only: a ScriptFiles object works with the key handed to its
// constructor, so the key has to be set before that object is built.
void setSaveDataKey(const std::vector<uint8_t>& key) {
    keySetting() = key;
}

const std::vector<uint8_t>& saveDataKey() {
    return keySetting();
}

// Tells apart bytes that do not decrypt (UNDECRYPTABLE) and text that decrypts but does not run as
// Lua (BROKEN). The chunk runs directly on the given table, so after BROKEN that table may already
// hold what was set before the error. Exceptions other than LuaException pass to the caller.
SaveTableRead readSaveTable(lua::LuaState& state, const std::vector<uint8_t>& cipherText,
                            const std::vector<uint8_t>& key, const lua::LuaTable& into,
                            const std::string& chunkName, std::string* error) {
    std::vector<uint8_t> plain;
    util::AesCipher cipher(key, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    // Padding gives every encrypted save at least one block, so an empty file cannot be a save and
    // is turned down before the cipher sees it.
    if (cipherText.empty() || !cipher.decrypt(cipherText, plain)) {
        if (error) *error = "Failed to decrypt save table";
        return SaveTableRead::UNDECRYPTABLE;
    }
    try {
        // Data, not code: a table that loops or grows for ever is as unreadable as a broken one.
        lua::ChunkBudget budget(state);
        state.doBuffer(reinterpret_cast<const char*>(plain.data()), plain.size(), chunkName, &into);
    } catch (const lua::LuaException& e) {
        // The error text is optional; callers that need just the result may pass null.
        if (error) *error = e.what();
        return SaveTableRead::BROKEN;
    }
    return SaveTableRead::OK;
}

// Builds the whole text in memory, so a table that cannot be serialised throws before saveLuaTable
// opens its output file.
std::string saveTableText(const lua::LuaTable& table) {
    io::ByteArrayOutputStream out;
    table.serialize(out, 0, false, lua::LuaTable::NumberForm::EXACT);
    return std::string(out.buffer().begin(), out.buffer().end());
}

// Names are relative to the application data root and may be files or folders, since
// resetGameSettings removes either kind with its contents.
const std::vector<std::string>& ScriptFiles::resetNames() {
    static const std::vector<std::string> names = {"playerDataCache", "settings.lua", "highscores.lua",
                                                   "kestra.registry", "cloud_fs",     "assets_service",
                                                   "DiskCache",       "Kestra-Cache"};
    return names;
}

ScriptFiles::ScriptFiles(lua::LuaState* state, const lua::LuaTable& gamelua, std::vector<uint8_t> saveKey)
    : m_state(state), m_gamelua(gamelua), m_nuked(state), m_saveKey(std::move(saveKey)) {
    // Scripts see the same table that loadSaveTable marks, so a flag set later shows up under
    // "nuked" without publishing it again.
    m_gamelua.set("nuked", m_nuked);
}

// Methods bound with setMethod get their arguments converted for them. The two raw ones read the
// Lua stack themselves, which lets loadLuaFileToObject tell a missing argument from a false one.
void ScriptFiles::publish(lua::LuaObject& table) {
    setMethod(table, "saveLuaFile", this, &ScriptFiles::saveLuaFile);
    setMethod(table, "resetGameSettings", this, &ScriptFiles::resetGameSettings);
    setMethod(table, "loadLuaFile", this, &ScriptFiles::loadLuaFile);
    setRawMethod(table, "loadLuaFileToObject", this, &ScriptFiles::scriptLoadLuaFileToObject);
    setRawMethod(table, "loadAppDataLuaFileToObject", this, &ScriptFiles::scriptLoadAppDataLuaFileToObject);
    setMethod(table, "doesFileExist", this, &ScriptFiles::doesFileExist);
    setMethod(table, "createDirectory", this, &ScriptFiles::createDirectory);
    setMethod(table, "checkDirectory", this, &ScriptFiles::checkDirectory);
    setMethod(table, "getDirectoryFileList", this, &ScriptFiles::getDirectoryFileList);
    setMethod(table, "removeParticleFile", this, &ScriptFiles::removeParticleFile);
}

// Gives back a table in each of its handled cases. A missing file or one that cannot be opened
// yields an empty table and leaves the disk alone; a file that is read but does not decrypt or run
// is moved aside and flagged in the nuked table.
lua::LuaTable ScriptFiles::loadSaveTable(const std::string& fileName) {
    lua::LuaTable table(m_state);
    std::error_code failed;
    const std::filesystem::path path = appDataPath(fileName);
    // No file is a first start.
    if (!std::filesystem::is_regular_file(path, failed)) return table;
    std::vector<uint8_t> bytes;
    try {
        io::AppDataInputStream in(fileName);
        bytes = io::InputStream::readAll(in);
    } catch (const lang::Exception& e) {
        KESTRA_LOG("", lang::log::WARNING, "Unable to read save table %s: %s", fileName.c_str(), e.what());
        return table;
    }
    std::string error;
    if (readSaveTable(*m_state, bytes, m_saveKey, table, fileName, &error) == SaveTableRead::OK) return table;
    // Kept aside rather than overwritten by the next save, so the player's data can still be recovered.
    std::filesystem::path aside = path;
    // Appends to the file name itself, where "/=" would add a path component: "settings.lua"
    // becomes "settings.lua.corrupt" in the same folder.
    aside += ".corrupt";
    // With an error_code a failed rename does not throw, so loading goes on to set the flag and
    // return the table.
    std::filesystem::rename(path, aside, failed);
    KESTRA_LOG("", lang::log::ERROR, "Save table %s could not be read (%s); kept as %s", fileName.c_str(),
               error.c_str(), aside.filename().c_str());
    m_nuked.set(fileName.c_str(), true);
    return table;
}

// The two forms live in different places: "highscores.lua" goes to the application data root when
// encrypted and to "data/highscores.lua" when plain. In both, the content is ready before the
// stream is opened.
void ScriptFiles::saveLuaTable(const std::string& fileName, const lua::LuaTable& table, bool encrypted) {
    const std::string text = saveTableText(table);
    if (!encrypted) {
        // An existing folder is no error here; a folder that cannot be made throws, which
        // saveLuaFile catches and logs.
        std::filesystem::create_directories(appDataPath("data"));
        io::AppDataOutputStream out("data/" + fileName);
        out.write(text.data(), text.size());
        return;
    }
    std::vector<uint8_t> cipherText;
    util::AesCipher cipher(m_saveKey, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    // PKCS7 adds 1 to 16 bytes, so 20 bytes of text fill two blocks of 16. Reading must use the
    // same key and padding mode, as readSaveTable does.
    cipher.encrypt(std::vector<uint8_t>(text.begin(), text.end()), cipherText);
    io::AppDataOutputStream out(fileName);
    out.write(cipherText.data(), cipherText.size());
}

// A refused file name throws to the script, because the check stands outside the try block. A name
// that holds no table in the global table is ignored without a message. The guard restores the Lua
// stack on every way out.
void ScriptFiles::saveLuaFile(std::string fileName, std::string tableName, bool encrypted) {
    checkFileName(fileName);
    lua_State* L = m_state->getState();
    lua::StackGuard guard(L);
    m_gamelua.push();
    lua_pushlstring(L, tableName.data(), tableName.size());
    // The raw lookup replaces the key on top of the stack with its value and runs no metamethods;
    // the global table sits just below, at -2.
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) return;
    // A save that fails (a full disk, a folder turned read-only) costs that save, not the game.
    try {
        saveLuaTable(fileName, lua::LuaTable(m_state, -1), encrypted);
    } catch (const std::exception& e) {
        KESTRA_LOG("", lang::log::ERROR, "Could not save %s: %s", fileName.c_str(), e.what());
    }
}

// Each name has its own error code, so one entry that cannot be deleted is logged and the rest are
// still removed. A name that does not exist counts as removed.
void ScriptFiles::resetGameSettings() {
    for (const std::string& name : resetNames()) {
        std::error_code failed;
        std::filesystem::remove_all(appDataPath(name), failed);
        if (failed)
            KESTRA_LOG("", lang::log::WARNING, "Unable to delete %s: %s", name.c_str(),
                       failed.message().c_str());
    }
}

// With an empty name the chunk works straight on the target. Otherwise it gets a new object, which
// can reach the globals through its "gamelua" field and is stored in the target under the name.
void ScriptFiles::runInto(const std::vector<uint8_t>& bytes, const std::string& fileName,
                          const lua::LuaTable& target, const std::string& name) {
    const char* text = reinterpret_cast<const char*>(bytes.data());
    if (name.empty()) {
        m_state->doBuffer(text, bytes.size(), fileName, &target);
        return;
    }
    lua::LuaObject object(m_state);
    object.set("gamelua", m_gamelua);
    m_state->doBuffer(text, bytes.size(), fileName, &object);
    // Stored only after the chunk has finished, so a chunk that throws leaves the target's earlier
    // entry in place.
    target.set(name.c_str(), static_cast<const lua::LuaTable&>(object));
}

// Works like runInto with the global table as target, except that a named table gets no "gamelua"
// field. Failures are logged and not passed on to the script.
void ScriptFiles::loadLuaFile(std::string fileName, std::string tableName) {
    try {
        const std::vector<uint8_t> bytes = readDataFile(fileName);
        const char* text = reinterpret_cast<const char*>(bytes.data());
        if (tableName.empty()) {
            m_state->doBuffer(text, bytes.size(), fileName, &m_gamelua);
            return;
        }
        lua::LuaTable table(m_state);
        m_state->doBuffer(text, bytes.size(), fileName, &table);
        m_gamelua.set(tableName.c_str(), table);
    } catch (const lang::Exception&) {
        KESTRA_LOG("", lang::log::ERROR, "Unable to load lua file %s", fileName.c_str());
    }
}

// Returns the base name of the object on success. A failure gives an empty string when logged;
// with logErrors off it gives the base name too, so the result then does not show whether the load
// worked.
std::string ScriptFiles::loadLuaFileToObject(const std::string& fileName, const lua::LuaTable& target,
                                             const std::string& name, bool logErrors) {
    try {
        runInto(readDataFile(fileName), fileName, target, name);
    } catch (const lang::Exception&) {
        if (!logErrors) return baseNameOf(name);
        KESTRA_LOG("", lang::log::ERROR, "Unable to load lua file %s", fileName.c_str());
        return std::string();
    }
    return baseNameOf(name);
}

// The steps undo the storage format from the outside in: decrypt, unzip, then run. A failure in
// any of them is logged and gives an empty string.
std::string ScriptFiles::loadAppDataLuaFileToObject(const std::string& fileName, const lua::LuaTable& target,
                                                    const std::string& name) {
    try {
        io::AppDataInputStream in(fileName);
        std::vector<uint8_t> plain;
        // The limit of 16 << 20, or 16777216 bytes, applies to the stored file, before it is
        // decrypted and unpacked.
        decryptData(io::InputStream::readAll(in, MAX_APP_DATA_LUA_FILE_SIZE), plain);
        io::ByteArrayInputStream archive(plain.data(), plain.size());
        std::vector<uint8_t> bytes;
        unzipData(&archive, bytes);
        // What lies in application data may have been downloaded: it runs on the data budget.
        lua::ChunkBudget budget(*m_state);
        runInto(bytes, fileName, target, name);
    } catch (const lang::Exception&) {
        KESTRA_LOG("", lang::log::ERROR, "Unable to load lua file %s", fileName.c_str());
        return std::string();
    }
    return baseNameOf(name);
}

int ScriptFiles::scriptLoadLuaFileToObject(lua::LuaState* state) {
    std::string fileName = detail::Reader<std::string>::read(*state, 1);
    lua::LuaTable target = state->toTable(2);
    std::string name = detail::Reader<std::string>::read(*state, 3);
    // Errors are logged unless the script passes a fourth argument that is neither nil nor true.
    // The stack height is tested first, so index 4 is read only when it is there.
    const bool logErrors = state->getTop() < 4 || state->isNil(4) || state->toBoolean(4);
    // Two further optional flags are accepted and have no effect.
    for (int i = 5; i <= 6 && i <= state->getTop(); ++i)
        if (!state->isNil(i)) state->toBoolean(i);
    const std::string result = loadLuaFileToObject(fileName, target, name, logErrors);
    state->pushString(result.data(), result.data() + result.size());
    // The number of values left on the stack for the script, here the result string.
    return 1;
}

int ScriptFiles::scriptLoadAppDataLuaFileToObject(lua::LuaState* state) {
    std::string fileName = detail::Reader<std::string>::read(*state, 1);
    lua::LuaTable target = state->toTable(2);
    std::string name = detail::Reader<std::string>::read(*state, 3);
    const std::string result = loadAppDataLuaFileToObject(fileName, target, name);
    state->pushString(result.data(), result.data() + result.size());
    return 1;
}

bool ScriptFiles::doesFileExist(std::string name) {
    return fileExists(getResourcePath(name));
}

void ScriptFiles::createDirectory(std::string) {}

bool ScriptFiles::checkDirectory(std::string) {
    return false;
}

// Each call makes a new table, so a script can loop over the result or change it without affecting
// another caller.
lua::LuaTable ScriptFiles::getDirectoryFileList(std::string) {
    return lua::LuaTable(m_state);
}

void ScriptFiles::removeParticleFile(std::string) {}

} // namespace gamelua
