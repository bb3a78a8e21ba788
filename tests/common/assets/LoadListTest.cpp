/*
 * Covers the way load lists travel from encoded files and registered packs into the cache behind
 * loadListEntries, and the smaller readers around it: requirement tables, script name lists and
 * archive lookup. The cache is reached through static methods and outlives a handler, so a test
 * that rewrites a group it has already read must clear the cache first. Damage is treated by
 * source: a bad file on disk gives fewer or no entries, while a bad pack passed to
 * registerLoadList throws.
 */
#include "HandlerFixture.h"

#include "io/ByteArrayInputStream.h"
#include "io/IOException.h"
#include "lua/LuaException.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace common_test {
namespace {

using Entry = DynamicHandler::LoadListEntry;

// Turns entries into plain pairs, which compare with == and print in a failure message.
std::vector<std::pair<std::string, int>> listed(const std::string& profile, const std::string& group) {
    std::vector<std::pair<std::string, int>> out;
    for (const Entry& entry : DynamicHandler::loadListEntries(profile, group))
        out.emplace_back(entry.path, entry.type);
    return out;
}

class LoadListTest : public HandlerFixture {};

TEST_F(LoadListTest, FileNameOrderAndTheLastEntryWins) {
    // The two b.json entries collapse into the later one, whose type 1.7 is cut to 1. The JSON
    // text sub\\b.json holds one backslash, which becomes a slash in the path.
    writeLoadList("hd", R"({"G": [{"filename": "z.json", "type": 0}, {"filename": "b.json", "type": 0},
                                  {"filename": "sub\\b.json", "type": 2}, {"filename": "b.json", "type": 1.7}]})");
    const std::vector<std::pair<std::string, int>> want = {
        {"images/hd/b.json", 1}, {"images/hd/sub/b.json", 2}, {"images/hd/z.json", 0}};
    EXPECT_EQ(listed("hd", "G"), want);
}

TEST_F(LoadListTest, AGroupMissingFromTheListIsReadAgainEachTime) {
    EXPECT_TRUE(listed("hd", "LATER").empty());
    // The cache is not cleared here: the empty answer above was not remembered, so the next call
    // reads the file again and finds the group.
    writeLoadList("hd", R"({"LATER": [{"filename": "x.json", "type": 0}]})");
    EXPECT_EQ(listed("hd", "LATER").size(), 1u);
    EXPECT_TRUE(listed("nothing", "G").empty()) << "a profile without a load list";
}

TEST_F(LoadListTest, CacheProfilesReadsEveryGroupOfEachProfile) {
    writeLoadList("other",
                  R"({"GO": [{"filename": "o.json", "type": 0}], "": [{"filename": "e.json", "type": 0}],
                               "GP": [{"filename": "p.json", "type": 0}]})");
    makeHandler();
    run(R"(handler.cacheProfiles({"hd", "other"}))");
    // With both files gone, the answers below can come only from the cache.
    data.remove("images/hd/loadlist.json");
    data.remove("images/other/loadlist.json");
    EXPECT_EQ(listed("other", "GO").size(), 1u);
    // GP follows the empty group name in the file, so skipping that name must not end the reading
    // of the profile.
    EXPECT_EQ(listed("other", "GP").size(), 1u);
    EXPECT_EQ(listed("hd", "GC").size(), 3u);
    EXPECT_TRUE(listed("other", "").empty()) << "an empty group name is not cached";
    // A single string and no argument at all are accepted like a table; the boolean is refused.
    run(R"(handler.cacheProfiles("hd"))");
    run(R"(handler.cacheProfiles())");
    EXPECT_THROW(run(R"(handler.cacheProfiles(true))"), lua::LuaException);
}

