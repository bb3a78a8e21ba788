/*
 * Checks how levels are loaded from encrypted archives into script tables, and how they are saved
 * as JSON and removed again. The loading tests build an old scene by hand, call the script
 * function loadLevel and compare what is left: a missing or refused level still empties the scene
 * but keeps the previous loadedObjects, while a broken script environment or a running world step
 * raises before the scene is touched. The saving tests fill gamelua.objects from a script and read
 * the written file back. Several tests change state outside the game, such as the Lua hook, the
 * shared theme data or the process's file size limit, and put it back themselves.
 */
#include "LevelsFixture.h"

#include "gamelua/Contacts.h"
#include "gamelua/Effects.h"
#include "gamelua/Levels.h"
#include "gamelua/Platform.h"
#include "lang/Log.h"
#include "level/ObjectTeleporter.h"
#include "objects/GameObject.h"
#include "theme/ThemeData.h"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace {

using common_test::Bytes;
using gamelua_test::Container;
using gamelua_test::LevelsTest;

// This text begins with the whole of the next one, so only the ending tells a missing level from
// one that was found but refused.
const char* const NO_FILE = "Unable to load level. No file found";
const char* const UNREADABLE = "Unable to load level.";

// buildScene and expectEmptyScene belong together: whatever the first one fills or changes, the
// second expects cleared or reset, with the pending weld as the exception. A new piece of scene
// state needs a line in both.
class LevelLoadTest : public LevelsTest {
protected:
    // An old scene: two physical objects joined by a joint, a teleporter on one, a pending weld.
    void buildScene() {
        for (const char* name : {"a", "b"}) {
            auto object = std::make_unique<GameObject>(game->world.get());
            object->name = name;
            object->shapeType = 1;
            object->width = object->height = 1;
            object->density = 1;
            object->createBody();
            game->objects[name] = std::move(object);
        }
        // This object gets no body, so the scene has three objects but two bodies, and the
        // teardown also meets an object without a body.
        game->objects["ghost"] = std::make_unique<GameObject>(game->world.get());
        b2DistanceJointDef def;
        // The two anchors are world points one unit apart, which gives the joint a length of 1.
        def.Initialize(game->objects["a"]->body, game->objects["b"]->body, b2Vec2(0, 0), b2Vec2(1, 0));
        game->joints.push_back({"j", "a", "b", game->world->CreateJoint(&def), 2});
        // The link joint has no Box2D joint behind it, so the teardown has to cope with a null
        // pointer here.
        game->linkJoints.push_back({"l", "a", "b", nullptr, 2});
        game->zLayers[1].push_back({nullptr, "a"});
        game->teleporters["a_p_q"] =
            std::make_unique<ObjectTeleporter>("a_p_q", game->objects["a"].get(), 1, 2, 0, 0, 0);
        game->keptVelocityObjects.push_back(game->objects["b"].get());
        // assign keeps the count at one however often the scene is rebuilt. A load does not clear
        // this list, and expectEmptyScene counts on exactly one entry.
        game->pendingWelds.assign(1, {nullptr, nullptr});
        game->effects->addToTrajectory(1, 1, 2);
        game->effects->addPuffToTrajectory(3, 1, 2);
        // Differs from the 2 that a load sets, so the reset can be seen; the times below are
        // nonzero for the same reason.
        game->platform->setMaxTranslation(5);
        game->levelTime = 3;
        game->physicsTimeAccumulator = 0.01f;
        // A marker that is not a table: it is still there after a refused load and gone after a
        // successful one.
        run("gamelua.loadedObjects = 'previous'");
    }

    // Holds after refused loads as well as successful ones, because the old scene is torn down in
    // both cases. It says nothing about loadedObjects, which the callers check themselves.
    void expectEmptyScene() {
        EXPECT_TRUE(game->objects.empty());
        EXPECT_TRUE(game->joints.empty());
        EXPECT_TRUE(game->linkJoints.empty());
        EXPECT_TRUE(game->zLayers.empty());
        EXPECT_TRUE(game->teleporters.empty());
        EXPECT_TRUE(game->keptVelocityObjects.empty());
        EXPECT_EQ(game->world->GetBodyCount(), 0);
        EXPECT_EQ(game->world->GetJointCount(), 0);
        EXPECT_EQ(game->pendingWelds.size(), 1u);
        for (const auto* lists :
             {&game->effects->getTrajectories().points, &game->effects->getTrajectories().puffs})
            for (const auto& list : *lists)
                EXPECT_TRUE(list.empty());
        EXPECT_EQ(game->platform->getMaxTranslation(), 2);
        EXPECT_EQ(game->levelTime, 0);
        EXPECT_EQ(game->physicsTimeAccumulator, 0);
        EXPECT_FALSE(game->levelLoading);
        // loadParticles stores its argument, so this shows both that the load called it and that
        // it passed false.
        EXPECT_EQ(eval("gamelua.loadParticlesArgument"), "false");
    }

