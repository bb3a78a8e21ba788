/*
 * Tests how script tables travel to and from disk: encrypted saves in application data, Lua files
 * from the game's data, and a few small file functions. Tests write files or let a script save
 * them, load them through ScriptFiles or the `gamelua` functions it publishes, and check Lua
 * globals, the disk and the log. A save that cannot be read or run to its end still yields a
 * table, holding whatever was assigned before the failure. Its name is then marked in the `nuked`
 * table and the file is moved to a ".corrupt" copy.
 */
#include "gamelua/ScriptFiles.h"

#include "GameLuaFixture.h"
#include "data/DataFixture.h"
#include "lua/LuaException.h"
#include "lua/LuaObject.h"
#include "lua/LuaState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using common_test::Bytes;
using common_test::bytesOf;
using common_test::encrypt;
using common_test::LogRecorder;

// Lines of this area (empty tag); the script state logs its own errors under "Lua".
int ownLines(const LogRecorder& log, int level) {
    int n = 0;
    // Adds 1 for a line with an empty tag at exactly this level; higher levels are not included.
    for (const auto& line : log.lines)
        n += line.tag.empty() && line.level == level;
    return n;
}

using gamelua_test::testSaveKey;

// Works without a whole game: a Lua state of its own and the `api` object, which scripts see as
// `gamelua`.
class ScriptFilesTest : public TempRoots {
protected:
    // The order matters. TempRoots provides the directories that DataRoots uses, and the save key
    // must be set before ScriptFiles is constructed with it.
    void SetUp() override {
        TempRoots::SetUp();
        data = std::make_unique<common_test::DataRoots>(bundle);
        gamelua::setSaveDataKey(testSaveKey());
        files = std::make_unique<gamelua::ScriptFiles>(&state, api, gamelua::saveDataKey());
        files->publish(api);
        // Scripts and `api` now share one Lua table, so what a script assigns to `gamelua.x` is
        // found through `api`, and the other way round.
        state.getGlobals()->set("gamelua", static_cast<const lua::LuaTable&>(api));
    }
    // ScriptFiles works on the Lua state and the data roots, so it goes first. The save key is
    // kept outside the fixture and has to be cleared by hand.
    void TearDown() override {
        files.reset();
        data.reset();
        gamelua::setSaveDataKey({});
        TempRoots::TearDown();
    }

    void run(const std::string& script) { state.doBuffer(script.data(), script.size(), "test", nullptr); }
    lua::LuaTable global(const char* name) { return state.getGlobals()->getTable(name); }
    void writeAppData(const std::string& name, const Bytes& bytes) {
        writeFile(appData + name, std::string(bytes.begin(), bytes.end()));
    }
    // Decrypts with a cipher of its own instead of going through ScriptFiles, so a change of the
    // file format shows even if saving and loading still agree. The check is an EXPECT because a
    // fatal assertion cannot be used in a function that returns a value.
    std::string decryptedFile(const std::string& name) {
        const std::string cipherText = readFile(appData + name);
        Bytes plain;
        util::AesCipher cipher(testSaveKey(), util::AesCipher::KEY_LENGTH_FROM_KEY,
                               util::AesCipher::PAD_MODE_PKCS7);
        EXPECT_TRUE(cipher.decrypt(bytesOf(cipherText), plain));
        return std::string(plain.begin(), plain.end());
    }
    // A name that was not marked reads as false.
    bool nuked(const std::string& name) { return files->nuked().get<bool>(name); }

    std::unique_ptr<common_test::DataRoots> data;
    // Declared before `api` and `files`, which both hold a pointer to it; members are destroyed in
    // reverse order, so the state goes after them.
    lua::LuaState state;
    lua::LuaObject api{&state};
    std::unique_ptr<gamelua::ScriptFiles> files;
};

