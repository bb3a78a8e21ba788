/*
 * Takes the application from configure and construction through initGame() and single frames, with
 * a context that logs its calls, an OS interface without effects and a bundle written for each
 * test. The game logic is a short Lua script whose hooks append their names to gamelua.calls, so a
 * test can check which hooks ran and in what order. The script and the cloud settings must be in
 * place before start-up reads them. A start uses up the folder names, so GameApp::configure() must
 * run again before another one.
 */
#include "GameLuaFixture.h"

#include "audio/AudioOutput.h"
#include "framework/OSInterface.h"
#include "gamelua/AnalyticsServiceListener.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLuaConfig.h"
#include "gamelua/Login.h"
#include "gamelua/PlayFabWrapper.h"
#include "gamelua/ScriptFiles.h"
#include "gamerservices/Configuration.h"
#include "gamerservices/GamerService.h"
#include "kestra/net/TestServer.h"
#include "lang/Analytics.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaException.h"
#include "native/ServerTimeStamp.h"
#include "pf/AnalyticsClient.h"
#include "pf/AppSettings.h"
#include "pf/DeviceID.h"
#include "pf/LocalNotifications.h"
#include "playfab/Settings.h"
#include "veltra/core/Lifecycle.h"
#include "veltra/social/Social.h"
#include "veltra/social/SocialServiceManager.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using common_test::Bytes;
using gamelua::GameApp;

// Set while the program's statics are built, before a test can open an audio device: OpenAL Soft
// then uses its null backend and needs no sound hardware. The variable only gives the call a place
// to run.
const bool nullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

const std::string SECRET = "0123456789abcdefghijklmnopqrstuv";

// A recording context that also logs the frame's calls in order.
class FrameContext : public render::test::CompositeContext {
public:
    std::vector<std::string> calls;
    std::string folder;
    // What capture() writes out, so a test can compare the saved file with it.
    std::string captured = "PNG frame";

    void setEffectFolder(const std::string& f) override {
        folder = f;
        calls.push_back("effectFolder " + f);
    }
    const std::string& getEffectFolder() const override { return folder; }
    gr::Shader* createShader(const std::string& name, int flags) override {
        calls.push_back("shader " + name);
        return CompositeContext::createShader(name, flags);
    }
    void beginScene() override { calls.push_back("begin"); }
    void endScene() override { calls.push_back("end"); }
    // Only the colour is logged; the three flags are dropped, so the tests cannot see which
    // buffers were cleared.
    void clear(uint32_t color, bool, bool, bool) override {
        calls.push_back("clear " + std::to_string(color));
    }
    void present() override {
        CompositeContext::present();
        calls.push_back("present");
    }
    void capture(io::OutputStream* out, io::FileFormat format) override {
        calls.push_back("capture " + std::to_string(int(format)));
        out->write(captured.data(), captured.size());
    }
    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
};

// An OS interface without effects: requests are swallowed, and questions get an empty or negative
// answer unless a test sets audioOff.
class TestOS : public framework::OSInterface {
public:
    std::string getRootPath() const override { return ""; }
    void setResolution(int, int) override {}
    void setOrientation(gr::Context::OrientationType) override {}
    void enableScreenSaver(bool) override {}
    bool shouldDisableAudio() const override { return audioOff; }
    void resumeUpdates() override {}
    void pauseUpdates() override {}
    bool captureMouse(bool) override { return false; }
    bool isMouseCaptured() const override { return false; }
    bool setMousePosition(int, int) override { return false; }
    // Must be set before start-up, which carries it over into the scripts' settings.
    bool audioOff = false;
};

// Answers whether the Facebook service reaches it.
class LoggedInService : public nbx::BaseSocialService {
public:
    bool isLoggedIn() override { return true; }
    void loginWithParams(const std::map<std::string, std::string>&, const LoginCompletion&) override {}
    void logout() override {}
    void startRequest(const std::shared_ptr<const nbx::SocialServiceRequest>&, const RequestCompletion&) override {}
    bool onOpenUrl(const nbx::SocialUrl&, nbx::Social::AppLinkData*, const std::string&) override { return false; }
    void onActivate(bool) override {}
    std::string serviceName() const override { return "Facebook"; }
    std::string displayName() const override { return "Facebook"; }
};

// Records the sessions it is asked for.
class RecordingPlayFab : public gamelua::PlayFabWrapper {
public:
    using PlayFabWrapper::PlayFabWrapper;
    // Adds " create" to the id when an account may be made, so comparing with the bare id also
    // checks that flag. The callback gets its success before this returns, while the real
    // wrapper's answer comes in a later update.
    void startSession(const std::string& customId, bool createAccount, Callback callback) override {
        sessions.push_back(customId + (createAccount ? " create" : ""));
        if (callback) callback(true, "Guest");
    }
    std::vector<std::string> sessions;
};

// The scripts' hooks write what they see into gamelua.calls.
const char* const LOGIC =
    "calls = {}\n"
    "local function record(text) calls[#calls + 1] = text end\n"
    "function updateValues() record('updateValues') end\n"
    "function createStartUpAssets() record('createStartUpAssets') end\n"
    "function update(dt, dt2) record('update') lastDt = dt end\n"
    "function gameResumed() record('gameResumed') end\n"
    "function gamePaused() record('gamePaused') end\n"
    "function calculatePlaytime() end\n"
    "function handleConnectionError(call) record('handleConnectionError ' .. call) end\n"
    "function updateLoading(dt, dt2) record('updateLoading') end\n"
    "function dateUpdated() record('dateUpdated') end\n";