    void load(const std::string& name, const std::string& key = "") {
        // Name and key are pasted into a quoted Lua string without escaping, so they must not
        // contain quotes or backslashes.
        run("gamelua.loadLevel('" + name + "', '" + key + "')");
    }
};

TEST_F(LevelLoadTest, readsJSONLevelsFromEveryContainerUnderEveryKeyLength) {
    makeGame();
    const std::string text = R"({"world":{"box":{"x":123.4567,"list":[1,null,3]}},"physicsToWorld":20})";
    // The written keys are 16, 24 and 32 characters long, the three key sizes of AES.
    const struct {
        Container container;
        std::string key;
    } cases[] = {
        {Container::ZIP, ""},
        {Container::SEVEN_Z, ""},
        {Container::LZMA, ""},
        {Container::ZIP, "0123456789abcdef"},
        {Container::LZMA, "0123456789abcdefghijklmn"},
        {Container::SEVEN_Z, "0123456789abcdefghijklmnopqrstuv"},
    };
    for (const auto& c : cases) {
        const Bytes key = c.key.empty() ? common_test::testKey() : common_test::bytesOf(c.key);
        level("levels/one.json", text, c.container, key);
        buildScene();
        load("levels/one", c.key);
        expectEmptyScene();
        // The comparison is made in Lua at double precision; a number that had passed through a
        // float on its way would not be equal.
        EXPECT_EQ(eval("gamelua.loadedObjects.world.box.x == 123.4567"), "true") << c.key;
        EXPECT_EQ(eval("gamelua.loadedObjects.world.box.list[3]"), "3");
        // A JSON null leaves a hole: index 2 is nil, and the 3 keeps index 3 instead of moving up.
        EXPECT_EQ(eval("gamelua.loadedObjects.world.box.list[2]"), "nil");
        EXPECT_EQ(eval("gamelua.loadedObjects.physicsToWorld"), "20");
        EXPECT_FALSE(log.has(lang::log::WARNING, UNREADABLE));
    }
    // The tables the load rebinds are the scripts' current ones.
    state->getGlobals()->set("boundWorld", game->worldTable);
    EXPECT_EQ(eval("boundWorld == gamelua.objects.world"), "true");
}

TEST_F(LevelLoadTest, jsonWinsOverLuaAndLuaLevelsAssignTheirFields) {
    makeGame();
    level("levels/two.lua", "world = { crate = { x = 4 } } theme = 'night'");
    load("levels/two");
    EXPECT_EQ(eval("gamelua.loadedObjects.world.crate.x .. gamelua.loadedObjects.theme"), "4night");
    level("levels/two.json", R"({"theme":"day"})");
    load("levels/two");
    EXPECT_EQ(eval("gamelua.loadedObjects.theme"), "day");
    // The Lua level's world is gone, so a load replaces loadedObjects and does not merge into it.
    EXPECT_EQ(eval("gamelua.loadedObjects.world"), "nil");
}

TEST_F(LevelLoadTest, scriptsBuildTheLoadedLevelAndTheNextLoadTearsItDown) {
    makeGame();
    level("levels/boxes.json", R"({"world":{"a":{"x":0,"y":0},"b":{"x":0.5,"y":0},"c":{"x":5,"y":0}}})");
    const std::string build = "gamelua.loadLevel('levels/boxes', '') "
                              "for name, o in pairs(gamelua.loadedObjects.world) do "
                              "  gamelua.createBox(name, '', o.x, o.y, 1, 1, 1, 0, 0, true, false, 1) end";
    // Boxes a and b are 0.5 apart with a width of 1, so they overlap and form a contact once the
    // world steps; c stands alone.
    run(build);
    EXPECT_EQ(game->objects.size(), 3u);
    EXPECT_EQ(game->world->GetBodyCount(), 3);
    // Touching bodies go in the middle of their contact.
    game->world->Step(1.f / 30, 10, 10);
    // The script creates boxes under the same names again. That works only because loadLevel has
    // removed the old objects before it returns; the counts stay at 3 instead of growing to 6.
    run(build);
    EXPECT_EQ(game->objects.size(), 3u);
    EXPECT_EQ(game->world->GetBodyCount(), 3);
    EXPECT_FALSE(game->levelLoading);
}

