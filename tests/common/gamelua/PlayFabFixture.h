/*
 * Builds a whole game around a fake backend so that tests can call the PlayFab client from Lua.
 * SetUp writes a small game bundle, points the client's settings at the backend, starts the app
 * and replaces its client with one that has a fixed device id. The bundle's script records the
 * callbacks it receives in gamelua.calls, which tests read as one text. Requests run while
 * framesUntil polls, and frame hands the arrived replies to the client and steps it. The settings
 * are shared by the whole process, so TearDown puts them back.
 */
#pragma once

#include "GameLuaFixture.h"

#include "framework/OSInterface.h"
#include "gamelua/GameApp.h"
#include "gamelua/PlayFabWrapper.h"
#include "gamerservices/Configuration.h"
#include "lang/event/EventProcessor.h"
#include "native/ServerTimeStamp.h"
#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "orbisk/veltra/fakebackend/PlayFabService.h"
#include "playfab/Settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace playfab_test {

// The client's settings and the fake service get the same title.
inline const char* const TITLE = "T1TLE";

// Does nothing for the platform calls that the app needs an object for, and has the audio
// disabled.
class NoOS : public framework::OSInterface {
public:
    std::string getRootPath() const override { return ""; }
    void setResolution(int, int) override {}
    void setOrientation(gr::Context::OrientationType) override {}
    void enableScreenSaver(bool) override {}
    bool shouldDisableAudio() const override { return true; }
    void resumeUpdates() override {}
    void pauseUpdates() override {}
    bool captureMouse(bool) override { return false; }
    bool isMouseCaptured() const override { return false; }
    bool setMousePosition(int, int) override { return false; }
};

// The client with the device id ab34.
class TestPlayFab : public gamelua::PlayFabWrapper {
public:
    using PlayFabWrapper::PlayFabWrapper;

protected:
    // A fixed id keeps the tests independent of the machine they run on.
    std::string deviceId() override { return "ab34"; }
};

// The scripts' callbacks record themselves in gamelua.calls.
inline const char* const LOGIC = R"(
calls = {}
local function record(text) calls[#calls + 1] = text end
function updateValues() end
function createStartUpAssets() end
function update(dt, dt2) end
function updateLoading(dt, dt2) end
function calculatePlaytime() end
function gameResumed() end
function gamePaused() end
function dateUpdated() end
function notifyEventManager() end
function enableGameCenter() end
function disableGameCenter() end
function hideLoadingAchievements() end
function hideLoadingInitGameCenter() end
function hideLoadingLeaderboards() end
function postTotalHighScores() end
function showAchievementPopUp() end
function guestLoginSucceeded() record('guestLoginSucceeded') end
function guestLoginFailed() record('guestLoginFailed') end
function handleConnectionError(call) record('handleConnectionError ' .. call) end
local function text(x) return x == true and 'true' or x == false and 'false' or type(x) end
function handleAuthenticationFailure(x) record('handleAuthenticationFailure ' .. text(x)) end
function notifyLeaderboardAvailable(name, ok) record('notifyLeaderboardAvailable ' .. name .. ' ' .. text(ok)) end
function notifyFriendLeaderboardAvailable(name, ok) record('notifyFriendLeaderboardAvailable ' .. name .. ' ' .. text(ok)) end
uid_data.uniqueId = 'stored-id'
)";

// A port on 127.0.0.1 that refuses connections.
inline int refusedPort() {
    // The port is left at 0, so the system picks a free one at bind. The socket never listens and
    // is closed before the number is returned, so a connection to it finds nobody and is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order and has to be converted before it goes into a URL.
    return ntohs(address.sin_port);
}

// The game with its PlayFab client pointed at the fake backend's PlayFab routes.
class PlayFabTest : public TempRoots {
protected:
    // The order matters: the bundle and the settings have to be in place before the app is made
    // and initGame runs, and renew needs the Lua objects that the app owns.
    void SetUp() override {
        TempRoots::SetUp();
        data = std::make_unique<common_test::DataRoots>(bundle);
        gamelua_test::writeBareGameBundle(*data, "0123456789abcdefghijklmnopqrstuv");
        data->writeEncoded("scripts/gamelogic.lua", LOGIC);
        playfab::Settings settings;
        settings.developmentTitleId = TITLE;
        settings.baseUrl = backend.base();
        playfab::setSettings(settings);
        gamelua::GameApp::configure(configuration, &os);
        app = std::make_unique<gamelua::GameApp>(context.ptr(), &os);
        app->initGame();
        renew();
    }
    // The app goes first, while its context, its files and the settings still exist. Time stamp
    // requests still under way then get up to ten seconds before the shared state is reset.
    void TearDown() override {
        app.reset();
        ServerTimeStamp::waitForRequests(std::chrono::seconds(10));
        playfab::setSettings(playfab::Settings());
        gamerservices::Configuration::forget();
        gamelua::setCloudClientSecret("");
        gamelua::setSaveDataKey({});
        data.reset();
        TempRoots::TearDown();
    }

