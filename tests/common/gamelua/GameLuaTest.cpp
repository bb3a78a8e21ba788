/*
 * Tests how a GameLua object is built, driven and torn down, seen from both C++ and Lua. A test
 * puts its settings and scripts in place, calls make(), and then checks members, the log, or Lua
 * expressions through isTrue(). The order counts: options.lua runs during make(), while
 * gamelogic.lua is read later by updateValues(), so a script has to be written before the call
 * that loads it. The Lua state outlives the game object, which lets the teardown tests inspect Lua
 * values after game.reset().
 */
#include "GameLuaFixture.h"

#include "audio/AudioOutput.h"
#include "data/DataFiles.h"
#include "framework/App.h"
#include "game/Resources.h"
#include "gamelua/VeltraCloudManager.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaException.h"
#include "veltra/social/Social.h"
#include "veltra/social/SocialServiceManager.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using gamelua_test::GameLuaTest;

// Runs as a namespace-scope initialiser, so OpenAL Soft finds the null driver selected before a
// test opens an audio device. The last argument, 1, replaces a value already in the environment.
const bool nullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// Puts "return " in front of the text and runs it as a chunk, so the text must be an expression,
// not a statement. Text that does not compile gives false. Lua truthiness applies to the result: 0
// and '' count as true, so the checks compare explicitly.
bool isTrue(lua::LuaState& state, const std::string& expression) {
    const std::string chunk = "return " + expression;
    lua_State* L = state.getState();
    lua::StackGuard guard(L);
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "check") != 0) return false;
    lua_pcall(L, 0, 1, 0);
    return lua_toboolean(L, -1) != 0;
}

TEST_F(GameLuaTest, everyApiNameIsAFunctionAndUnbuiltOnesSaySo) {
    make();
    for (const char* name : gamelua::GameLua::apiNames())
        EXPECT_TRUE(isTrue(*state, std::string("type(gamelua.") + name + ") == 'function'")) << name;
    // Pins the size of the API. Adding or removing a name means changing this number too.
    EXPECT_EQ(gamelua::GameLua::apiNames().size(), 233u);
    // Any function still without a body says which one it is.
    for (const char* name : gamelua::GameLua::apiNames()) {
        // Calls the function without arguments under pcall. The probe passes if the call succeeds,
        // if it fails for some other reason such as a bad argument, or if the "not built yet"
        // error names this very function. The arguments 1, true make find() search for plain text,
        // so the dot in "gamelua." is not a pattern.
        const std::string probe = std::string("local ok, e = pcall(gamelua.") + name +
                                  ") return ok or not tostring(e):find('is not built yet', 1, true) or "
                                  "tostring(e):find('gamelua." +
                                  name + " is', 1, true) ~= nil";
        // The probe starts with a local statement, which cannot follow "return", so it is wrapped
        // in a function that is called on the spot.
        EXPECT_TRUE(isTrue(*state, "(function() " + probe + " end)()")) << name;
    }
}

TEST_F(GameLuaTest, publishesItsFields) {
    make();
    // Each entry is a complete Lua expression that also serves as its own failure message.
    // Comparing with nil rather than false matters for gfxLowQualityOverride: without an override
    // the field is absent. The screen width is taken from the context, so the check follows
    // whatever size the fixture uses.
    const std::string checks[] = {"gamelua.multitouchZoom.zoomCoolingTime == -1",
                                  "gamelua.cloudFeaturesEnabled == true",
                                  "gamelua.iapEnabled == true",
                                  "gamelua.gfxLowQualityOverride == nil",
                                  "gamelua.isHDVersion == false",
                                  "gamelua.scriptPath == 'scripts'",
                                  "gamelua.deviceModel == 'iphone'",
                                  "gamelua.levelPath == 'levels'",
                                  "type(gamelua.keyPressed) == 'table'",
                                  "type(gamelua.cursor) == 'table'",
                                  "type(gamelua.clippedText) == 'table'",
                                  "type(gamelua.objects) == 'table'",
                                  "type(gamelua.nuked) == 'table'",
                                  "type(gamelua.settings) == 'table'",
                                  "type(gamelua.uid_data) == 'table'",
                                  "type(gamelua.uniqueDeviceId) == 'string'",
                                  "#gamelua.uniqueDeviceId == 40",
                                  "type(gamelua.uniqueInstallationId) == 'string'",
                                  "gamelua.screenWidth == " + std::to_string(context->getWidth()),
                                  "type(particles) == 'table'"};
    for (const std::string& check : checks)
        EXPECT_TRUE(isTrue(*state, check)) << check;
}