// A restart plays as the first load did: same poses after the same steps, the script's gravity and the
// contact routing kept.
TEST_F(LevelLoadTest, aLevelLoadedAgainPlaysAsItsFirstLoad) {
    makeGame();
    std::string world;
    // Ten rows of six boxes, with small gaps between them: box 59 is in column 5 and row 9, at x
    // 5.5 and y -9.45. y grows downwards, so the pile stands above the ground box and falls onto
    // it.
    for (int i = 0; i < 60; ++i)
        world.append("b")
            .append(std::to_string(i))
            .append(" = { x = ")
            .append(std::to_string(i % 6 * 1.1))
            .append(", y = ")
            .append(std::to_string(-(i / 6) * 1.05))
            .append(" }, ");
    level("levels/pile.lua", "world = { " + world + "}");
    // Gravity and the callback are set once, outside play, so the checks at the end show that two
    // loads have kept them.
    run("hits = 0 function gamelua.blockCollision() hits = hits + 1 end gamelua.setWorldGravity(1, 30)");
    const auto play = [&] {
        // Bodies are created in the order pairs gives, and Box2D's results depend on that order,
        // so a replay matches only if the second load yields the same order of keys.
        run("hits = 0 gamelua.loadLevel('levels/pile', '') "
            "gamelua.createBox('ground', '', 3, 1, 40, 1, 0, 0.5, 0, true, false, 1) "
            "for name, o in pairs(gamelua.loadedObjects.world) do "
            "  gamelua.createBox(name, '', o.x, o.y, 1, 1, 1, 0.5, 0, true, false, 1) end");
        std::map<std::string, std::pair<float, float>> poses;
        // 90 steps of 1/30 make three seconds, in which the boxes fall, touch and push each other.
        for (int step = 0; step < 90; ++step)
            game->contacts->stepWorld(1.f / 30);
        for (const auto& [name, object] : game->objects)
            poses[name] = {object->body->GetPosition().x, object->body->GetAngle()};
        return poses;
    };
    const auto first = play();
    const auto again = play();
    // The floats are compared exactly: any state left in the world by the first run could shift a
    // pose slightly and would show here.
    EXPECT_EQ(first, again);
    EXPECT_EQ(game->world->GetGravity(), b2Vec2(1, 30));
    // play sets hits back to 0, so the count belongs to the second run and proves that contacts
    // still reach the script after a reload.
    EXPECT_GT(std::stoi(eval("hits")), 0);
}

TEST_F(LevelLoadTest, aMissingLevelEmptiesTheSceneAndKeepsLoadedObjects) {
    makeGame();
    buildScene();
    load("levels/none");
    EXPECT_TRUE(log.has(lang::log::WARNING, NO_FILE));
    expectEmptyScene();
    // There is nothing to replace the old table with, so it stays, although the scene it described
    // is gone.
    EXPECT_EQ(eval("gamelua.loadedObjects"), "previous");
}

