#include "DemoFixture.h"

#include "lua/LuaException.h"
#include "objects/GameObject.h"

#include <gmock/gmock.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using demo_test::DemoGameTest;
using ::testing::HasSubstr;

// The scene as built: each object's shape, size and place, and the joints by name.
struct Scene {
    std::map<std::string, std::tuple<int, float, float, float, float, float>> objects;
    std::set<std::string> joints;
    bool operator==(const Scene&) const = default;
};

Scene sceneOf(gamelua::GameLua& game) {
    Scene scene;
    for (const auto& [name, object] : game.objects)
        scene.objects[name] = {int(object->shapeType), object->width, object->height,
                               object->radius,         object->x,     object->y};
    for (const auto& joint : game.joints)
        scene.joints.insert(joint.name);
    return scene;
}

TEST_F(DemoGameTest, theLevelPlaysUntilNothingMovesAndTheBestScoreIsKept) {
    start();
    ASSERT_TRUE(game().gameLogicLoaded);
    // Which blocks the script removes, before it removes them.
    run("local remove = gamelua.removeBlocks\n"
        "gamelua.removedNames = {}\n"
        "gamelua.removeBlocks = function()\n"
        "  for name in pairs(gamelua.deadBlocks) do gamelua.removedNames[name] = true end\n"
        "  remove()\n"
        "end");
    frame();
    ASSERT_TRUE(
        isTrue("type(gamelua.loadedObjects) == 'table' and type(gamelua.loadedObjects.world) == 'table'"));
    ASSERT_EQ(number("(function() local n = 0 for _ in pairs(gamelua.loadedObjects.world) do n = n + 1 end "
                     "return n end)()"),
              9);
    for (const char* name : {"ground", "ball", "box_l1", "box_l3", "box_r2", "plank"}) {
        ASSERT_EQ(game().objects.count(name), 1u) << name;
        EXPECT_NE(game().objects.at(name)->body, nullptr) << name;
    }
    EXPECT_EQ(game().joints.size(), 1u);

    // Some box falls (y points down), then everything comes to rest.
    std::map<std::string, float> startY;
    for (const auto& [name, object] : game().objects)
        startY[name] = object->y;
    int fellAt = -1, settledAt = -1;
    for (int i = 1; i < 600 && settledAt < 0; ++i) {
        frame();
        for (const auto& [name, object] : game().objects)
            if (fellAt < 0 && name.rfind("box_", 0) == 0 && object->y > startY[name] + 0.5f) fellAt = i;
        if (fellAt > 0 && isTrue("gamelua.hasMovingObjects == false")) settledAt = i;
    }
    EXPECT_GT(fellAt, 0) << "no box fell";
    EXPECT_GT(settledAt, 0) << "still moving after 600 frames";
    EXPECT_GT(number("gamelua.projectileHits"), 0);
    EXPECT_GT(number("gamelua.blockHits"), 0);

    // The dead blocks are gone from the script's world and from the object map.
    const int removed =
        int(number("(function() local n = 0 for name in pairs(gamelua.removedNames) do n = n + 1 "
                   "if gamelua.objects.world[name] ~= nil then return -100 end end return n end)()"));
    EXPECT_GT(removed, 0);
    for (const char* name : {"box_l1", "box_l2", "box_l3", "box_r1", "box_r2", "box_r3", "plank"})
        if (isTrue(std::string("gamelua.removedNames.") + name + " == true")) {
            EXPECT_EQ(game().objects.count(name), 0u) << name;
            EXPECT_FALSE(game().hasObject(name)) << name;
        }

    // Settled: the best score went into an encrypted save.
    for (int i = 0; i < 30 && !isTrue("gamelua.g_safeToQuit == true"); ++i)
        frame();
    ASSERT_TRUE(isTrue("gamelua.g_safeToQuit == true"));
    // The application sees it from the next frame on.
    frame();
    EXPECT_TRUE(app->isSafeToQuit());
    const double best = number("gamelua.highscores.best");
    EXPECT_GT(best, 0);
    ASSERT_TRUE(exists(appData + "highscores.lua"));
    const std::string saved = readFile(appData + "highscores.lua");
    EXPECT_EQ(saved.find("best"), std::string::npos);
    EXPECT_EQ(saved.size() % 16, 0u);

    // A second start on the same folders reads it back.
    stop();
    forgetSettings();
    start();
    EXPECT_EQ(number("gamelua.highscores.best"), best);
}