TEST_F(GameLuaTest, lowQualityOverrideIsPublishedOnlyWhenSet) {
    // The setting has to be in the config before make(), because the field is already published
    // when make() returns.
    config.gfxLowQualityOverride = true;
    make();
    EXPECT_TRUE(isTrue(*state, "gamelua.gfxLowQualityOverride == true"));
}

TEST_F(GameLuaTest, optionsRunInTheirOwnEnvironmentBeforeTheApi) {
    // The script records what it can see while it runs. It reaches type() through _G, and its bare
    // assignment to ownGlobal shows where plain globals of this script end up.
    script("scripts/options.lua", "gamelua.sawCreateBox = _G.type(gamelua.createBox)\n"
                                  "gamelua.optionValue = 7\n"
                                  "ownGlobal = 1\n");
    make();
    // The string 'nil' comes from type(): createBox was not registered yet when the options ran,
    // although it is there once make() has returned.
    EXPECT_TRUE(isTrue(*state, "gamelua.sawCreateBox == 'nil'"));
    EXPECT_TRUE(isTrue(*state, "gamelua.optionValue == 7"));
    // The bare global reaches neither the gamelua table nor the real globals, so an options script
    // must write to gamelua explicitly to hand a value on.
    EXPECT_TRUE(isTrue(*state, "gamelua.ownGlobal == nil and ownGlobal == nil"));
    EXPECT_EQ(log.count("Unable to load lua file scripts/options.lua"), 0);
}

TEST_F(GameLuaTest, missingOptionsLogOneErrorAndStartUpGoesOn) {
    // No options script is written here, and make() still has to return normally.
    make();
    EXPECT_EQ(log.count("Unable to load lua file scripts/options.lua"), 1);
}

TEST_F(GameLuaTest, cloudDataDirsRegisterTheirPacks) {
    script("scripts/options.lua", "gamelua.g_cloudDataDirs = {{path = 'a', pack = 'p'}}");
    make();
    // The entry is registered under its pack, 'p', and not under its path, 'a'.
    EXPECT_TRUE(hasCloudDataDir("p"));
    EXPECT_FALSE(hasCloudDataDir("a"));
}

TEST_F(GameLuaTest, aCloudDataDirThatIsNoTableEndsConstruction) {
    script("scripts/options.lua", "gamelua.g_cloudDataDirs = {'a'}");
    // Unlike a missing options file, a malformed list makes the exception leave make(). The index
    // is the Lua array key 1 printed as a floating-point number, and the whole text is compared.
    EXPECT_EQ(thrownText<lua::LuaException>([&] { make(); }),
              "Tried to get a Lua table from index '1.000000', but type was STRING");
}

TEST_F(GameLuaTest, scoreOverridesAreLoggedAndReported) {
    config.performanceScoreOverride = 2;
    config.memoryScoreOverride = 1;
    gamelua::GameLua& lua = make();
    EXPECT_TRUE(log.has(lang::log::WARNING, "Overriding performance score! with 2"));
    EXPECT_TRUE(log.has(lang::log::WARNING, "Overriding memory score! with 1"));
    EXPECT_EQ(lua.getPerformanceScore(), 2);
    EXPECT_EQ(lua.getMemoryScore(), 1);
}

// Records the URLs the social service is offered.
class UrlService : public nbx::BaseSocialService {
public:
    bool isLoggedIn() override { return false; }
    void loginWithParams(const std::map<std::string, std::string>&, const LoginCompletion&) override {}
    void logout() override {}
    void startRequest(const std::shared_ptr<const nbx::SocialServiceRequest>&, const RequestCompletion&) override {}
    bool onOpenUrl(const nbx::SocialUrl& url, nbx::Social::AppLinkData*, const std::string& source) override {
        urls.push_back(std::string(url ? url->toString() : "none").append(" from ").append(source));
        return true;
    }
    void onActivate(bool) override {}
    std::string serviceName() const override { return "Facebook"; }
    std::string displayName() const override { return "Facebook"; }
    std::vector<std::string> urls;
};