TEST_F(LevelLoadTest, unreadableLevelsAreLoggedAndLeaveAnEmptyScene) {
    makeGame();
    const std::string good = R"({"world":{}})";
    Bytes damaged = common_test::encrypt(gamelua_test::packed(good, Container::ZIP));
    // Flips a single bit in the middle and leaves the length as it was, so the damage cannot be
    // noticed by size.
    damaged[damaged.size() / 2] ^= 0x40;
    // The cases fail at different stages: decryption, opening the archive, finding an entry in it,
    // parsing, and building or running the script. The script sees the same outcome each time. The
    // two deep JSON texts are balanced and so well formed; with 200000 and 1000000 levels they
    // must be refused for passing the limit of 1000 and not overflow the stack.
    const struct {
        const char* what;
        const char* name;
        Bytes bytes;
        // The logged reason, where it matters.
        const char* detail = nullptr;
    } cases[] = {
        {"wrong key", "l.json",
         common_test::encrypt(gamelua_test::packed(good, Container::ZIP), Bytes(32, 7))},
        {"damaged bytes", "l.json", damaged},
        {"not encrypted", "l.json", gamelua_test::packed(good, Container::ZIP)},
        {"unknown archive", "l.json", common_test::encrypt(common_test::bytesOf(good))},
        {"empty zip", "l.json", common_test::encrypt(kestra_test::makeZip({}))},
        {"empty 7z", "l.json", common_test::encrypt(kestra_test::make7z({}))},
        {"folder entry", "l.json", common_test::encrypt(kestra_test::make7z({{"dir/", ""}}))},
        {"empty file", "l.json", Bytes()},
        {"random bytes", "l.json", Bytes(100, 0xA5)},
        {"malformed JSON", "l.json",
         common_test::encrypt(gamelua_test::packed("{\"world\":", Container::LZMA))},
        {"JSON unbalanced", "l.json",
         common_test::encrypt(
             gamelua_test::packed(std::string(10000, '[') + std::string(9999, ']'), Container::ZIP))},
        // Whole, but deeper than a script table may be.
        {"JSON 2e5 deep", "l.json",
         common_test::encrypt(gamelua_test::packed(
             "{\"world\":" + std::string(200000, '[') + std::string(200000, ']') + "}", Container::ZIP)),
         "levels/l.json: JSON nested deeper than 1000 levels for a Lua table"},
        {"JSON 1e6 deep", "l.json",
         common_test::encrypt(gamelua_test::packed(
             "{\"world\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}", Container::ZIP)),
         "levels/l.json: JSON nested deeper than 1000 levels for a Lua table"},
        {"Lua syntax", "l.lua", common_test::encrypt(gamelua_test::packed("world = {", Container::ZIP))},
        {"Lua error", "l.lua",
         common_test::encrypt(gamelua_test::packed("world = {} error('no')", Container::ZIP))},
        {"bytecode", "l.lua", common_test::encrypt(gamelua_test::packed("\x1bLua\x51", Container::ZIP))},
    };
    for (const auto& c : cases) {
        // Both forms are removed, because a JSON level wins over a Lua one and a leftover l.json
        // would hide the l.lua cases.
        data->remove("levels/l.json");
        data->remove("levels/l.lua");
        data->write(std::string("levels/") + c.name, c.bytes);
        // Clearing the log keeps the warning of the previous case from satisfying this one.
        log.lines.clear();
        buildScene();
        load("levels/l");
        EXPECT_TRUE(log.has(lang::log::WARNING, UNREADABLE)) << c.what;
        // The warning is the same for all cases; the exact reason goes to the log at debug level.
        if (c.detail) {
            EXPECT_TRUE(log.has(lang::log::DEBUG, c.detail)) << c.what;
        }
        expectEmptyScene();
        EXPECT_EQ(eval("gamelua.loadedObjects"), "previous") << c.what;
    }
}

TEST_F(LevelLoadTest, levelsCutAtEveryLengthAreRefused) {
    makeGame();
    const Bytes whole =
        common_test::encrypt(gamelua_test::packed(R"({"world":{"a":{"x":1}},"theme":"t"})", Container::ZIP));
    // Runs from the empty file to one byte short of the whole, so it includes cuts that fall
    // exactly between cipher blocks. The ASSERT checks stop at the first length that fails, which
    // keeps the output short.
    for (size_t n = 0; n < whole.size(); ++n) {
        data->write("levels/cut.json", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)));
        log.lines.clear();
        load("levels/cut");
        ASSERT_TRUE(log.has(lang::log::WARNING, UNREADABLE)) << n;
        ASSERT_FALSE(game->levelLoading);
    }
    // Cleared first, so that the theme read below can only come from the whole file.
    run("gamelua.loadedObjects = nil");
    data->write("levels/cut.json", whole);
    load("levels/cut");
    EXPECT_EQ(eval("gamelua.loadedObjects.theme"), "t");
}

// Set by the test around a load: stops a chunk that ran far past any budget, and records that it had to.
bool hostStopped = false;
// luaL_error does not return, so the flag has to be set before it.
void hostNet(lua_State* L, lua_Debug*) {
    hostStopped = true;
    luaL_error(L, "stopped by the test");
}