    // A new client in place of the game's, made with the scripts' flags as they are now.
    void renew() {
        // The app's pointer takes ownership and destroys the previous client, while playFab merely
        // points at the new one. A copy of the pointer taken before renew is no longer valid after
        // it.
        playFab = new TestPlayFab(*app->luaManager, *app->gameLua, app->luaState.ptr());
        app->playFab.reset(playFab);
        // Tests start without a ticket and call logIn when they need one.
        playFab->clearSessionTicket();
    }

    gamelua::GameLua& game() { return *app->gameLua; }
    // An error in the chunk leaves as a C++ exception, which scriptError turns into text.
    void run(const std::string& text) { app->luaState->doBuffer(text.data(), text.size(), "test", nullptr); }
    // tostring of a Lua expression, or "error: <message>".
    std::string value(const std::string& expression) {
        // Only the first result is shown. A call that returns nothing makes tostring fail and
        // gives an "error: " text, so results is the one to use when the count matters.
        const std::string chunk = "return tostring(" + expression + ")";
        lua_State* L = app->luaState->getState();
        lua::StackGuard guard(L);
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "value") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        return lua_tostring(L, -1);
    }
    // Gives an empty string when the chunk ran without an error.
    std::string scriptError(const std::string& text) {
        try {
            run(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Entries are in the order they were recorded, and an empty text means that nothing was heard.
    std::string calls() { return value("table.concat(gamelua.calls, ', ')"); }
    // The count of a call's results, then each as tostring gives it ("table" for tables).
    std::string results(const std::string& call) {
        // select('#') also counts nil results, so a single nil gives "1 nil" and no result gives
        // "0". Tables are reduced to a word because their tostring contains an address.
        return value("(function(...) local s = tostring(select('#', ...)) for i = 1, select('#', ...) do "
                     "local v = select(i, ...) s = s .. ' ' .. (type(v) == 'table' and 'table' or tostring(v)) end "
                     "return s end)(" +
                     call + ")");
    }
    // Points the client at a port that refuses connections, or back at the backend.
    void refuseConnections(bool refuse) {
        // Works on a copy of the current settings, so the title and the rest survive and the base
        // address alone changes.
        playfab::Settings settings = playfab::settings();
        settings.baseUrl = refuse ? "http://127.0.0.1:" + std::to_string(refusedPort()) : backend.base();
        playfab::setSettings(settings);
    }
    // The recorder looks calls up by name each time it runs, so it goes on with the new table.
    void clearCalls() { run("gamelua.calls = {}"); }

    // The frame's share of the client: the replies that arrived, then its step.
    void frame() {
        lang::event::EventProcessor::updateDefault(0.0f);
        playFab->update(0.0f);
    }
    // Frames until done, at most ten seconds.
    bool framesUntil(const std::function<bool()>& done) {
        // Does not call frame itself: a condition that needs the client's step has to make it, as
        // heardSomething does.
        return gamelua_test::mainQueueUntil(done, std::chrono::seconds(10));
    }

    // Answers of a login: (success, text) as the callback heard them.
    struct Heard {
        std::vector<std::pair<bool, std::string>> answers;
        // The callback keeps a pointer to this object, which therefore has to stay in place until
        // the answer has come.
        gamelua::PlayFabWrapper::Callback callback() {
            return [this](bool ok, const std::string& text) { answers.emplace_back(ok, text); };
        }
    };

    // A custom-id login of the account, waited for.
    void logIn(const std::string& customId = "C") {
        Heard heard;
        playFab->startSession(customId, false, heard.callback());
        ASSERT_TRUE(framesUntil([&] { return !heard.answers.empty(); }));
        ASSERT_FALSE(playFab->getSessionTicket().empty());
        // Removes what the login itself recorded, so a test sees the callbacks of its own calls.
        clearCalls();
    }

    // Counts from the start of the test, so a wait for a new request compares with an earlier
    // count.
    size_t requests(const std::string& path) { return backend.seen("POST", path).size(); }

    // The backend's server stops before the service that its handlers use goes.
    std::unique_ptr<nbx::test::PlayFabService> serviceHolder;
    nbx::test::FakeBackend backend;
    // The service needs the backend in its constructor, so it is made here, yet it is owned by the
    // holder declared before the backend. Members are destroyed in reverse order, which gives the
    // order described above.
    nbx::test::PlayFabService& service = *(serviceHolder = std::make_unique<nbx::test::PlayFabService>(backend, TITLE));
    gamelua_test::LogRecorder log;
    std::unique_ptr<common_test::DataRoots> data;
    lang::Ptr<render::test::CompositeContext> context{new render::test::CompositeContext};
    NoOS os;
    framework::Configuration configuration;
    // Declared after the context, the os object and the configuration it uses, so it would be
    // destroyed before them even without TearDown.
    std::unique_ptr<gamelua::GameApp> app;
    // Owned by the app's own pointer; it must not be used after the app is gone.
    TestPlayFab* playFab = nullptr;
};

} // namespace playfab_test