TEST_F(ScriptFilesTest, SaveTableTextIsTheWritersLuaSource) {
    run("t = {audioEnabled = true, level = {3, 1, 2, best = 7}}");
    // The outer table is written as plain assignments without braces, so the text is itself a Lua
    // chunk that can be run to load it. Inside a nested table the array part comes first, on one
    // line, followed by the named entries.
    EXPECT_EQ(gamelua::saveTableText(global("t")), "audioEnabled = true\n"
                                                   "level = {\n"
                                                   "    3,1,2,\n"
                                                   "    best = 7,\n"
                                                   "}\n");
}

TEST_F(ScriptFilesTest, EncryptedRoundTripKeepsValuesExactly) {
    // The values are ones a careless writer would lose: quotes, a line feed and a zero byte in a
    // string, a third that needs full precision, and very large and very small numbers. The last
    // five keys are a name with a hyphen, a number, a Lua keyword, `_G` and `this`, and all are
    // left out of the file.
    run("gamelua.settings = {audioEnabled = true, level = {3, 1, 2, best = 7}, score = 1234567, step = 0.1,"
        " name = 'say \"hi\"\\n\\0end', third = 1/3, big = 2^60, tiny = -1e-300,"
        " ['with-hyphen'] = 1, [5] = 'five', ['end'] = 2, _G = 1, this = 2}"
        " gamelua.saveLuaFile('settings.lua', 'settings', true)");
    const std::string text = decryptedFile("settings.lua");
    // The line feed in the search pins the end of the number, so neither 1.23457e+06 nor a long
    // tail after 0.1 would pass.
    EXPECT_NE(text.find("score = 1234567\n"), std::string::npos) << text;
    EXPECT_NE(text.find("step = 0.1\n"), std::string::npos) << text;

    lua::LuaTable back = files->loadSaveTable("settings.lua");
    state.getGlobals()->set("back", back);
    // Compared inside Lua with ==, against the original table where a value is hard to write down,
    // so even the last bit of a number has to match.
    run("local s = gamelua.settings ok = back.audioEnabled == true and back.level[1] == 3 and back.level[2] "
        "== 1"
        " and back.level[3] == 2 and back.level.best == 7 and back.score == 1234567 and back.step == 0.1"
        " and back.name == s.name and back.third == s.third and back.big == s.big and back.tiny == s.tiny"
        " dropped = back['with-hyphen'] == nil and back[5] == nil and back['end'] == nil and back._G == nil"
        " and back.this == nil");
    EXPECT_TRUE(state.getGlobals()->get<bool>("ok"));
    EXPECT_TRUE(state.getGlobals()->get<bool>("dropped"));
    EXPECT_FALSE(nuked("settings.lua"));
}

TEST_F(ScriptFilesTest, UnreadableSaveFilesGiveEmptyTablesAndAreKeptAside) {
    const Bytes good = encrypt(bytesOf("a = 1\n"), testSaveKey());
    Bytes badPadding = good;
    // Changing the last encrypted byte spoils the decrypted final block, which holds the padding.
    badPadding.back() ^= 0x5a;
    // Three bytes short, the length is no longer a multiple of the 16-byte AES block.
    Bytes truncated(good.begin(), good.end() - 3);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The cases fail at successive stages: reading, decrypting, unpadding, and then compiling or
    // running. "precompiled" starts with the mark of a binary Lua chunk, which must be refused
    // even under the right key. In "no globals" `print` is simply nil, and the chunk then fails on
    // indexing `os`, so the exit is not reached.
    const Case cases[] = {
        {"empty", {}},
        {"truncated", truncated},
        {"random", bytesOf("0123456789abcdef0123456789abcdef")},
        {"other key", encrypt(bytesOf("a = 1\n"))},
        {"bad padding", badPadding},
        {"precompiled", encrypt(bytesOf("\033Lua\x51\x00\x01\x04\x08\x04\x08\x00"), testSaveKey())},
        {"syntax", encrypt(bytesOf("a = = 1"), testSaveKey())},
        {"no globals", encrypt(bytesOf("a = print\nos.exit(1)"), testSaveKey())},
    };
    for (const Case& c : cases) {
        writeAppData("save.lua", c.bytes);
        LogRecorder log;
        // The cases share one file name, so the mark left by the case before has to be removed
        // first.
        files->nuked().set("save.lua", nullptr);
        lua::LuaTable table = files->loadSaveTable("save.lua");
        EXPECT_EQ(table.getSize(), 0) << c.name;
        EXPECT_TRUE(nuked("save.lua")) << c.name;
        EXPECT_FALSE(exists(appData + "save.lua")) << c.name;
        // The copy holds exactly the bytes of the current case, so it also replaces the one kept
        // for the case before.
        EXPECT_EQ(readFile(appData + "save.lua.corrupt"), std::string(c.bytes.begin(), c.bytes.end()))
            << c.name;
        EXPECT_EQ(ownLines(log, lang::log::ERROR), 1) << c.name;
    }

    // A first start marks nothing.
    lua::LuaTable fresh = files->loadSaveTable("highscores.lua");
    EXPECT_EQ(fresh.getSize(), 0);
    EXPECT_FALSE(nuked("highscores.lua"));
}