TEST_F(GameLuaTest, launchUrlsGoToTheCloudLibraryNotTheScripts) {
    // The script offers a handler with a tempting name. If the event were passed on to scripts,
    // the flag would be set and the last check before teardown would fail.
    script("scripts/options.lua", "function gamelua.loadFromURL() gamelua.scriptSawUrl = true end");
    auto adapter = std::make_shared<UrlService>();
    // The manager is shared by the whole process, so it is reset before the factory is swapped and
    // the service configured.
    nbx::SocialServiceManager::sharedInstance().reset();
    // The factory hands out the adapter the test itself holds, so the recorded URLs can be read
    // from here.
    nbx::SocialServiceManager::setTestFactory("FacebookService",
                                              nbx::SocialServiceFactory{nullptr, [adapter] { return adapter; }});
    nbx::Social::getInstance().configure({nbx::Social::Facebook});
    make();
    // The arguments are the URL and its source. The next check expects the URL to be recorded
    // already, so delivery has to finish before fire() returns.
    lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_LOAD_FROM_URL,
                                                    std::string("fb123://authorize"), std::string("browser"));
    ASSERT_EQ(adapter->urls.size(), 1u);
    EXPECT_EQ(adapter->urls[0], "fb123://authorize from browser");
    EXPECT_TRUE(isTrue(*state, "gamelua.scriptSawUrl == nil"));
    // The subscription ends with the object.
    game.reset();
    lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_LOAD_FROM_URL, std::string("x://y"),
                                                    std::string(""));
    EXPECT_EQ(adapter->urls.size(), 1u);
    nbx::SocialServiceManager::setTestFactory("FacebookService", std::nullopt);
    nbx::SocialServiceManager::sharedInstance().reset();
}

TEST_F(GameLuaTest, startUpAssetsLimitTheTrackVoices) {
    script("scripts/gamelogic.lua", "function updateValues() end\n"
                                    "function createStartUpAssets() created = (created or 0) + 1 end");
    gamelua::GameLua& lua = make();
    audio::AudioOutput* output = resources->getResources().createAudioOutput();
    ASSERT_NE(output, nullptr);
    // updateValues() loads the file that defines createStartUpAssets(), so it has to come first.
    lua.updateValues("scripts/gamelogic.lua");
    lua.createStartUpAssets();
    // The counter starts from nothing and adds one per call, so 1 means exactly one call. It is
    // found in gamelua because globals of the game logic script land there, unlike those of
    // options.lua.
    EXPECT_TRUE(isTrue(*state, "gamelua.created == 1"));
    // Limits for tracks 1 to 5. Tracks count from 1 and the array from 0, so track 2 is compared
    // with expected[1], which is 6.
    const int expected[] = {4, 6, 3, 3, 3};
    for (int track = 1; track <= 5; ++track)
        EXPECT_EQ(output->getTrackVoiceLimit(track), expected[track - 1]) << track;
}