TEST_F(LevelLoadTest, luaLevelsThatNeverEndOrGrowWithoutEndDoNotLoad) {
    makeGame();
    lua_State* L = state->getState();
    // The first chunk runs forever while using almost no memory. The second doubles a string 27
    // times, to 2^27 or 134217728 characters, in very few instructions, so a limit on instructions
    // alone would not stop it.
    for (const char* chunk :
         {"world = {} while true do end", "s = 'x' for i = 1, 27 do s = s .. s end world = {}"}) {
        SCOPED_TRACE(chunk);
        level("levels/runaway.lua", chunk);
        buildScene();
        log.lines.clear();
        hostStopped = false;
        // A safety net for the test itself: after 100 million instructions the hook breaks off a
        // chunk that the loader failed to stop, so the test fails instead of hanging.
        lua_sethook(L, &hostNet, LUA_MASKCOUNT, 100'000'000);
        load("levels/runaway");
        // The host's own hook is back once the level is read.
        EXPECT_EQ(lua_gethook(L), &hostNet);
        lua_sethook(L, nullptr, 0, 0);
        // The loader must have ended the chunk by its own limits; if the net had to do it, the
        // load would look refused just the same.
        EXPECT_FALSE(hostStopped);
        EXPECT_TRUE(log.has(lang::log::WARNING, UNREADABLE));
        expectEmptyScene();
        EXPECT_EQ(eval("gamelua.loadedObjects"), "previous");
    }
    // The state must still work after both aborted chunks, and limits used up by one load must not
    // carry over to the next.
    level("levels/runaway.lua", "world = { box = { x = 1 } }");
    load("levels/runaway");
    EXPECT_EQ(eval("gamelua.loadedObjects.world.box.x"), "1");
}