// Set by the test around a read: stops a chunk that ran far past any budget, and records that it had to.
bool hostStopped = false;
void hostNet(lua_State* L, lua_Debug*) {
    // The flag is set first because luaL_error does not return.
    hostStopped = true;
    luaL_error(L, "stopped by the test");
}

TEST_F(ScriptFilesTest, SaveTablesThatNeverEndOrGrowWithoutEndAreKeptAside) {
    // The first chunk runs forever. The second needs few instructions but doubles a string 27
    // times, to 2^27 = 134,217,728 characters, so counting instructions alone would not stop it.
    // Both set `best` beforehand, and that value must survive.
    for (const char* chunk : {"best = 7 while true do end", "best = 7 s = 'x' for i = 1, 27 do s = s .. s end"}) {
        SCOPED_TRACE(chunk);
        const Bytes bytes = encrypt(bytesOf(chunk), testSaveKey());
        writeAppData("highscores.lua", bytes);
        files->nuked().set("highscores.lua", nullptr);
        LogRecorder log;
        hostStopped = false;
        // Fires after 100 million instructions and keeps a failing test from hanging. If it does
        // fire, the loader has not stopped the chunk by itself.
        lua_sethook(state.getState(), &hostNet, LUA_MASKCOUNT, 100'000'000);
        lua::LuaTable table = files->loadSaveTable("highscores.lua");
        lua_sethook(state.getState(), nullptr, 0, 0);
        EXPECT_FALSE(hostStopped);
        EXPECT_TRUE(nuked("highscores.lua"));
        EXPECT_EQ(table.get<int>("best"), 7);
        EXPECT_EQ(readFile(appData + "highscores.lua.corrupt"), std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(ownLines(log, lang::log::ERROR), 1);
        // Removed so that the next round cannot pass on the copy kept in this one.
        std::filesystem::remove(appData + "highscores.lua.corrupt");
    }
}

TEST_F(ScriptFilesTest, ChunkThatFailsKeepsEarlierAssignments) {
    writeAppData("bi_data.lua",
                 encrypt(bytesOf("first = 1\nsecond = {x = 2}\nerror('stop')\nthird = 3\n"), testSaveKey()));
    // The chunk stops at its third statement, whether `error` can be reached or is nil, so `third`
    // is not assigned and reads as 0.
    lua::LuaTable table = files->loadSaveTable("bi_data.lua");
    EXPECT_EQ(table.get<int>("first"), 1);
    EXPECT_EQ(table.getTable("second").get<int>("x"), 2);
    EXPECT_EQ(table.get<int>("third"), 0);
    EXPECT_TRUE(nuked("bi_data.lua"));
    // Scripts see the same mark under `gamelua.nuked`.
    run("marked = gamelua.nuked['bi_data.lua']");
    EXPECT_TRUE(state.getGlobals()->get<bool>("marked"));
}

TEST_F(ScriptFilesTest, SaveLuaFileRules) {
    // A value that is no table, or that does not exist, is passed over without an error and
    // without creating a file.
    run("gamelua.notTable = 5 gamelua.saveLuaFile('n.lua', 'notTable', true) gamelua.saveLuaFile('m.lua', "
        "'missing', true)");
    EXPECT_FALSE(exists(appData + "n.lua"));
    EXPECT_FALSE(exists(appData + "m.lua"));

    // Names that climb up, contain a slash or are empty raise a script error, so a script cannot
    // write outside the directory meant for saves. pcall turns the error into the message checked
    // here.
    for (const char* name : {"../x.lua", "a/b.lua", "..", ""}) {
        run(std::string("gamelua.t = {} ok, e = pcall(gamelua.saveLuaFile, '") + name + "', 't', true)");
        EXPECT_FALSE(state.getGlobals()->get<bool>("ok")) << name;
        EXPECT_NE(state.getGlobals()->get<std::string>("e").find("Refused file name"), std::string::npos);
    }

    // With false as the last argument the text is written unencrypted, and into the "data"
    // directory instead of beside the encrypted saves.
    run("gamelua.plain = {v = 1} gamelua.saveLuaFile('plain.lua', 'plain', false)");
    EXPECT_EQ(readFile(appData + "data/plain.lua"), "v = 1\n");
    EXPECT_FALSE(exists(appData + "plain.lua"));
}

TEST_F(ScriptFilesTest, ResetGameSettingsDeletesItsNamesOnly) {
    // With nothing to delete yet, the call must still succeed.
    run("gamelua.resetGameSettings()");
    for (const std::string& name : gamelua::ScriptFiles::resetNames()) {
        // These two are directories. A file is placed a level further down, so deleting them has
        // to work through their whole content.
        if (name == "cloud_fs" || name == "DiskCache")
            writeFile(appData + name + "/inner/file", "x");
        else
            writeFile(appData + name, "x");
    }
    // Not among the reset names, so both files must survive.
    writeFile(appData + "bi_data.lua", "kept");
    writeFile(appData + "uid_data.lua", "kept");
    run("gamelua.resetGameSettings()");
    for (const std::string& name : gamelua::ScriptFiles::resetNames())
        EXPECT_FALSE(exists(appData + name)) << name;
    EXPECT_EQ(readFile(appData + "bi_data.lua"), "kept");
    EXPECT_EQ(readFile(appData + "uid_data.lua"), "kept");
}

TEST_F(ScriptFilesTest, LoadLuaFileRunsDataFilesIntoTables) {
    data->writeEncoded("scripts/achievements.lua", "count = 3 seen = gamelua ~= nil");
    LogRecorder log;
    // The file's globals become a table under the given name; with an empty name they go straight
    // into `gamelua`. A missing file logs one error and the script continues.
    run("gamelua.loadLuaFile('scripts/achievements.lua', 'achievements')"
        " gamelua.loadLuaFile('scripts/achievements.lua', '')"
        " gamelua.loadLuaFile('scripts/none.lua', 'x')");
    EXPECT_EQ(api.getTable("achievements").get<int>("count"), 3);
    // A file loaded this way cannot see `gamelua`, unlike one run by loadLuaFileToObject, where
    // `linked` comes out true.
    EXPECT_FALSE(api.getTable("achievements").get<bool>("seen"));
    EXPECT_EQ(api.get<int>("count"), 3);
    EXPECT_TRUE(log.has(lang::log::ERROR, "Unable to load lua file scripts/none.lua"));
    EXPECT_EQ(ownLines(log, lang::log::ERROR), 1);
}

TEST_F(ScriptFilesTest, LoadLuaFileToObject) {
    data->writeEncoded("levels/one.lua", "kind = 'level' linked = gamelua ~= nil");
    data->writeEncoded("levels/bad.lua", "kind = ");
    LogRecorder log;
    // The third argument names the entry in `target`, and the result is that name without
    // directory and extension: 'objects/one.lua' gives "one". An empty name loads into `target`
    // itself and returns an empty string, as does a file that fails. With the extra flags of the
    // last call, the same bad file returns "q" and adds no log line.
    run("target = {}"
        " named = gamelua.loadLuaFileToObject('levels/one.lua', target, 'objects/one.lua')"
        " direct = gamelua.loadLuaFileToObject('levels/one.lua', target, '')"
        " failed = gamelua.loadLuaFileToObject('levels/bad.lua', target, 'b')"
        " quiet = gamelua.loadLuaFileToObject('levels/bad.lua', target, 'quiet/q.lua', false, true, false)");
    const lua::LuaTable& globals = *state.getGlobals();
    EXPECT_EQ(globals.get<std::string>("named"), "one");
    EXPECT_EQ(globals.get<std::string>("direct"), "");
    EXPECT_EQ(globals.get<std::string>("failed"), "");
    EXPECT_EQ(globals.get<std::string>("quiet"), "q");
    lua::LuaTable target = global("target");
    // The entry's key is the whole name, with its slash and extension; just the returned name is
    // shortened.
    EXPECT_EQ(target.getTable("objects/one.lua").get<std::string>("kind"), "level");
    EXPECT_TRUE(target.getTable("objects/one.lua").get<bool>("linked"));
    EXPECT_EQ(target.get<std::string>("kind"), "level");
    EXPECT_EQ(log.count("Unable to load lua file levels/bad.lua"), 1);

    writeAppData("downloaded.lua", common_test::encode("kind = 'saved'"));
    writeAppData("plain.lua", bytesOf("kind = 'plain'"));
    // Application data has to be encoded like the game's own files: plain Lua text is refused and
    // logged, even though it would run.
    run("saved = gamelua.loadAppDataLuaFileToObject('downloaded.lua', target, 'd/saved')"
        " plain = gamelua.loadAppDataLuaFileToObject('plain.lua', target, 'p')");
    EXPECT_EQ(globals.get<std::string>("saved"), "saved");
    EXPECT_EQ(target.getTable("d/saved").get<std::string>("kind"), "saved");
    EXPECT_EQ(globals.get<std::string>("plain"), "");
    EXPECT_TRUE(log.has(lang::log::ERROR, "Unable to load lua file plain.lua"));

    // What lies in application data may have been downloaded: it runs on the data budget.
    writeAppData("spin.lua", common_test::encode("while true do end"));
    // `after` is set in the same script, which shows that stopping the endless file does not stop
    // its caller.
    run("spin = gamelua.loadAppDataLuaFileToObject('spin.lua', target, 's') after = 1 + 1");
    EXPECT_EQ(globals.get<std::string>("spin"), "");
    EXPECT_EQ(globals.get<int>("after"), 2);
    EXPECT_TRUE(log.has(lang::log::ERROR, "Unable to load lua file spin.lua"));

    // A file bigger than any stored archive is not read whole, even one that would load.
    writeAppData("huge.lua", common_test::encrypt(kestra_test::makeZip(
                                 {{"content", "kind = 'huge' --" + std::string(16 << 20, 'x')}}, 0)));
    // The 16,777,216 filler characters stand behind a Lua comment mark, so the content is valid
    // and size alone is the reason for the refusal.
    run("huge = gamelua.loadAppDataLuaFileToObject('huge.lua', target, 'h')");
    EXPECT_EQ(globals.get<std::string>("huge"), "");
    EXPECT_TRUE(log.has(lang::log::ERROR, "Unable to load lua file huge.lua"));
}

TEST_F(ScriptFilesTest, SmallFileFunctions) {
    data->write("present.txt", "x");
    // `next` returns nil for an empty table, so `n` tells that the listing is a table with nothing
    // in it.
    run("a = gamelua.doesFileExist('present.txt') b = gamelua.doesFileExist('absent.txt')"
        " gamelua.createDirectory('d') c = gamelua.checkDirectory('d')"
        " n = next(gamelua.getDirectoryFileList('d')) == nil gamelua.removeParticleFile('p')");
    const lua::LuaTable& globals = *state.getGlobals();
    EXPECT_TRUE(globals.get<bool>("a"));
    EXPECT_FALSE(globals.get<bool>("b"));
    // checkDirectory answers false even right after createDirectory was called for the same name,
    // so scripts cannot use it to confirm the creation.
    EXPECT_FALSE(globals.get<bool>("c"));
    EXPECT_TRUE(globals.get<bool>("n"));
}

} // namespace