TEST_F(GameLuaTest, gameLogicLoadsOnlyWhenItRunsWhole) {
    struct Case {
        const char* text;
        bool loaded;
    };
    // In order: a file that runs whole, a syntax error, an error while the file runs, and an error
    // inside updateValues() after the file has loaded. The last two are markers: "" selects a file
    // written without script(), nullptr a file that is absent.
    const Case cases[] = {
        {"function updateValues() valuesUpdated = true end", true},
        {"function updateValues( end", false},
        {"error('broken')", false},
        {"function updateValues() error('late') end", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        const std::string what = c.text ? *c.text ? c.text : "(not encoded)" : "(missing)";
        if (!c.text) {
            data->remove("scripts/gamelogic.lua");
        } else if (!*c.text) {
            // The Lua text itself is valid, but it is written raw instead of through script(), and
            // that alone has to make the load fail.
            data->write("scripts/gamelogic.lua", "function updateValues() end");
        } else {
            script("scripts/gamelogic.lua", c.text);
        }
        // The log is emptied for each case, otherwise a failure logged by an earlier one would
        // count for this one.
        log.lines.clear();
        gamelua::GameLua& lua = make();
        lua.updateValues("scripts/gamelogic.lua");
        EXPECT_EQ(lua.gameLogicLoaded, c.loaded) << what;
        if (c.loaded) {
            EXPECT_TRUE(isTrue(*state, "gamelua.valuesUpdated == true"));
        }
        // A failure names the file, whatever it was.
        bool named = false;
        // make() logs an error about the absent options.lua as well, so the line must begin with
        // the text for gamelogic.lua. rfind() with position 0 matches only at the start.
        for (const auto& line : log.lines)
            named |= line.level == lang::log::ERROR &&
                     line.message.rfind("Unable to load lua file scripts/gamelogic.lua: ", 0) == 0;
        EXPECT_EQ(named, !c.loaded) << what;
        // The object is dropped before the next round builds another one.
        game.reset();
    }
}

TEST_F(GameLuaTest, blockTableIsKept) {
    script("scripts/blocks.lua", "wood = {strength = 3}");
    gamelua::GameLua& lua = make();
    lua.loadBlockTable();
    ASSERT_FALSE(lua.blockTable.isEmpty());
    // The script's global wood has become an entry of blockTable, readable from C++ after the
    // load.
    EXPECT_EQ(lua.blockTable.getTable("wood").get<float>("strength"), 3.0f);
}

TEST_F(GameLuaTest, teardownCallsPlaytimeOnceAndDestroysBodiesFirst) {
    script("scripts/gamelogic.lua", "function updateValues() end\n"
                                    "function calculatePlaytime() playtimeCalls.n = playtimeCalls.n + 1 end");
    // The counter is a table so that both names share it: the script changes it through gamelua,
    // and the test reads it through the globals after the game is gone. A plain number would have
    // been copied.
    run("playtimeCalls = {n = 0}");
    gamelua::GameLua& lua = make();
    lua.set("playtimeCalls", state->getGlobals()->getTable("playtimeCalls"));
    lua.updateValues("scripts/gamelogic.lua");
    // Each object holds a Box2D body made in lua.world. The world owns the memory of its bodies,
    // so at teardown the objects have to give them up while the world still exists.
    for (const char* name : {"b", "a"}) {
        auto object = std::make_unique<GameObject>(lua.world.get());
        object->setSize(1, 1);
        object->createBody();
        lua.objects[name] = std::move(object);
    }
    game.reset();
    EXPECT_TRUE(isTrue(*state, "playtimeCalls.n == 1"));
}

TEST_F(GameLuaTest, aFailingPlaytimeScriptIsLoggedAndTeardownGoesOn) {
    script("scripts/gamelogic.lua", "function updateValues() end\n"
                                    "function calculatePlaytime() error('no clock') end");
    make().updateValues("scripts/gamelogic.lua");
    // The script error is raised during teardown, so it has to be caught and logged there for
    // reset() to return.
    game.reset();
    bool logged = false;
    for (const auto& line : log.lines)
        logged |=
            line.level == lang::log::ERROR && line.message.find("calculatePlaytime") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(GameLuaTest, cloudServicesTakeTheCustomerString) {
    script("scripts/options.lua", "gamelua.customerString = 42");
    gamelua::GameLua& lua = make();
    lua.createCloudServices(config);
    ASSERT_TRUE(lua.getCloudManager());
    // The script gave the number 42, and the manager receives it as text.
    EXPECT_EQ(lua.getCloudManager()->getCustomerString(), "42");
    EXPECT_NE(lua.textResources, nullptr);
}

TEST_F(GameLuaTest, aCustomerStringOfAnotherTypeIsEmpty) {
    script("scripts/options.lua", "gamelua.customerString = {}");
    gamelua::GameLua& lua = make();
    lua.createCloudServices(config);
    // A table has no text form here, so the result is an empty string rather than an error.
    EXPECT_EQ(lua.getCloudManager()->getCustomerString(), "");
}

} // namespace