// Each test gets its own temporary roots and game bundle. SetUp stops after configure; a test then
// calls make(), or construct() followed by initGame() when it has to act between the two.
class GameAppTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        data = std::make_unique<common_test::DataRoots>(bundle);
        gamelua_test::writeBareGameBundle(*data, SECRET);
        logic("");
        // Runs the configure hook, which sets the folder names and screen settings that
        // construction and start-up rely on.
        GameApp::configure(configuration, &os);
    }
    void TearDown() override {
        // The application goes first, because the lines below clear process-wide settings that it
        // may still use.
        app.reset();
        // A date request may still be running; waiting for it keeps its answer out of the next
        // test.
        ServerTimeStamp::waitForRequests(std::chrono::seconds(10));
        gamerservices::Configuration::forget();
        registerDefaults("{}");
        // Scheduled notifications are shared by the process, so leftovers would show up in the
        // next test.
        lang::Ptr<pf::LocalNotifications>(new pf::LocalNotifications)->removeAllNotifications();
        gamelua::setCloudDomain("");
        gamelua::setCloudClientSecret("");
        gamelua::setSaveDataKey({});
        data.reset();
        TempRoots::TearDown();
    }

    // The application's registered user defaults.
    void registerDefaults(const std::string& json) {
        writeFile(dir + "defaults.json", json);
        pf::AppSettings::registerDefaults(dir + "defaults.json");
    }
    // The game logic: the recording hooks, then the test's own lines.
    void logic(const std::string& extra) {
        data->writeEncoded("scripts/gamelogic.lua", std::string(LOGIC) + extra);
    }

    // Makes the application without starting it, so a test can create the audio output or set its
    // volume before initGame().
    GameApp& construct() {
        app = std::make_unique<GameApp>(context.ptr(), &os);
        return *app;
    }
    GameApp& make() {
        construct().initGame();
        return *app;
    }

    bool isTrue(const std::string& expression) {
        return gamelua_test::evaluatesTrue(*app->luaState, expression);
    }
    double number(const std::string& expression) {
        return gamelua_test::evaluateNumber(*app->luaState, expression);
    }
    void run(const std::string& text) { app->luaState->doBuffer(text.data(), text.size(), "test", nullptr); }
    void frame(float dt = 1.0f / 60) { app->update(context.ptr(), dt); }
    // Creates the output if there is none, so calling this before initGame() gives start-up an
    // output whose volume it can set.
    audio::AudioOutput& output() {
        game::Resources& resources = app->luaResources->getResources();
        if (!resources.getAudioOutput()) resources.createAudioOutput();
        return *resources.getAudioOutput();
    }

    common_test::LogRecorder log;
    std::unique_ptr<common_test::DataRoots> data;
    lang::Ptr<FrameContext> context{new FrameContext};
    TestOS os;
    framework::Configuration configuration;
    // Declared last and so destroyed first, before the context and the OS interface it was given.
    std::unique_ptr<GameApp> app;
};

TEST_F(GameAppTest, theConfigureHookSetsTheFoldersScreenAndOrientations) {
    const gamelua::FolderNames& names = gamelua::folderNames();
    EXPECT_EQ(names.images, "images");
    EXPECT_EQ(names.gameScripts, "scripts");
    EXPECT_EQ(names.effects, "shaders");
    EXPECT_EQ(names.platform, "iphone");
    EXPECT_TRUE(configuration.fullscreen);
    EXPECT_EQ(configuration.renderer, std::vector<gr::Context::PlatformType>{gr::Context::GLES2});
    EXPECT_EQ(configuration.autoOrientations,
              (std::vector<gr::Context::OrientationType>{gr::Context::LANDSCAPE_RIGHT,
                                                         gr::Context::LANDSCAPE_LEFT}));
}

TEST_F(GameAppTest, startUpRunsInOrderOnce) {
    // The manager is shared by the process and keeps its services, so it is reset before the
    // factory is set and once more at the end. Otherwise this test could meet an earlier service,
    // or leave its logged-in one to a later test.
    nbx::SocialServiceManager::sharedInstance().reset();
    nbx::SocialServiceManager::setTestFactory(
        "FacebookService", nbx::SocialServiceFactory{nullptr, [] { return std::make_shared<LoggedInService>(); }});
    GameApp& game = construct();
    // A value that start-up must replace. Without a stored volume the output ends at 1, which an
    // untouched default would not prove.
    output().setMasterVolume(0.25f);
    game.initGame();

    ASSERT_FALSE(context->calls.empty());
    EXPECT_EQ(context->calls.front(), "effectFolder shaders/gles2");
    // The shaders are the last thing start-up asks of the context, so the final six log entries
    // are theirs.
    const std::vector<std::string> effects(context->calls.end() - 6, context->calls.end());
    std::vector<std::string> expected;
    for (const char* name : {"composite-additiveBlending", "2d-sprite-alpha-masked", "2d-sprite",
                             "2d-sprite-alpha", "2d-vertexcolor-alpha", "2d-vertexcolor"})
        expected.push_back(std::string("shader shaders/gles2/") + name);
    EXPECT_EQ(effects, expected);
    EXPECT_EQ(game.effects.size(), 6u);
    // Each table must hold exactly 131 keys, all false, so a script can read a key before its
    // first event without meeting nil.
    for (const char* table : {"keyPressed", "keyReleased", "keyHold"})
        EXPECT_TRUE(isTrue(std::string("(function() local n = 0 for _, v in pairs(gamelua.") + table +
                           ") do if v ~= false then return false end n = n + 1 end return n == 131 end)()"))
            << table;
    EXPECT_TRUE(nbx::Social::getInstance().isLoggedIn(nbx::Social::Facebook));
    EXPECT_TRUE(game.gamerService);
    EXPECT_TRUE(isTrue(std::string("gamelua.gameCenterSupported == ") +
                       (gamerservices::GamerService::isSupported() ? "true" : "false")));
    EXPECT_FLOAT_EQ(output().getMasterVolume(), 1.0f);
    // Just two hooks run during start-up; update() waits for the first frame.
    EXPECT_TRUE(isTrue("gamelua.calls[1] == 'updateValues' and gamelua.calls[2] == 'createStartUpAssets' and "
                       "#gamelua.calls == 2"));
    EXPECT_TRUE(isTrue("type(native.PlayFab) == 'table' and type(native.TimeStamp) == 'table' and "
                       "type(native.apprater) == 'table' and type(native.VeltraShelf) == 'table'"));
    EXPECT_TRUE(isTrue("rawequal(PlayFab, native.PlayFab) and rawequal(gamelua, gamelua.this)"));
    EXPECT_TRUE(isTrue("gamelua.settings.lastLoginStatus == 'loggedOut'"));
    // The folder names are spent, but for the effects.
    EXPECT_EQ(gamelua::folderNames().images, "");
    EXPECT_EQ(gamelua::folderNames().effects, "shaders");

    // A second initGame() must do nothing: no context call, the same GameLua object and no further
    // hook.
    const std::vector<std::string> before = context->calls;
    const gamelua::GameLua* lua = game.gameLua.get();
    game.initGame();
    EXPECT_EQ(context->calls, before);
    EXPECT_EQ(game.gameLua.get(), lua);
    EXPECT_TRUE(isTrue("#gamelua.calls == 2"));
    nbx::SocialServiceManager::setTestFactory("FacebookService", std::nullopt);
    nbx::SocialServiceManager::sharedInstance().reset();
}

