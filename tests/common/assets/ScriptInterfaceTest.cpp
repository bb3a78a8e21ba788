/*
 * Drives the handler from Lua as a game script would, to check the bindings: which arguments are
 * read, what comes back, and how errors cross over. A script stores its observations in the global
 * table "results", and the C++ side checks them afterwards together with the handler's own
 * records.
 */
#include "HandlerFixture.h"

#include <gtest/gtest.h>

namespace common_test {
namespace {

class ScriptInterfaceTest : public HandlerFixture {
protected:
    // Looks the table up anew on each call; the script that creates it must have run before.
    lua::LuaTable results() { return lua.getGlobals()->getTable("results"); }
};

// Every method once, in the order a game calls them; only the first argument counts.
TEST_F(ScriptInterfaceTest, ScriptDrivesEveryMethod) {
    makeHandler();
    LogRecorder log;
    run(R"(
        results = {}
        handler.cacheProfiles({"hd"})
        handler.addreq({T = {"GA"}})
        handler.load()
        results.none = handler.isLoadgroupLoaded("A")
        handler.load("A", "B")
        results.a = handler.isLoadgroupLoaded("A")
        results.b = handler.isLoadgroupLoaded("B")
        handler.load({"B", "T"})
        results.memory = handler.totalmemory()
        results.peak = handler.maxmemory()
        handler.release("B", "A")
        results.releasedB = not handler.isLoadgroupLoaded("B") and handler.isLoadgroupLoaded("A")
        handler.delayrelease({"A"})
        handler.queue("C")
        handler.printloaded()
        handler.reload()
        handler.delayclear()
        handler.clear()
        results.cleared = not handler.isLoadgroupLoaded("C")
        handler.queueInGame({"a", "nothing"})
        handler.queueAssets("a", "C")
        handler.queueAssets("a", {"C"})
        handler.releaseAssetGroup("C", false)
        handler.queueAllThemes("ignored")
        handler.loadAvatarSheets()
        results.avatar = handler.addAvatarToSheet("nobody")
        handler.releaseAvatarSheets()
        results.typeOk, results.typeError = pcall(handler.isLoadgroupLoaded, {})
    )");
    lua::LuaTable r = results();
    EXPECT_FALSE(r.get<bool>("none"));
    EXPECT_TRUE(r.get<bool>("a"));
    EXPECT_FALSE(r.get<bool>("b")) << "a second argument is not read";
    EXPECT_GT(r.get<double>("memory"), 0);
    // Nothing had been released when the script took these two values, so the peak equals the
    // current total.
    EXPECT_EQ(r.get<double>("peak"), r.get<double>("memory"));
    EXPECT_TRUE(r.get<bool>("releasedB"));
    EXPECT_TRUE(r.get<bool>("cleared"));
    EXPECT_FALSE(r.get<bool>("avatar"));
    EXPECT_FALSE(r.get<bool>("typeOk"));
    // The binding raises a Lua error for the table argument, and pcall hands it back as false plus
    // this message. The spelling must match the message as it is.
    EXPECT_NE(r.get<std::string>("typeError").find("Excepted type"), std::string::npos)
        << r.get<std::string>("typeError");
    // Comes from the queueAssets call whose second argument is a table; the script carries on
    // after it.
    EXPECT_TRUE(log.has(lang::log::ERROR, "loadAssets: ids can't be a table"));
    // The group C remembers the sheet queued under it, and releaseAssetGroup uses that list to
    // bring the count back to 0.
    EXPECT_EQ(handler->getAssetGroups().at("C"), std::vector<std::string>{"images/hd/a.sheet.json"});
    EXPECT_EQ(refCount("a.sheet.json"), 0) << "released through the group";
    EXPECT_TRUE(known("a.sheet.json")) << "delayed: the record stays until the next unload";
}

TEST_F(ScriptInterfaceTest, NativeErrorsBecomeScriptErrors) {
    makeHandler();
    // Replaces the file after the handler was made, which works because composite files are read
    // only when a group is queued or loaded. The different "app" value is what gets it refused.
    data.writeEncoded("images/hd/0.compo.json", R"({"meta": {"app": "Other"}, "compo": []})");
    // pcall turns the native exception into an ordinary result, so the script can store the
    // message and continue.
    run(R"(results = {}; results.ok, results.error = pcall(handler.queueAssets, "a", "C"))");
    EXPECT_FALSE(results().get<bool>("ok"));
    EXPECT_NE(results().get<std::string>("error").find("Unsupported JSON composprite format"),
              std::string::npos)
        << results().get<std::string>("error");
}

} // namespace
} // namespace common_test