TEST_F(DemoGameTest, theLuaLevelBuildsTheSameSceneAsTheJsonOne) {
    start();
    game().callFunction("startLevel", std::string("levels/demo1"));
    const Scene json = sceneOf(game());
    ASSERT_EQ(json.objects.size(), 9u);
    ASSERT_EQ(json.joints.size(), 1u);
    game().callFunction("startLevel", std::string("levels/demo2"));
    EXPECT_TRUE(sceneOf(game()) == json);
    EXPECT_TRUE(isTrue("gamelua.loadedObjects.world.plank.strength == 30"));
}

TEST_F(DemoGameTest, everyRegisteredFunctionIsBuilt) {
    start();
    // An unbuilt function is the stub closure whose one upvalue is its own name; built ones hold the
    // object and member pointers.
    lua_State* L = app->luaState->getState();
    for (const char* name : gamelua::GameLua::apiNames()) {
        lua::StackGuard guard(L);
        lua::detail::pushTable(L, game());
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        ASSERT_TRUE(lua_isfunction(L, -1)) << name;
        const char* upvalue = lua_getupvalue(L, -1, 1);
        EXPECT_FALSE(upvalue && lua_type(L, -1) == LUA_TSTRING) << "gamelua." << name << " is not built yet";
    }
    // And a call of one as the scripts make it reaches its body.
    EXPECT_TRUE(isTrue("gamelua.isPhysicsEnabled() == false"));
}

// Damaged bundles: each stops with its cause named, or goes on and says what is missing; none crashes.
TEST_F(DemoGameTest, aDamagedBundleIsRefusedOrReportedByName) {
    struct Case {
        const char* what;
        std::function<void(const std::string& bundle)> damage;
        // Empty: the game starts and runs.
        std::string refusal;
        std::string logged;
    };
    const auto truncate = [](const std::string& path, size_t size) {
        std::string text = readFile(path);
        text.resize(std::min(size, text.size()));
        writeFile(path, text);
    };
    const std::vector<Case> cases = {
        {"missing game logic",
         [](const std::string& bundle) { std::filesystem::remove(bundle + "scripts/gamelogic.lua"); },
         "attempt to call", "scripts/gamelogic.lua"},
        {"damaged sheet", [&](const std::string& bundle) { truncate(bundle + "images/demo.json", 40); },
         "Cannot load images/demo.json", ""},
        {"damaged font", [&](const std::string& bundle) { truncate(bundle + "fonts/FONT_BASIC.fnt", 30); },
         "Cannot load fonts/FONT_BASIC.fnt", ""},
        {"damaged level", [&](const std::string& bundle) { truncate(bundle + "levels/demo1.json", 50); }, "",
         "Level levels/demo1 did not load"},
        {"short data key",
         [](const std::string& bundle) {
             std::string info = readFile(bundle + "Info.json");
             const size_t at = info.find("\"KESTRA_DATA_KEY\": \"") + 20;
             info.erase(at, 10);
             writeFile(bundle + "Info.json", info);
         },
         "Setting KESTRA_DATA_KEY must be 64 hexadecimal digits", ""},
        {"another data key",
         [](const std::string& bundle) {
             std::string info = readFile(bundle + "Info.json");
             const size_t at = info.find("\"KESTRA_DATA_KEY\": \"") + 20;
             info.replace(at, 64, std::string(64, '7'));
             writeFile(bundle + "Info.json", info);
         },
         "Failed to decrypt input data", "Unable to load lua file scripts/options.lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.damage(bundle);
        demo_test::LogLines log;
        std::string refusal;
        try {
            start();
            for (int i = 0; i < 3; ++i)
                frame();
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        if (c.refusal.empty()) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_THAT(refusal, HasSubstr(c.refusal));
        }
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.has(c.logged)) << c.logged;
        }
        stop();
    }
}

} // namespace