TEST_F(GameAppTest, emptyDataScriptsStartTheGame) {
    // Empty files must count as loaded, not as missing, so the log is searched for the load error.
    for (const char* script : {"scripts/options.lua", "scripts/commands.lua", "scripts/iphone/achievements.lua"})
        data->writeEncoded(script, "");
    GameApp& game = make();
    EXPECT_TRUE(game.gameLua->gameLogicLoaded);
    for (const auto& line : log.lines)
        EXPECT_EQ(line.message.find("Unable to load"), std::string::npos) << line.message;
}

// The listener is the process's own, so the games it serves are made in a process of their own: an
// earlier case of this process may have made it already.
TEST_F(GameAppTest, oneAnalyticsListenerServesEveryGameAndOutlivesThem) {
    // The threadsafe style runs the test binary again for the child, so no listener exists there
    // yet, whatever ran before in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            gamelua::AnalyticsServiceListener::setApiKey("ABCDEFGHIJ0123456789");
            construct();
            app.reset();
            construct();
            app.reset();
            lang::analytics::logEvent("after", {{"k", "v"}});
            const std::string calls = readFile(appData + pf::AnalyticsClient::FILE_NAME);
            const auto count = [&calls](const std::string& text) {
                // Counts the places where the text occurs. Two applications must give one session
                // start, and an event logged after both are gone must be written once, so the
                // listener is neither doubled nor lost with its game. The child's exit code
                // carries the result to the parent process.
                size_t n = 0;
                for (size_t at = calls.find(text); at != std::string::npos; at = calls.find(text, at + 1))
                    ++n;
                return n;
            };
            const bool once = count(R"("call":"startSession")") == 1 &&
                              count(R"("name":"after","parameters":{"k":"v"})") == 1;
            if (!once) std::fprintf(stderr, "analytics calls: %s\n", calls.c_str());
            std::exit(once ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(GameAppTest, aStoredVolumeIsTheStartVolume) {
    logic("settings.volume = 0.4");
    GameApp& game = construct();
    output();
    game.initGame();
    EXPECT_NEAR(output().getMasterVolume(), 0.4f, 1e-6);
}

TEST_F(GameAppTest, aStoredVolumeOutsideZeroToOneIsIgnored) {
    logic("settings.volume = 1e308");
    GameApp& game = construct();
    output();
    game.initGame();
    // The saved 1e308 is refused as a whole rather than cut to the nearest limit, and the volume
    // stays at 1 as if none were stored.
    EXPECT_EQ(output().getMasterVolume(), 1.0f);
    EXPECT_TRUE(log.has(lang::log::WARNING, "Ignored the saved volume 1e+308: it is not between 0 and 1"));
}

TEST_F(GameAppTest, theAudioOffQueryDisablesAudioInTheSettings) {
    os.audioOff = true;
    make();
    EXPECT_TRUE(isTrue("gamelua.settings.audioEnabled == false"));
}

TEST_F(GameAppTest, theLoginStatusDecidesTheSilentGuestLogin) {
    struct Case {
        const char* settings;
        const char* status;
        bool login;
    };
    // lastLoginStatus decides when it is set. Otherwise 'guest' in loggedIn is taken over, while 7
    // or nothing there gives 'loggedOut'. Of these statuses, 'guest' is the one that logs in by
    // itself.
    const Case cases[] = {
        {"settings.loggedIn = 'guest'", "guest", true},
        {"", "loggedOut", false},
        {"settings.loggedIn = 7", "loggedOut", false},
        {"settings.lastLoginStatus = 'guest'", "guest", true},
        {"settings.lastLoginStatus = 'facebook' settings.loggedIn = 'guest'", "facebook", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        app.reset();
        // Removed so that the file, if it exists after the start, comes from this case.
        std::filesystem::remove(appData + "uid_data.lua");
        // A start spends the folder names; the configure hook comes first again.
        GameApp::configure(configuration, &os);
        logic(c.settings);
        make();
        EXPECT_TRUE(isTrue(std::string("gamelua.settings.lastLoginStatus == '") + c.status + "'"));
        // The guest login starts a PlayFab session, which stores a new unique id.
        EXPECT_EQ(exists(appData + "uid_data.lua"), c.login);
    }
}

TEST_F(GameAppTest, startUpEndsWhenSettingsIsNoTable) {
    logic("settings = 5");
    // The error leaves initGame(), so a settings value of the wrong type stops the start and names
    // the index at fault.
    EXPECT_EQ(thrownText<lua::LuaException>([&] { make(); }),
              "Tried to get a Lua table from index 'settings', but type was NUMBER");
}

TEST_F(GameAppTest, aSessionReusesTheStoredUniqueId) {
    logic("uid_data.uniqueId = 'stored-id'");
    GameApp& game = make();
    // The application owns the wrapper once it is set; the plain pointer is kept to read the
    // sessions.
    auto* playFab = new RecordingPlayFab(*game.luaManager, *game.gameLua, game.luaState.ptr());
    game.playFab.reset(playFab);
    bool answered = false;
    // The last argument, false, keeps the stored id; true makes a new one, as the next test shows.
    game.startPlayFabSession([&](bool success, const std::string&) { answered = success; }, false);
    EXPECT_EQ(playFab->sessions, std::vector<std::string>{"stored-id"});
    EXPECT_TRUE(answered);
    EXPECT_FALSE(exists(appData + "uid_data.lua"));
}

TEST_F(GameAppTest, aRenewedSessionStoresDeviceIdAndServerDate) {
    net::test::TestServer server;
    server.server().Get("/content/feature/time2014/",
                        [](const httplib::Request&, httplib::Response& response) {
                            response.set_content("today,2026-12-26,seconds-to-next,3600", "text/plain");
                        });
    server.start();
    // The address must be known before the first frame asks for the date.
    gamelua::setCloudDomain(server.url(""));
    logic("uid_data.uniqueId = 'stored-id'");
    GameApp& game = make();
    // The first frame sends the request, the wait lets the answer arrive, and the next frame hands
    // it to the game and the scripts.
    frame();
    ASSERT_TRUE(ServerTimeStamp::waitForRequests(std::chrono::seconds(10)));
    frame();
    ASSERT_TRUE(game.serverTimeStamp->isTimeStampAvailable());
    // The same frame also records 'update', so 'dateUpdated' may be the last entry or the one
    // before it.
    EXPECT_TRUE(isTrue("gamelua.calls[#gamelua.calls] == 'dateUpdated' or gamelua.calls[#gamelua.calls - 1] "
                       "== 'dateUpdated'"));
    EXPECT_TRUE(game.isServerDateReached(2026, 12, 26));
    EXPECT_FALSE(game.isServerDateReached(2026, 12, 27));

    auto* playFab = new RecordingPlayFab(*game.luaManager, *game.gameLua, game.luaState.ptr());
    game.playFab.reset(playFab);
    game.startPlayFabSession(nullptr, true);
    // The renewed id is the device id followed by the server's date, so the date has to be fetched
    // before the session starts.
    const std::string id = pf::DeviceID().getUniqueDeviceId() + "2026_12_26";
    EXPECT_EQ(playFab->sessions, std::vector<std::string>{id});

    std::ifstream file(appData + "uid_data.lua", std::ios::binary);
    // The id is stored in the encoded save format, so it is read back with the save key rather
    // than compared as text.
    const Bytes stored{std::istreambuf_iterator<char>(file), {}};
    lua::LuaTable read(game.luaState.ptr());
    ASSERT_EQ(gamelua::readSaveTable(*game.luaState, stored, gamelua_test::testSaveKey(), read, "uid"),
              gamelua::SaveTableRead::OK);
    EXPECT_EQ(read.get<std::string>("uniqueId"), id);
}

TEST_F(GameAppTest, resumingAsksTheServerForTheDateAgain) {
    net::test::TestServer server;
    // Counted on the server's thread and read on this one.
    std::atomic<int> requests{0};
    server.server().Get("/content/feature/time2014/",
                        [&](const httplib::Request&, httplib::Response& response) {
                            ++requests;
                            response.set_content("today,2026-12-26,seconds-to-next,3600", "text/plain");
                        });
    server.start();
    gamelua::setCloudDomain(server.url(""));
    GameApp& game = make();
    frame();
    ASSERT_TRUE(ServerTimeStamp::waitForRequests(std::chrono::seconds(10)));
    frame();
    frame();
    // Three frames but one request: once the date is known, a frame does not ask again.
    EXPECT_EQ(requests, 1);
    // The date is known: a refresh for the login asks nothing.
    game.refreshServerTime();
    frame();
    EXPECT_EQ(requests, 1);
    // Coming back to the foreground makes the known date stale, so the next frame asks once more.
    game.activate(true);
    frame();
    ASSERT_TRUE(ServerTimeStamp::waitForRequests(std::chrono::seconds(10)));
    EXPECT_EQ(requests, 2);
}

TEST_F(GameAppTest, withoutABackendLoginsEndAsConnectionFailures) {
    // Nothing listens there.
    net::test::TestServer closed;
    // Started only to get an address, which has to be read before the stop.
    closed.start();
    playfab::Settings settings;
    settings.baseUrl = closed.url("");
    closed.stop();
    playfab::setSettings(settings);
    // The game center's answers arrive in the same event updates.
    logic("function enableGameCenter() end function disableGameCenter() end "
          "function hideLoadingInitGameCenter() end function hideLoadingAchievements() end");
    GameApp& game = make();
    std::vector<std::string> answers;
    game.startPlayFabSession(
        [&](bool success, const std::string& name) {
            answers.push_back((success ? "ok " : "failed ") + name);
        },
        false);
    // The new id was stored for the next attempt.
    EXPECT_TRUE(exists(appData + "uid_data.lua"));
    // No answer yet: it comes through the event updates below, not inside the call.
    EXPECT_TRUE(answers.empty());
    // Ten seconds bound the wait, so a lost answer fails the check below instead of hanging the
    // test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answers.empty() && std::chrono::steady_clock::now() < end) {
        lang::event::EventProcessor::updateDefault(0.0f);
        frame();
    }
    playfab::setSettings(playfab::Settings());
    EXPECT_EQ(answers, std::vector<std::string>{"failed "});
    EXPECT_TRUE(isTrue("(function() for _, c in ipairs(gamelua.calls) do "
                       "if c == 'handleConnectionError LoginWithCustomID' then return true end end end)()"));
    // Without a login, linking is refused and the user name is not taken over.
    EXPECT_FALSE(game.linkFacebook("token"));
    game.setUserName("Ann", "1");
    EXPECT_EQ(game.gameLua->facebookUserName, "");
    EXPECT_EQ(game.getPlayFabPlayerId(), "");
}

TEST_F(GameAppTest, theFrameDrawsTheSceneAndCapsItsTime) {
    GameApp& game = make();
    context->calls.clear();
    game.gameLua->backgroundColor = 0x102030;
    frame(0.5f);
    // The frame's 0.5 s reaches the scripts as 0.1, so a long pause does not become one huge step.
    EXPECT_NEAR(number("gamelua.lastDt"), 0.1, 1e-6);
    // The background colour 0x102030 has no alpha; the clear uses it with 0xFF on top, giving
    // 0xFF102030.
    EXPECT_EQ(context->calls,
              (std::vector<std::string>{"begin", "clear " + std::to_string(0xFF102030u), "end", "present"}));
    game.gameLua->updating = false;
    context->calls.clear();
    frame();
    // While updating is off, the frame is presented without being cleared or drawn again.
    EXPECT_EQ(context->calls, std::vector<std::string>{"present"});
}

TEST_F(GameAppTest, aCaptureRequestWritesAPngIntoAppData) {
    GameApp& game = make();
    game.gameLua->captureScreenRequested = true;
    game.gameLua->captureScreenPath = "shot.png";
    frame();
    // The request serves one frame; left set, it would write the file again on the next.
    EXPECT_FALSE(game.gameLua->captureScreenRequested);
    EXPECT_EQ(context->count("capture " + std::to_string(int(io::FILEFORMAT_PNG))), 1);
    EXPECT_EQ(readFile(appData + "shot.png"), context->captured);
}

TEST_F(GameAppTest, aPinchScalesTheZoomUntilAThirdFinger) {
    GameApp& game = make();
    game.onTouchBegan({100, 100, 1});
    game.onTouchBegan({200, 100, 2});
    // Touches are only collected; the pinch begins in the next frame, with the fingers 100 apart.
    frame();
    EXPECT_TRUE(game.pinching);
    game.onTouchMoved({250, 100, 2});
    frame();
    // The fingers are now 150 apart, so a zoom of 1 becomes 150 / 100 = 1.5.
    EXPECT_FLOAT_EQ(game.zoom, 1.5f);
    EXPECT_TRUE(isTrue("gamelua.zooming == true"));
    game.onTouchBegan({300, 300, 3});
    frame();
    // A third finger ends the pinch but keeps the zoom it reached.
    EXPECT_FALSE(game.pinching);
    EXPECT_FLOAT_EQ(game.zoom, 1.5f);
}

TEST_F(GameAppTest, theWheelAnimatesTheZoom) {
    struct Case {
        float zoom;
        int delta;
        bool shift;
        float target;
    };
    // One notch moves 1.2 by 0.2 but 0.5 by 0.1, and with shift 1.2 moves by 0.01. From 0.011 the
    // zoom stops at 0.01, so it does not reach 0 or below.
    const Case cases[] = {
        {1.2f, 1, false, 1.4f}, {1.2f, 1, true, 1.21f}, {0.5f, -1, false, 0.4f}, {0.011f, -1, false, 0.01f}};
    GameApp& game = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        game.zoom = c.zoom;
        // -1 means that no animation is running; otherwise the notch would extend the last case's
        // animation.
        game.zoomAnimationElapsed = -1;
        game.setKeyState(framework::KEY_SHIFT, c.shift);
        game.onMouseWheel(c.delta);
        EXPECT_NEAR(game.zoomAnimationTarget, c.target, 1e-6);
        EXPECT_FLOAT_EQ(game.zoomAnimationDuration, 0.5f);
        EXPECT_FLOAT_EQ(game.zoomAnimationStart, c.zoom);
        EXPECT_FLOAT_EQ(game.zoomReference, c.zoom);
        EXPECT_TRUE(isTrue("gamelua.cursor.wheel == " + std::to_string(c.delta) +
                           " and gamelua.cursor.wheelTriggered"));
    }
    game.setKeyState(framework::KEY_SHIFT, false);
    // The animation runs to its target; the frame ends the wheel trigger.
    game.zoom = 1.2f;
    game.zoomAnimationElapsed = -1;
    game.onMouseWheel(1);
    // 40 / 60 s is longer than the animation's 0.5 s, so it has ended by then.
    for (int i = 0; i < 40; ++i)
        frame(1.0f / 60);
    EXPECT_FLOAT_EQ(game.zoom, 1.4f);
    EXPECT_FALSE(game.pinching);
    EXPECT_EQ(game.zoomAnimationElapsed, -1);
    EXPECT_TRUE(isTrue("gamelua.cursor.wheelTriggered == false"));
    // GameLua's update moves the script's zoom level by half the difference.
    EXPECT_GT(number("gamelua.zoomLevel"), 0);
}

TEST_F(GameAppTest, aWheelDuringAnAnimationExtendsIt) {
    GameApp& game = make();
    game.zoom = 1.2f;
    game.zoomAnimationElapsed = -1;
    game.onMouseWheel(1);
    // A frame counts for at most 0.1 s, so 0.1 of the animation's 0.5 s has passed, not 0.25.
    frame(0.25f);
    const float zoom = game.zoom;
    game.onMouseWheel(1);
    // The new notch is added to the old target, not to the zoom reached so far.
    EXPECT_NEAR(game.zoomAnimationTarget, 1.4f + 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(game.zoomAnimationStart, zoom);
    // The first 0.5 s and the new 0.5 s, less the 0.1 s already run, give 0.9 s.
    EXPECT_NEAR(game.zoomAnimationDuration, 1 - 0.1f, 1e-6);
}

TEST_F(GameAppTest, wheelZoomingCanBeSwitchedOff) {
    GameApp& game = make();
    run("gamelua.g_disableWheelZooming = true");
    game.onMouseWheel(1);
    // No animation starts, but the scripts still learn of the wheel.
    EXPECT_EQ(game.zoomAnimationElapsed, -1);
    EXPECT_TRUE(isTrue("gamelua.cursor.wheelTriggered == true"));
    run("gamelua.g_disableWheelZooming = false");
    game.setKeyState(framework::KEY_CONTROL, true);
    game.onMouseWheel(1);
    EXPECT_EQ(game.zoomAnimationElapsed, -1);
}

TEST_F(GameAppTest, zoomStepsCycle) {
    GameApp& game = make();
    game.zoom = 1.0f;
    game.toggleZoomStep(3, 1, 2);
    // Three steps from 1 to 2 are 1, 1.5 and 2, so 1 goes to 1.5 and, further down, 2 wraps back
    // to 1.
    EXPECT_FLOAT_EQ(game.zoomAnimationTarget, 1.5f);
    EXPECT_FLOAT_EQ(game.zoomAnimationDuration, 1.0f);
    EXPECT_EQ(game.zoomAnimationElapsed, 0);
    game.zoom = 2.0f;
    game.toggleZoomStep(3, 1, 2);
    EXPECT_FLOAT_EQ(game.zoomAnimationTarget, 1.0f);
}

TEST_F(GameAppTest, theVolumeKeysStepTheVolume) {
    GameApp& game = make();
    output().setMasterVolume(0.95f);
    // Key 82 raises the volume and key 83 lowers it. From 0.95 and 0.05 the steps end exactly at 1
    // and 0, so the volume stays within its range, and the result is also stored in the settings.
    game.keyDown(framework::KeyType(82));
    frame();
    EXPECT_FLOAT_EQ(output().getMasterVolume(), 1.0f);
    EXPECT_TRUE(isTrue("gamelua.settings.volume == 1"));
    output().setMasterVolume(0.05f);
    game.keyDown(framework::KeyType(83));
    frame();
    EXPECT_FLOAT_EQ(output().getMasterVolume(), 0.0f);
    EXPECT_TRUE(isTrue("gamelua.settings.volume == 0"));
}

TEST_F(GameAppTest, keyFlagsReachTheScriptsForOneFrame) {
    GameApp& game = make();
    // keyDown() and keyUp() set flags that last one frame, while setKeyState() sets a state that
    // lasts until it is changed. The numbers 86 and 87 reach the scripts as KEY_BACK and KEY_MENU.
    game.keyDown(framework::KEY_LBUTTON);
    game.keyUp(framework::KeyType(86));
    game.setKeyState(framework::KeyType(87), true);
    frame();
    EXPECT_TRUE(isTrue("gamelua.keyPressed.LBUTTON == true and gamelua.keyReleased.KEY_BACK == true and "
                       "gamelua.keyHold.KEY_MENU == true and gamelua.keyPressed.KEY_BACK == false"));
    frame();
    EXPECT_TRUE(isTrue("gamelua.keyPressed.LBUTTON == false and gamelua.keyReleased.KEY_BACK == false and "
                       "gamelua.keyHold.KEY_MENU == true"));
    // The other keys too, while they change or show true: pressed for one frame, held until released.
    game.keyDown(framework::KEY_A);
    // The press and the held state are separate inputs, so a key that is pressed and kept down
    // needs both calls.
    game.setKeyState(framework::KEY_A, true);
    frame();
    EXPECT_TRUE(isTrue("gamelua.keyPressed.A == true and gamelua.keyHold.A == true"));
    frame();
    EXPECT_TRUE(isTrue("gamelua.keyPressed.A == false and gamelua.keyHold.A == true"));
    game.keyUp(framework::KEY_A);
    game.setKeyState(framework::KEY_A, false);
    frame();
    EXPECT_TRUE(isTrue("gamelua.keyReleased.A == true and gamelua.keyHold.A == false"));
    frame();
    EXPECT_TRUE(isTrue("gamelua.keyReleased.A == false and gamelua.keyPressed.A == false"));
    // A controller's button, which has no key state of the application, through its events.
    auto* events = lang::event::EventProcessor::getDefault();
    // For a controller one event sets both the press flag and the hold, and the up event ends the
    // hold.
    events->fire(framework::App::EVENT_CONTROLLER_KEY_DOWN, framework::KEY_GAMEPAD_A, 0);
    frame();
    EXPECT_TRUE(isTrue("gamelua.keyPressed.GAMEPAD_A == true and gamelua.keyHold.GAMEPAD_A == true"));
    frame();
    EXPECT_TRUE(isTrue("gamelua.keyPressed.GAMEPAD_A == false and gamelua.keyHold.GAMEPAD_A == true"));
    events->fire(framework::App::EVENT_CONTROLLER_KEY_UP, framework::KEY_GAMEPAD_A, 0);
    frame();
    EXPECT_TRUE(isTrue("gamelua.keyReleased.GAMEPAD_A == true and gamelua.keyHold.GAMEPAD_A == false"));
}

TEST_F(GameAppTest, theStatisticsLineIsForDevelopmentBuildsOnly) {
    GameApp& game = make();
    // The Home key stays down for both frames and releaseBuild stays true, so showEditor alone
    // makes the difference.
    game.setKeyState(framework::KEY_HOME, true);
    run("gamelua.releaseBuild = true gamelua.showEditor = false");
    EXPECT_NO_THROW(frame());
    // Drawn: without a font the resources say so.
    run("gamelua.showEditor = true");
    // The missing font's error shows that the line was about to be drawn.
    EXPECT_EQ(thrownText([&] { frame(); }), "No font is set while trying to draw string");
}

TEST_F(GameAppTest, loadingFramesComeEveryQuarterOfATenthSecond) {
    GameApp& game = make();
    // Without an active loading screen no frame is shown, and the 0.05 s is not counted either, or
    // the first 0.01 s below would already bring one.
    game.updateLoading(0.05f);
    EXPECT_TRUE(isTrue("gamelua.calls[#gamelua.calls] ~= 'updateLoading'"));
    game.gameLua->loadingScreenActive = true;
    context->calls.clear();
    game.updateLoading(0.01f);
    game.updateLoading(0.01f);
    // 0.02 s is short of the 0.025 s between loading frames; the third call makes it 0.03.
    EXPECT_EQ(context->count("present"), 0);
    game.updateLoading(0.01f);
    EXPECT_EQ(context->count("present"), 1);
    EXPECT_TRUE(isTrue("gamelua.calls[#gamelua.calls] == 'updateLoading'"));
    // 0.005 s carried over.
    game.updateLoading(0.021f);
    // 0.005 + 0.021 = 0.026 s, again past 0.025.
    EXPECT_EQ(context->count("present"), 2);
}

TEST_F(GameAppTest, enabledAudioWithoutARunningOutputSkipsTheFrame) {
    GameApp& game = make();
    // The settings ask for sound but no output is running, so the frame is left out whole: no
    // drawing and no update() in Lua.
    run("gamelua.settings.audioEnabled = true");
    context->calls.clear();
    frame();
    EXPECT_TRUE(log.has(lang::log::WARNING, "Audio enabled but channel is not ready. Skipping update."));
    EXPECT_TRUE(context->calls.empty());
    EXPECT_TRUE(isTrue("gamelua.calls[#gamelua.calls] ~= 'update'"));
    EXPECT_TRUE(game.activateAudio(true));
    // The output is ready once its thread has opened its source.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!output().isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(output().isRunning());
    frame();
    EXPECT_EQ(context->count("present"), 1);
    EXPECT_TRUE(game.activateAudio(false));
    EXPECT_FALSE(output().isRunning());
    EXPECT_FALSE(game.audioActive);
}

TEST_F(GameAppTest, activationTellsTheCloudLibraryAndTheScripts) {
    GameApp& game = make();
    std::vector<std::string> events;
    auto* processor = lang::event::EventProcessor::getDefault();
    auto resumed = processor->doListen(
        nbx::EVENT_APPLICATION_RESUMED, [&] { events.push_back("resumed"); }, true);
    auto suspended = processor->doListen(
        nbx::EVENT_APPLICATION_SUSPENDED, [&] { events.push_back("suspended"); }, true);
    game.onTouchBegan({1, 1, 1});
    game.activate(false);
    // Touches are dropped when the application is suspended, so a finger lifted meanwhile does not
    // stay down.
    EXPECT_TRUE(game.getTouches().empty());
    EXPECT_FALSE(game.gameLua->active);
    game.activate(true);
    EXPECT_EQ(events, (std::vector<std::string>{"suspended", "resumed"}));
    // Entries 1 and 2 are the start-up hooks, so the pause and the resume come third and fourth.
    EXPECT_TRUE(isTrue("gamelua.calls[3] == 'gamePaused' and gamelua.calls[4] == 'gameResumed'"));
    EXPECT_TRUE(game.gameLua->active);
}

TEST_F(GameAppTest, switchedOffNotificationsAreCancelledOnActivation) {
    struct Case {
        const char* defaults;
        bool cancelled;
    };
    // Either key set to false cancels; a key that is true or absent does not.
    const Case cases[] = {{R"({"notifications": false})", true},
                          {R"({"gamenotifications": false})", true},
                          {R"({"notifications": true, "gamenotifications": true})", false},
                          {"{}", false}};
    GameApp& game = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaults);
        // Cleared first, so a switch left off by the previous case does not affect the scheduling.
        registerDefaults("{}");
        ASSERT_TRUE(game.gameLua->localNotifications->addNotificationAfter("daily", "Come back", "", "", 60));
        registerDefaults(c.defaults);
        game.activate(true);
        EXPECT_EQ(pf::LocalNotifications::scheduled().empty(), c.cancelled);
        game.gameLua->localNotifications->removeAllNotifications();
    }
}