TEST_F(LoadListTest, RegisteredPacksAddAndReplaceEntries) {
    // Puts the file's version of GA into the cache, so the pack below has entries to merge with.
    EXPECT_EQ(listed("hd", "GA").size(), 2u);
    // Merging works by path within a group. a.sheet.json changes its type from 0 to 2 and the
    // shared sheet remains, so GA still has two entries. The number under "skipped" is passed over
    // without an error.
    const Bytes pack = encode(R"({"hd": {"GA": [{"filename": "a.sheet.json", "type": 2}],
                                         "NEW": [{"filename": "n.json", "type": 0}]},
                                  "pack": {"GP": [{"filename": "p.json", "type": 1}]}, "skipped": 3})");
    io::ByteArrayInputStream stream(pack);
    DynamicHandler::registerLoadList(&stream);
    const auto ga = DynamicHandler::loadListEntries("hd", "GA");
    ASSERT_EQ(ga.size(), 2u);
    EXPECT_EQ(ga[0].path, "images/hd/a.sheet.json");
    EXPECT_EQ(ga[0].type, 2);
    EXPECT_EQ(listed("pack", "GP"), (std::vector<std::pair<std::string, int>>{{"images/pack/p.json", 1}}));
    EXPECT_EQ(listed("hd", "NEW").size(), 1u);

    // A mistyped entry in a pack throws, unlike one in a load list file, which is left out.
    const Bytes bad = encode(R"({"hd": {"GA": [{"filename": "ok.json", "type": 0}, 5]}})");
    io::ByteArrayInputStream badStream(bad);
    EXPECT_THROW(DynamicHandler::registerLoadList(&badStream), util::JSON::BadType);
    const Bytes plain = bytesOf(R"({"hd": {}})");
    io::ByteArrayInputStream plainStream(plain);
    EXPECT_EQ(thrownText([&] { DynamicHandler::registerLoadList(&plainStream); }),
              "Failed to decrypt input data");

    // Registered entries live only in the cache. Once it is cleared and the file removed, nothing
    // is left to answer from.
    DynamicHandler::clearLoadListCache();
    data.remove("images/hd/loadlist.json");
    EXPECT_TRUE(listed("hd", "GA").empty());
}

// A pack installer registering its lists while the main thread counts.
TEST_F(LoadListTest, RegisteringFromAWorkerWhileTheHandlerCounts) {
    DynamicHandler& h = makeHandler();
    const Bytes pack = encode(R"({"pack": {"GP": [{"filename": "p.json", "type": 0}]}})");
    std::atomic<bool> done{false};
    // The two threads share the load list cache, while the handler is used by the main thread
    // alone. The pack goes into a profile of its own, so the counts of AB do not depend on how far
    // the worker has got.
    std::thread installer([&] {
        for (int i = 0; i < 50; ++i) {
            // Registering reads the stream through, so each round needs a new one over the same
            // bytes.
            io::ByteArrayInputStream stream(pack);
            DynamicHandler::registerLoadList(&stream);
        }
        done = true;
    });
    int rounds = 0;
    // The minimum of five rounds keeps the test meaningful when the worker finishes before the
    // main thread starts.
    while (!done || rounds < 5) {
        h.load({"AB"});
        h.release({"AB"});
        ++rounds;
    }
    // The worker refers to locals of this function, so it must end before they do; joining also
    // ensures that the last registration is complete before the checks.
    installer.join();
    EXPECT_EQ(listed("pack", "GP").size(), 1u);
    EXPECT_TRUE(h.getAssets().empty());
}

TEST_F(LoadListTest, RequirementTablesCollectStringKeysOnly) {
    DynamicHandler& h = makeHandler();
    LogRecorder log;
    run(R"(handler.addreq({Z = {"G1", "G2", {"nested"}, "after"}, {"indexed"}, Y = "not a table"}))");
    EXPECT_EQ(log.count("Invalid requirement id in dynamic asset profile, should be a string"), 1);
    // Reading of Z stops at the nested table, so "after" is dropped although it is a string.
    EXPECT_EQ(h.getRequirements().at("Z"), (std::vector<std::string>{"G1", "G2"}));
    EXPECT_EQ(h.getRequirements().count("Y"), 0u);
    // A further call appends to the existing ids and does not replace them; the number 4 arrives
    // as the string "4".
    run(R"(handler.addreq({Z = {"G3", 4}}))");
    EXPECT_EQ(h.getRequirements().at("Z"), (std::vector<std::string>{"G1", "G2", "G3", "4"}));
    EXPECT_THROW(run(R"(handler.addreq("Z"))"), lua::LuaException);
}