TEST_F(LevelLoadTest, levelsWithValuesTheGameCannotUseDoNotLoad) {
    makeGame();
    // The refused values fall into three groups. Some numbers are not finite or do not fit a
    // float, whose largest value is about 3.4e38, also when nested or used as a key. Some fields
    // have the wrong type, and a numeric string does not pass for a number. Some numbers fit but
    // are too large for use: x = 200000, or a water level of 1e30 that together with a scale of
    // 1e30 would give 1e60.
    const struct {
        const char* name;
        const char* text;
    } refused[] = {
        {"l.json", R"({"world":{"ball":{"x":1e308,"y":2}}})"},
        {"l.json", R"({"world":{"ball":{"x":3,"y":-1e39}}})"},
        {"l.json", R"({"projectileCameraData":{"a":[1,[2,1e39]]}})"},
        {"l.lua", "world = { ball = { x = 0/0 } }"},
        {"l.lua", "levelParticles = { [1/0] = 'rain' }"},
        {"l.json", R"({"world":{"ball":5}})"},
        {"l.json", R"({"world":[{"x":1},2]})"},
        {"l.json", R"({"world":{"ball":{"x":"3"}}})"},
        {"l.json", R"({"world":{"ball":{"definition":{}}}})"},
        {"l.json", R"({"world":{"ball":{"color":"red"}}})"},
        {"l.json", R"({"world":"none"})"},
        {"l.json", R"({"theme":{}})"},
        {"l.json", R"({"water":3})"},
        {"l.json", R"({"physicsToWorld":"20"})"},
        {"l.json", R"({"themeLayerTags":"a"})"},
        {"l.json", R"({"doNotWaitForMovingObjects":1})"},
        {"l.json", R"({"joints":{"j":3}})"},
        {"l.json", R"({"world":{"ball":{"x":200000}}})"},
        {"l.json", R"({"joints":{"j":{"type":3,"x1":-1e6}}})"},
        {"l.json", R"({"water":{"waterLevel":1e30},"physicsToWorld":1e30})"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        data->remove("levels/l.json");
        data->remove("levels/l.lua");
        level(std::string("levels/") + c.name, c.text);
        buildScene();
        log.lines.clear();
        load("levels/l");
        EXPECT_TRUE(log.has(lang::log::WARNING, UNREADABLE));
        expectEmptyScene();
        EXPECT_EQ(eval("gamelua.loadedObjects"), "previous");
    }
    // The largest numbers that fit, fields the format does not know, and a table holding itself load.
    data->remove("levels/l.json");
    // Coordinates of 1e5 in either direction are still accepted. The number given as theme passes
    // where a table was refused, and the check of the values must end even though world contains
    // itself.
    level("levels/l.lua",
          "theme = 3 worldGravity = 3.4e38 world = { ball = { x = -1e5, y = 1e5, angle = -3.4e38, name = 7,"
          " custom = { 'any', true } } } joints = { j = { type = 'odd', x1 = 1e5 } } world.self = world");
    log.lines.clear();
    load("levels/l");
    EXPECT_FALSE(log.has(lang::log::WARNING, UNREADABLE));
    EXPECT_EQ(eval("gamelua.loadedObjects.world.ball.x"), "-100000");
}

TEST_F(LevelLoadTest, theLevelSetsTheThemeTags) {
    makeGame();
    // The tags are applied only when a theme is set, so the test supplies a minimal one with empty
    // color and layers tables.
    game->theme = new ThemeData(table("{color = {}, layers = {}}"), 0, 0, false, nullptr);
    level("levels/tags.lua", "themeLayerTags = {'a', 3, activeIndex = 2}");
    load("levels/tags");
    // The number 3 from the list becomes "3.000000", while activeIndex becomes "2" without
    // decimals. The tag "ground" is added for a level without water.
    EXPECT_EQ(ThemeData::shared().activeLayerTags, (std::set<std::string>{"2", "a", "3.000000", "ground"}));
    level("levels/wet.json", R"({"water":{"waterLevel":2},"physicsToWorld":10,"background":1})");
    load("levels/wet");
    // The tags are replaced and not added to: nothing of the first level remains, the background
    // number gives "1", and "water" takes the place of "ground".
    EXPECT_EQ(ThemeData::shared().activeLayerTags, (std::set<std::string>{"1", "water"}));
    EXPECT_TRUE(ThemeData::shared().waterOffsetEnabled);
    // The level's 2 is multiplied by physicsToWorld, 10, and negated.
    EXPECT_EQ(ThemeData::shared().levelWaterLevel, -20);
    // Without a theme the level loads all the same.
    game->theme = nullptr;
    load("levels/tags");
    EXPECT_EQ(eval("gamelua.loadedObjects.themeLayerTags.activeIndex"), "2");
    // The shared theme data outlives this game, so the changes are undone here to keep them from
    // other tests.
    ThemeData::shared().activeLayerTags.clear();
    ThemeData::shared().waterOffsetEnabled = false;
}

TEST_F(LevelLoadTest, scenesWithoutTheirTablesRaiseBeforeTearingDown) {
    makeGame();
    level("levels/ok.json", "{}");
    // Each setup breaks something the load needs before it may touch the scene: the table of world
    // objects, the table of dead blocks, or the particle callback.
    for (const char* setup : {"gamelua.objects.world = 5", "gamelua.deadBlocks = nil",
                              "function gamelua.loadParticles() error('particles broke') end"}) {
        buildScene();
        run(setup);
        const std::string error = scriptError("gamelua.loadLevel('levels/ok', '')");
        EXPECT_NE(error, "") << setup;
        // Three objects and two bodies are the complete scene from buildScene, so nothing was torn
        // down before the error.
        EXPECT_EQ(game->objects.size(), 3u) << setup;
        EXPECT_EQ(game->world->GetBodyCount(), 2) << setup;
        EXPECT_FALSE(game->levelLoading);
        EXPECT_EQ(eval("gamelua.loadedObjects"), "previous");
        // Repairs what the setup broke. The load that follows must then succeed, which shows that
        // the failed one left nothing behind that blocks it.
        run("function gamelua.loadParticles(flag) gamelua.loadParticlesArgument = flag end "
            "gamelua.deadBlocks = {} gamelua.objects.world = {}");
        load("levels/ok");
        EXPECT_TRUE(game->objects.empty());
    }
    EXPECT_NE(scriptError("gamelua.objects.world = 5 gamelua.loadLevel('levels/ok', '')")
                  .find("Tried to get a Lua table from index 'world', but type was NUMBER"),
              std::string::npos);
}

// Runs a script chunk from inside the world step, as a contact handler would.
struct InStep : b2ContactListener {
    // Takes over the world's contact handling for the lifetime of this object. The plain Box2D
    // filter lets bodies collide by the default rules, without asking the game about a body that
    // has no game object.
    InStep(gamelua::GameLua& game, std::function<std::string()> chunk) : game(game), chunk(std::move(chunk)) {
        game.world->SetContactListener(this);
        game.world->SetContactFilter(&filter);
    }
    // The game must be put back here, because the world would otherwise keep pointers to this
    // object and its filter after they are destroyed.
    ~InStep() override {
        game.world->SetContactListener(&game);
        game.world->SetContactFilter(&game);
    }
    // Runs while the world is locked. The chunk has to return its error as text, since an
    // exception must not pass through Box2D's step.
    void BeginContact(b2Contact*) override { errors.push_back(chunk()); }
    gamelua::GameLua& game;
    std::function<std::string()> chunk;
    b2ContactFilter filter;
    std::vector<std::string> errors;
};

TEST_F(LevelLoadTest, levelsDoNotLoadInsideAWorldStep) {
    makeGame();
    level("levels/ok.json", "{}");
    buildScene();
    // The joined pair does not collide; a box over "a" begins a contact in the next step.
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(0.5f, 0);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    // This body is made directly in the world and has no game object, so it counts among the
    // bodies only.
    game->world->CreateBody(&def)->CreateFixture(&box, 1);
    {
        // The block limits the lifetime of the listener: the game handles contacts again before
        // the load below.
        InStep step(*game, [&] { return scriptError("gamelua.loadLevel('levels/ok', '')"); });
        game->world->Step(1.f / 30, 10, 10);
        ASSERT_FALSE(step.errors.empty());
        EXPECT_NE(step.errors[0].find("cannot load while the world steps"), std::string::npos)
            << step.errors[0];
    }
    // The two counts of three differ in content: the bodies are a, b and the loose box, the
    // objects are a, b and the ghost without a body.
    EXPECT_EQ(game->world->GetBodyCount(), 3);
    EXPECT_EQ(game->objects.size(), 3u);
    EXPECT_FALSE(game->levelLoading);
    // The same load works once the step is over, so the refusal left no lasting state.
    load("levels/ok");
    EXPECT_TRUE(game->objects.empty());
}

using LevelSaveTest = LevelsTest;

TEST_F(LevelSaveTest, savedLevelsKeepOnlyTheFieldsOfTheFormat) {
    makeGame();
    // Mixes fields of the format with values that must be dropped or converted: names equal to
    // their key, numbers at their default, numeric strings, a function, and entries that are not
    // tables where a table is expected.
    run(R"(
        local o = gamelua.objects
        o.theme = 3
        o.physicsToWorld = 20
        o.background = 2
        o.cache = {x = 1}
        o.doNotWaitForMovingObjects = 'yes'
        o.water = {waterLevel = 1}
        o.joints = {j1 = {name = 'j1', x1 = 0, y1 = 2, x2 = '0', coordType = 1, end1 = 'a', flag = true,
                          n = '5', f = print, limits = {1, 2}},
                    j2 = {name = 'other'}, notTable = 3}
        o.world = {
            box = {name = 'box', x = 123.4567, y = '2', scaleX = 1, scaleY = 0.5, angle = 0, velocity = 3,
                   definition = 'crate', overrides = {hp = 5}},
            ball = {name = 'round', scaleX = 0, angle = 0.25, emitterParticle = 7, z_order = 3,
                    drawWithAdditiveBlending = false, definition = 12},
            junk = 5}
        gamelua.saveLevel('levels/custom')
    )");
    // The keys come out sorted. j1 loses its name because it equals the key, while "other" and
    // "round" differ and stay. A zero is left out even when written as '0', and '5' becomes the
    // number 5. In the world, x and y are always written, so ball gets 0 for both, and its
    // definition of 12, not being a string, becomes empty. scaleX is dropped at 1 as well as at 0.
    EXPECT_EQ(
        saved("levels/custom"),
        R"({"joints":{"j1":{"end1":"a","flag":true,"limits":[1,2],"n":5,"y1":2},"j2":{"name":"other"}},)"
        R"("physicsToWorld":20,"theme":"3","water":{"waterLevel":1},"world":{"ball":{"angle":0.25,)"
        R"("definition":"","drawWithAdditiveBlending":false,"emitterParticle":"7","name":"round","x":0,)"
        R"("y":0,"z_order":3},"box":{"definition":"crate","overrides":{"hp":5},"scaleY":0.5,"x":123.4567,)"
        R"("y":2}}})");
    // The scripts' own tables are read, not changed.
    EXPECT_EQ(eval("gamelua.objects.world.ball.emitterParticle + 1"), "8");
    EXPECT_EQ(eval("gamelua.objects.joints.j1.coordType"), "1");
}

TEST_F(LevelSaveTest, aLevelWithoutWorldGetsAnEmptyOne) {
    makeGame();
    run("gamelua.objects.world = nil gamelua.objects.worldGravity = 9.5 gamelua.saveLevel('bare')");
    EXPECT_EQ(saved("bare"), R"({"world":{},"worldGravity":9.5})");
}

TEST_F(LevelSaveTest, savingReplacesTheFileOnlyWithAWholeText) {
    makeGame();
    run("gamelua.objects.world = {a = {x = 1}} gamelua.saveLevel('levels/l')");
    run("gamelua.objects.world = {b = {x = 2}} gamelua.saveLevel('levels/l')");
    // Only b remains, so the second save replaced the file and did not merge with the first one.
    const std::string second = R"({"world":{"b":{"definition":"","x":2,"y":0}}})";
    EXPECT_EQ(saved("levels/l"), second);

    // A table with no JSON form raises and keeps the file.
    EXPECT_NE(scriptError("gamelua.objects.world.b.overrides = {1, a = 2} gamelua.saveLevel('levels/l')"),
              "");
    EXPECT_EQ(saved("levels/l"), second);

    // A write that fails part way (the file size limit) raises and keeps the file.
    run("gamelua.objects.world.b.overrides = {text = string.rep('x', 100000)}");
    // A write past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with an error instead, and that error is what the test needs.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit is lowered, so the process may raise it again afterwards. The text of
    // 100000 characters passes 4096 bytes part way through the write.
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The error is kept and judged after limit and handler are restored, so that the test's own
    // output is not cut off by them.
    const std::string error = scriptError("gamelua.saveLevel('levels/l')");
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_NE(error, "");
    EXPECT_EQ(saved("levels/l"), second);
    // One entry means that the failed write has left no partial or temporary file beside the
    // level.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(appData + "data/levels"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(LevelSaveTest, levelNamesStayInsideTheSavedLevels) {
    makeGame();
    for (const char* name : {"../escape", "levels/../../x", "/abs", "", "a/.."}) {
        EXPECT_NE(scriptError(std::string("gamelua.saveLevel('") + name + "')").find("Refused level name"),
                  std::string::npos)
            << name;
    }
    // Every name here contains "temp", so the rule that only temporary levels may be removed would
    // let them through; the path itself has to be the reason for the refusal.
    for (const char* name : {"temp/../x", "/temp", "../temp", "temp/../../data/x"}) {
        writeFile(appData + "x.json", "{}");
        EXPECT_NE(scriptError(std::string("gamelua.removeTemporaryLevel('") + name + "')"), "") << name;
        EXPECT_TRUE(exists(appData + "x.json"));
    }
    EXPECT_FALSE(exists(dir + "escape.json"));
    // Two dots inside a name are no step to the parent folder, so the check must look at whole
    // path parts and not search for "..".
    run("gamelua.saveLevel('a..b')");
    EXPECT_TRUE(exists(appData + "data/a..b.json"));
}

TEST_F(LevelSaveTest, temporaryLevelsAreRemovedWithTheirEmptyFolder) {
    makeGame();
    run("gamelua.saveLevel('levels/level_temp_1') gamelua.saveLevel('levels/level_temp_2')");
    writeFile(appData + "data/other/temp.lua", "x = 1");
    // The second level is still in the folder, so only the file goes; the folder follows when its
    // last level is removed.
    run("gamelua.removeTemporaryLevel('levels/level_temp_1')");
    EXPECT_FALSE(exists(appData + "data/levels/level_temp_1.json"));
    EXPECT_TRUE(exists(appData + "data/levels/level_temp_2.json"));
    run("gamelua.removeTemporaryLevel('levels/level_temp_2')");
    EXPECT_FALSE(exists(appData + "data/levels"));
    // The level exists only as a .lua file, so removal covers that form as well as .json.
    run("gamelua.removeTemporaryLevel('other/temp')");
    EXPECT_FALSE(exists(appData + "data/other"));
    EXPECT_TRUE(exists(appData + "data"));

    // Nothing to remove: nothing happens; the saved-level folder itself stays.
    run("gamelua.saveLevel('temp') gamelua.removeTemporaryLevel('levels/level_temp_3')");
    run("gamelua.removeTemporaryLevel('temp')");
    EXPECT_TRUE(exists(appData + "data"));

    // The name has no "temp" in it, so the call raises before it looks for a file; no such level
    // was ever saved here.
    EXPECT_NE(scriptError("gamelua.removeTemporaryLevel('levels/level1')")
                  .find("Attempted to remove level levels/level1 that apparently isn't temporary."),
              std::string::npos);
    EXPECT_NE(scriptError("gamelua.removeTemporaryLevel('tmp')"), "");
}

} // namespace