TEST_F(GameAppTest, theCursorTakesTheTouchOffsets) {
    GameApp& game = make();
    run("gamelua.g_touchesOffsetX = 3 gamelua.g_touchesOffsetY = 'x'");
    game.onTouch(10, 20);
    // 10 + 3 = 13; an offset that is not a number is ignored, so y stays 20.
    EXPECT_TRUE(isTrue("gamelua.cursor.x == 13 and gamelua.cursor.y == 20"));
}

TEST_F(GameAppTest, keySettingsNameWhatIsMissingOrMalformed) {
    const std::string hex64(64, 'a');
    struct Case {
        std::map<std::string, std::string> environment;
        std::string info;
        std::string error;
    };
    // The settings are checked in a fixed order and the first bad one is named: data, save, client
    // secret, registry, keychain, storage. A number in the JSON counts as missing, while a string
    // of the wrong length or with a digit outside hexadecimal is malformed.
    const Case cases[] = {
        {{}, "", "Setting KESTRA_DATA_KEY is missing"},
        {{{"KESTRA_DATA_KEY", hex64}}, "", "Setting KESTRA_SAVE_KEY is missing"},
        {{{"KESTRA_DATA_KEY", hex64}, {"KESTRA_SAVE_KEY", hex64}},
         "",
         "Setting KESTRA_CLIENT_SECRET is missing"},
        {{{"KESTRA_DATA_KEY", "abc"}}, "", "Setting KESTRA_DATA_KEY must be 64 hexadecimal digits"},
        {{{"KESTRA_DATA_KEY", std::string(63, 'a') + "g"}},
         "",
         "Setting KESTRA_DATA_KEY must be 64 hexadecimal digits"},
        {{{"KESTRA_DATA_KEY", hex64}, {"KESTRA_SAVE_KEY", hex64 + "00"}},
         "",
         "Setting KESTRA_SAVE_KEY must be 64 hexadecimal digits"},
        {{{"KESTRA_DATA_KEY", hex64}, {"KESTRA_SAVE_KEY", hex64}, {"KESTRA_CLIENT_SECRET", "short"}},
         "",
         "Setting KESTRA_CLIENT_SECRET must be 32 characters"},
        {{}, R"({"KESTRA_DATA_KEY": 5})", "Setting KESTRA_DATA_KEY is missing"},
        {{{"KESTRA_DATA_KEY", hex64}, {"KESTRA_CLIENT_SECRET", SECRET}},
         R"({"KESTRA_SAVE_KEY": "00"})",
         "Setting KESTRA_SAVE_KEY must be 64 hexadecimal digits"},
        {{{"KESTRA_DATA_KEY", hex64}, {"KESTRA_SAVE_KEY", hex64}, {"KESTRA_CLIENT_SECRET", SECRET}},
         "",
         "Setting KESTRA_REGISTRY_KEY is missing"},
        {{{"KESTRA_DATA_KEY", hex64}, {"KESTRA_SAVE_KEY", hex64}, {"KESTRA_CLIENT_SECRET", SECRET},
          {"KESTRA_REGISTRY_KEY", hex64}},
         R"({"KESTRA_KEYCHAIN_KEY": "xyz"})",
         "Setting KESTRA_KEYCHAIN_KEY must be 64 hexadecimal digits"},
        {{{"KESTRA_DATA_KEY", hex64}, {"KESTRA_SAVE_KEY", hex64}, {"KESTRA_CLIENT_SECRET", SECRET},
          {"KESTRA_REGISTRY_KEY", hex64}, {"KESTRA_KEYCHAIN_KEY", hex64}},
         "",
         "Setting KESTRA_STORAGE_KEY is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Answers like getenv, with null for an absent name. The pointer refers to the case's own
        // string, which outlives the read.
        const auto environment = [&](const char* name) -> const char* {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(thrownText<lang::Exception>([&] { gamelua::KeySettings::read(c.info, environment); }),
                  c.error);
    }
}

TEST_F(GameAppTest, aTruncatedOrCorruptInfoFileIsAClearError) {
    const std::string hex(64, 'b');
    std::string info = R"({"KESTRA_CLIENT_SECRET": ")" + std::string(SECRET) + '"';
    for (const char* name : {"KESTRA_DATA_KEY", "KESTRA_SAVE_KEY", "KESTRA_REGISTRY_KEY", "KESTRA_KEYCHAIN_KEY",
                             "KESTRA_STORAGE_KEY"})
        info += std::string(", \"") + name + "\": \"" + hex + '"';
    info += "}";
    const auto none = [](const char*) -> const char* { return nullptr; };
    // Cuts the settings text at each length short of the full one. None of these pieces may pass,
    // not even one that already holds some complete keys.
    for (size_t length = 1; length < info.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_THROW(gamelua::KeySettings::read(info.substr(0, length), none), lang::Exception);
    }
    // The whole text is accepted, so the failures above come from the cut. Two digits make a byte:
    // 64 times 'b' is 32 bytes of 0xbb.
    EXPECT_EQ(gamelua::KeySettings::read(info, none).saveKey, Bytes(32, 0xbb));
    // An array, a JSON null, bytes that are not UTF-8 and a key wrapped in an array are refused
    // too.
    for (const std::string& corrupt : {std::string("[1, 2]"), std::string("null"), std::string("\xff\xfe{"),
                                       std::string("{\"KESTRA_DATA_KEY\": [\"") + hex + "\"]}"})
        EXPECT_THROW(gamelua::KeySettings::read(corrupt, none), lang::Exception) << corrupt;
}

TEST_F(GameAppTest, keySettingsComeFromTheEnvironmentOverTheBundle) {
    const std::string info = R"({"KESTRA_DATA_KEY": ")" + std::string(64, '1') +
                             R"(", "KESTRA_SAVE_KEY": ")" + std::string(62, '0') +
                             R"(Ff", "KESTRA_CLIENT_SECRET": ")" + SECRET + R"(", "KESTRA_REGISTRY_KEY": ")" +
                             std::string(64, '3') + R"(", "KESTRA_KEYCHAIN_KEY": ")" + std::string(64, '4') +
                             R"(", "KESTRA_STORAGE_KEY": ")" + std::string(64, '5') + R"("})";
    const std::string other(64, '2');
    // The data key alone is in the environment, so it must come out as 0x22 bytes instead of the
    // bundle's 0x11, and the others must match the bundle.
    const gamelua::KeySettings keys = gamelua::KeySettings::read(info, [&](const char* name) -> const char* {
        return std::string(name) == "KESTRA_DATA_KEY" ? other.c_str() : nullptr;
    });
    EXPECT_EQ(keys.dataKey, Bytes(32, 0x22));
    // The digits end in Ff, so the last byte is 0xff: both letter cases are accepted.
    Bytes save(32, 0);
    save[31] = 0xff;
    EXPECT_EQ(keys.saveKey, save);
    EXPECT_EQ(keys.clientSecret, SECRET);
    EXPECT_EQ(keys.registryKey, Bytes(32, 0x33));
    EXPECT_EQ(keys.keychainKey, Bytes(32, 0x44));
    EXPECT_EQ(keys.storageKey, Bytes(32, 0x55));
}