TEST_F(LoadListTest, ArchiveBeforeThePlainFile) {
    // The archive wins over the plain file, and its first entry is used whatever it is called:
    // neither name matches s.bin, and "a" would come first if they were sorted.
    data.write("images/hd/s.bin.7z", make7z({{"inner-name", "from the archive"}, {"a", "second"}}));
    data.write("images/hd/s.bin", "plain");
    data.write("images/hd/t.bin", "only plain");
    const auto text = [](const lang::Ptr<io::InputStream>& stream) {
        return stream ? io::InputStream::readAllAsString(*stream) : std::string("null");
    };
    EXPECT_EQ(text(DynamicHandler::getFileInputStream("images/hd", "s.bin")), "from the archive");
    EXPECT_EQ(text(DynamicHandler::getFileInputStream("images/hd/", "t.bin")), "only plain");
    LogRecorder log;
    EXPECT_EQ(text(DynamicHandler::getFileInputStream("images/hd", "none.bin")), "null");
    EXPECT_TRUE(log.has(lang::log::WARNING, "streamFile: images/hd/none.bin, or zip not found"));
    data.write("images/hd/bad.bin.7z", "not an archive");
    // A damaged archive throws, whereas a file that does not exist gives null and a warning.
    EXPECT_THROW(DynamicHandler::getFileInputStream("images/hd", "bad.bin"), io::IOException);
}

TEST_F(LoadListTest, ScriptNameLists) {
    run(R"(args = {nil, "one", 2, {"a", "b", 3, false, "c"}, {}, true})");
    lua_State* L = lua.getState();
    lua_getglobal(L, "args");
    // One row for each of the first five arguments. The fourth stops at false, so "c" is lost but
    // the number before it is kept as "3".
    const std::vector<std::vector<std::string>> want = {{}, {"one"}, {"2"}, {"a", "b", "3"}, {}};
    for (int i = 0; i < 5; ++i) {
        // Lua counts from 1. The args table has to be on top of the stack for index -1 to reach
        // it, which is why each round pops its value again.
        lua_rawgeti(L, -1, i + 1);
        EXPECT_EQ(DynamicHandler::readNameList(&lua, lua_gettop(L)), want[size_t(i)]) << i;
        lua_pop(L, 1);
    }
    lua_rawgeti(L, -1, 6);
    EXPECT_THROW(DynamicHandler::readNameList(&lua, lua_gettop(L)), lua::LuaException);
    // Removes the refused value and the args table below it.
    lua_pop(L, 2);
}

// Damaged lists cache what they validly hold and never fail the caller.
TEST_F(LoadListTest, DamagedLoadLists) {
    const std::string good = R"({"hd": {"G": [{"filename": "ok.json", "type": 0}]}})";
    Bytes cut = encode(good);
    cut.resize(cut.size() - 5);
    const struct {
        const char* what;
        Bytes bytes;
        size_t entries;
    } cases[] = {
        {"plain JSON", bytesOf(good), 0},
        {"cut", cut, 0},
        {"not JSON", encode("{\"hd\": "), 0},
        {"array root", encode("[]"), 0},
        {"profile not an object", encode(R"({"hd": []})"), 0},
        {"group not an array", encode(R"({"hd": {"G": {"filename": "ok.json", "type": 0}}})"), 0},
        {"mistyped entries",
         encode(R"({"hd": {"G": [1, "x", null, {"filename": 3, "type": 0}, {"filename": "a"},
                                                     {"type": 0}, {"filename": "b", "type": "0"},
                                                     {"filename": "ok.json", "type": 0}]}})"),
         1},
        {"huge type", encode(R"({"hd": {"G": [{"filename": "ok.json", "type": 1e300}]}})"), 1},
    };
    for (const auto& c : cases) {
        // Without this, entries cached by one case would answer for the next and its file would
        // not be read.
        DynamicHandler::clearLoadListCache();
        data.write("images/hd/loadlist.json", c.bytes);
        // Of the eight mistyped entries only the last has both a string name and a numeric type.
        // The huge type is kept as an entry; only the number of entries is checked, not the value
        // it turns into.
        EXPECT_EQ(DynamicHandler::loadListEntries("hd", "G").size(), c.entries) << c.what;
    }
}

} // namespace
} // namespace common_test