TEST_F(GameAppTest, cloudAddressesComeFromTheEnvironmentOverTheBundleAndAbsentOnesChangeNothing) {
    const framework::BundleSettings settings(
        R"({"KESTRA_CLOUD_DOMAIN": "http://bundle", "KESTRA_SOCIAL_GRAPH_ADDRESS": "http://graph/"})",
        [](const char* name) -> const char* {
            return std::string(name) == "KESTRA_CLOUD_DOMAIN" ? "http://127.0.0.1:9" : nullptr;
        });
    // The domain is in both sources and the environment wins; the graph address comes from the
    // bundle; the PlayFab address is in neither and stays empty.
    const gamelua::CloudAddresses addresses = gamelua::CloudAddresses::read(settings);
    EXPECT_EQ(addresses.cloudDomain, "http://127.0.0.1:9");
    EXPECT_EQ(addresses.playFabBaseUrl, "");
    EXPECT_EQ(addresses.socialGraphAddress, "http://graph/");
    // The addresses are process-wide, so the present ones are kept and restored at the end.
    const std::string domain = gamelua::cloudDomain(), graph = gamelua::socialGraphAddress();
    const playfab::Settings playFab = playfab::settings();
    gamelua::CloudAddresses{"", "", ""}.install();
    EXPECT_EQ(gamelua::cloudDomain(), domain);
    EXPECT_EQ(playfab::settings().baseUrl, playFab.baseUrl);
    gamelua::CloudAddresses{"http://cloud", "http://playfab/", "http://graph/"}.install();
    EXPECT_EQ(gamelua::cloudDomain(), "http://cloud");
    EXPECT_EQ(playfab::settings().baseUrl, "http://playfab/");
    // With a base URL set, the title id given here has no effect on the address.
    EXPECT_EQ(playfab::baseUrlOf("ABC"), "http://playfab/");
    EXPECT_EQ(gamelua::socialGraphAddress(), "http://graph/");
    // The title id must survive, so install() changes the present settings instead of starting
    // from fresh ones.
    EXPECT_EQ(playfab::settings().developmentTitleId, playFab.developmentTitleId);
    gamelua::setCloudDomain(domain);
    gamelua::setSocialGraphAddress(graph);
    playfab::setSettings(playFab);
}

TEST_F(GameAppTest, theFactoryStopsWithoutKeysAndStartsTheGameWithThem) {
    // With every key installed the factory uses them.
    gamelua_test::installKeySettings(SECRET);
    // The factory returns a plain pointer, and the caller has to delete it.
    std::unique_ptr<framework::App> made(gamelua::GameAppFactory(&os, context.ptr()));
    auto* game = dynamic_cast<GameApp*>(made.get());
    ASSERT_TRUE(game);
    // The factory has already started the game; no initGame() call is needed.
    EXPECT_TRUE(game->initialised);
    EXPECT_TRUE(game->gameLua->gameLogicLoaded);
    made.reset();

    // The data key must be gone from both places, the installed keys and the environment, or the
    // factory would still find it.
    gamelua::KeySettings().install();
    unsetenv("KESTRA_DATA_KEY");
    EXPECT_EQ(thrownText<lang::Exception>([&] { gamelua::GameAppFactory(&os, context.ptr()); }),
              "Setting KESTRA_DATA_KEY is missing");
}

} // namespace
