/*
 * Drives the game's login code through its Lua functions and its C++ handlers, with the Facebook
 * client, the PlayFab wrapper and the Graph server replaced by scripted fakes that record what
 * they are asked. LoginTest builds a GameApp over a temporary bundle, swaps FakePlayFab in after
 * initGame and lets GraphHost answer the profile from server threads. A test scripts the answers,
 * starts an action, pumps the main queue until the answers are in, and then compares the Lua
 * settings, the script callbacks and the recorded calls as joined text. Two derived fixtures add a
 * picture server for avatars, and a controlled environment with text files for the locale choice.
 */
#include "GameLuaFixture.h"

#include "framework/OSInterface.h"
#include "game/Resources.h"
#include "gamelua/GameApp.h"
#include "gamelua/Login.h"
#include "gamelua/PlayFabWrapper.h"
#include "gamerservices/Configuration.h"
#include "kestra/game/ChunkWriter.h"
#include "kestra/net/TestServer.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaException.h"
#include "native/ServerTimeStamp.h"
#include "pf/AppSettings.h"
#include "veltra/core/Utils.h"
#include "veltra/social/FacebookService.h"
#include "veltra/social/Social.h"
#include "veltra/social/SocialServiceManager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using gamelua::GameApp;
using gamelua::Login;
using Profile = nbx::Social::GetUserProfileResponse;

// Runs during static initialization, so OpenAL Soft already finds its null driver selected when a
// fixture builds a GameApp. The variable exists only to carry that side effect; it is true when
// setenv succeeded.
const bool nullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

class NoOS : public framework::OSInterface {
public:
    std::string getRootPath() const override { return ""; }
    void setResolution(int, int) override {}
    void setOrientation(gr::Context::OrientationType) override {}
    void enableScreenSaver(bool) override {}
    bool shouldDisableAudio() const override { return false; }
    void resumeUpdates() override {}
    void pauseUpdates() override {}
    bool captureMouse(bool) override { return false; }
    bool isMouseCaptured() const override { return false; }
    bool setMousePosition(int, int) override { return false; }
};

// The separator depends on the text so far, not on the position: {"a", "b"} gives "a, b", while a
// leading empty entry adds nothing, so {"", "a"} gives "a". An empty list gives "", which the
// tests compare with for "no calls".
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : ", ") + line;
    return text;
}

// Answers given at once, or with hold set kept until release(), which gives those kept by then.
class Answers {
public:
    // Without hold the answer runs inside this call, so the code that asked sees its callback
    // before its own request returns, and an exception from the callback reaches it too.
    void give(std::function<void()> answer) {
        if (hold)
            held.push_back(std::move(answer));
        else
            answer();
    }
    // The queue is swapped out first because an answer may ask again and so push into held, which
    // would invalidate the iterators of a loop over it. As hold stays set, such a new answer waits
    // for the next release(): a Facebook login answered in one round can start a guest session
    // that is answered in the second.
    void release() {
        std::deque<std::function<void()>> now;
        now.swap(held);
        for (const std::function<void()>& answer : now)
            answer();
    }

    // Set directly by a test; clearing it does not give what is already held, only release() does.
    bool hold = false;

private:
    std::deque<std::function<void()>> held;
};

// The network's client as the test scripts it. Logged in while it holds a token; the Graph host of the
// fixture answers the profile and records it here as "profile".
class RecordingFacebook : public nbx::FacebookAdapter {
public:
    std::string appId() override { return "123"; }
    std::optional<std::string> sdkVersion() override { return "4.10"; }
    bool openUrl(const std::string&, const std::string&) override { return false; }
    // The client's cached profile: a failed Graph call must not become a login through it.
    std::optional<std::pair<std::string, std::string>> currentProfile() override {
        if (token.empty()) return std::nullopt;
        return std::make_pair(std::string("1001"), std::string("John Ronald Smith"));
    }
    std::string currentToken() override { return token; }
    bool hasGranted(const std::string&) override { return false; }
    // Completes before it returns. The token is stored before the completion runs, so code in the
    // completion already finds currentToken() filled. A cancelled or failed result leaves the
    // token as it was.
    void logInWithReadPermissions(const std::vector<std::string>&, const LoginCompletion& completion) override {
        record("login");
        if (!loginResult.cancelled && !loginResult.error) token = loginResult.token;
        completion(loginResult);
    }
    // Completes at once as cancelled, without a token or an error, and so never changes the login
    // state.
    void logInWithPublishPermissions(const std::vector<std::string>&, const LoginCompletion& completion) override {
        record("publish login");
        completion({true, "", std::nullopt});
    }
    void logOut() override {
        record("logout");
        token.clear();
    }
    void showGameRequest(const GameRequestContent&, const DialogCompletion& completion) override {
        record("game request");
        completion({DialogResult::Cancelled, {}, ""});
    }
    void showAppInvite(const std::optional<std::string>&, const std::optional<std::string>&,
                       const DialogCompletion& completion) override {
        record("app invite");
        completion({DialogResult::Cancelled, {}, ""});
    }

    // Called from the test's thread by the client methods and from a server thread by the Graph
    // host, hence the lock around calls.
    void record(const std::string& call) {
        const std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    std::string recorded() {
        const std::lock_guard<std::mutex> lock(mutex);
        return joined(calls);
    }
    // Logged out; logins succeed with the token "TOKEN", the Graph answers John Ronald Smith.
    void reset() {
        token.clear();
        // Not cancelled, token "TOKEN", no error: the order of the fields in LoginResult as the
        // scripted cases fill it too.
        loginResult = {false, "TOKEN", std::nullopt};
        graphFails = false;
        const std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }

    std::string token;
    LoginResult loginResult;
    // Atomic because the test's thread sets it while a server thread of GraphHost reads it.
    std::atomic<bool> graphFails{false};

private:
    std::mutex mutex;
    std::vector<std::string> calls;
};

// The profile the Graph host answers, as the facade hands it on.
Profile johnSmith() {
    Profile profile;
    // The handler tests pass a default Profile for the failing path; this filled one, with result
    // 1, is what leads on to the PlayFab login.
    profile.result = 1;
    profile.user.userId = "1001";
    profile.user.name = "John Ronald Smith";
    profile.accessToken = "TOKEN";
    return profile;
}

// The Graph host: the profile, or an error when the network is told to fail; with hold set, profile
// requests wait until release().
class GraphHost {
public:
    // The handler keeps a reference to the network, so the network must outlive this host.
    // LoginTest ensures that by declaring facebook before graph.
    explicit GraphHost(RecordingFacebook& network) {
        auto& s = server.server();
        s.Get("/v2.7/me", [this, &network](const httplib::Request&, httplib::Response& response) {
            // Recorded before the wait, so a test can see that a held request has arrived and is
            // still unanswered.
            network.record("profile");
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The wait gives up the mutex, so hold() and release() can still take it. The
                // predicate lets a request through at once when nothing is held and guards against
                // spurious wake-ups.
                released.wait(lock, [this] { return !holding; });
            }
            // Read after the wait, so a held request is answered by the value that graphFails has
            // when it is released.
            if (network.graphFails)
                response.status = 500, response.set_content(R"({"error":{"message":"down"}})", "text/plain");
            else
                response.set_content(R"({"id":"1001","name":"John Ronald Smith"})", "text/plain");
        });
        // The fixture's probe, which is no call of the game's.
        s.Get("/v2.7/me/friends", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"data":[]})", "text/plain");
        });
        // Started only after both routes are registered, so no request can meet a server without
        // them.
        server.start();
    }
    // A handler still waiting would keep its server thread from ending when the server member is
    // destroyed right after this body.
    ~GraphHost() { release(); }

    void hold() {
        const std::lock_guard<std::mutex> lock(mutex);
        holding = true;
    }
    void release() {
        {
            // The inner scope gives the mutex back before the notification, so a woken handler
            // does not block on it again.
            const std::lock_guard<std::mutex> lock(mutex);
            holding = false;
        }
        released.notify_all();
    }
    std::string url() const { return server.url("/"); }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    // Last, so that it stops before what its handlers use goes.
    net::test::TestServer server;
};

// How the fake PlayFab answers a session: a name, a failure, or status 401 (no answer at all).
struct Session {
    // STATUS_401 differs from FAILURE in that the callback is never called, so the login code gets
    // no chance to change its state. NAME with an empty name still reports success, but with
    // nothing to show.
    enum Kind { NAME, FAILURE, STATUS_401 } kind = NAME;
    std::string name;
};

// PlayFab as the test scripts it; records every call.
class FakePlayFab : public gamelua::PlayFabWrapper {
public:
    using PlayFabWrapper::PlayFabWrapper;

    void update(float) override {}
    // Takes the next scripted session from the front of the list; an empty list counts as a
    // failure. The custom id decides the record: the id "stored-id", which the script sets, gives
    // "session", and another id gives "session renewed", which is how the tests recognize the
    // guest session of the Facebook fallback.
    void startSession(const std::string& customId, bool, Callback callback) override {
        calls.push_back(customId == "stored-id" ? "session" : "session renewed");
        const Session session = sessions.empty() ? Session{Session::FAILURE, ""} : sessions.front();
        if (!sessions.empty()) sessions.erase(sessions.begin());
        if (session.kind == Session::STATUS_401) return;
        // Session and callback are captured by value because a held answer runs long after this
        // call's locals are gone.
        answers.give([callback, session] { callback(session.kind == Session::NAME, session.name); });
    }
    void loginWithFacebook(const std::string& accessToken, Callback callback) override {
        calls.push_back("loginWithFacebook " + accessToken);
        // facebookLoginSucceeds is read when the answer is given, not when the login is asked, so
        // with hold set a test can still change it before release().
        answers.give([this, callback] { callback(facebookLoginSucceeds, ""); });
    }
    // Answers through its return value, so a hold on answers does not delay linking.
    bool linkFacebook(const std::string& accessToken) override {
        calls.push_back("linkFacebook " + accessToken);
        return linkSucceeds;
    }
    void unlinkFacebook() override { calls.push_back("unlinkFacebook"); }
    // An empty id leaves a trailing space in the record: "John S." without an id becomes
    // "setUserName John S. ", which the display name test expects.
    std::string lua_setUserName(const std::string& name, const std::string& id) override {
        calls.push_back("setUserName " + name + " " + id);
        return name;
    }
    bool setUserData(const std::string& key, const std::string& value) override {
        calls.push_back("setUserData " + key + " " + value);
        return true;
    }
    void getFriendAvatars(const std::string& accessToken) override {
        calls.push_back("getFriendAvatars " + accessToken);
    }
    void queueAvatarDownload(const std::string& playFabId, const std::string& url) override {
        calls.push_back("queueAvatarDownload " + playFabId + " " + url);
    }

    // Used up from the front, one per startSession call, so a case that opens two sessions needs
    // two entries.
    std::vector<Session> sessions;
    bool facebookLoginSucceeds = true;
    bool linkSucceeds = true;
    Answers answers;
    std::vector<std::string> calls;
};

// The login callbacks record themselves in gamelua.calls.
const char* const LOGIC = R"(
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
-- The game center's answers arrive in the event updates that the avatar tests run.
function enableGameCenter() end
function disableGameCenter() end
function hideLoadingAchievements() end
function hideLoadingInitGameCenter() end
function hideLoadingLeaderboards() end
function postTotalHighScores() end
function showAchievementPopUp() end
function handleConnectionError(call) record('handleConnectionError ' .. call) end
function guestLoginSucceeded() record('guestLoginSucceeded') end
function guestLoginFailed() record('guestLoginFailed') end
function facebookLoginSucceeded() record('facebookLoginSucceeded') end
function facebookLoginFailed() record('facebookLoginFailed') end
function facebookLoggedOut() record('facebookLoggedOut') end
function guestLoggedOut() record('guestLoggedOut') end
function handleAuthenticationFailure(x) record('handleAuthenticationFailure ' .. (x == false and 'false' or 'other')) end
uid_data.uniqueId = 'stored-id'
)";

// A complete game per test. The order of the members matters: they are destroyed in reverse, so
// graph stops its server threads before the facebook object they record into can go.
class LoginTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        data = std::make_unique<common_test::DataRoots>(bundle);
        gamelua_test::writeBareGameBundle(*data, "0123456789abcdefghijklmnopqrstuv");
        // The script has to be in the bundle before initGame; it supplies the callbacks that
        // record into gamelua.calls and sets the custom id that FakePlayFab compares with.
        data->writeEncoded("scripts/gamelogic.lua", LOGIC);
        GameApp::configure(configuration, &os);
        // The manager is shared by the whole process, so a service registered by an earlier test
        // is dropped before this game sets up its own.
        nbx::SocialServiceManager::sharedInstance().reset();
        // The game's own configuration enters the service once the network's client is there.
        nbx::FacebookService::setAdapter(facebook);
        nbx::setGraphApiHost(graph.url());
        app = std::make_unique<GameApp>(context.ptr(), &os);
        app->initGame();
        // The logins and settle() go through this service, so a missing one ends the setup here
        // instead of showing up later as a timeout.
        ASSERT_TRUE(nbx::SocialServiceManager::sharedInstance().socialServiceForName("Facebook"));
        // The app takes ownership through reset() on the next line; playFab is only a view of it
        // and dangles once TearDown destroys the app. The swap comes after initGame because the
        // fake needs the app's Lua manager and GameLua.
        playFab = new FakePlayFab(*app->luaManager, *app->gameLua, app->luaState.ptr());
        app->playFab.reset(playFab);
        // Drops whatever starting the game has recorded, so a test begins logged out and with an
        // empty list.
        facebook->reset();
        // The fixture's own avatar requests go nowhere; the avatar tests set a server.
        gamelua::setSocialGraphAddress("");
        // Clears the callbacks recorded while the game started, for the same reason.
        run("gamelua.calls = {}");
    }
    void TearDown() override {
        // First of all, since a test that failed in the middle may leave a profile request waiting
        // in the Graph host.
        graph.release();
        nbx::SocialServiceManager::sharedInstance().reset();
        nbx::FacebookService::setAdapter(nullptr);
        nbx::setGraphApiHost("");
        // The app goes while the bundle files and the temporary directories still exist; data and
        // the base fixture follow further down.
        app.reset();
        ServerTimeStamp::waitForRequests(std::chrono::seconds(10));
        // The addresses, secrets and keys set from here on belong to the process and not to the
        // app, so they are put back for the tests that follow.
        gamelua::setSocialGraphAddress("https://graph.facebook.com/");
        gamerservices::Configuration::forget();
        gamelua::setCloudClientSecret("");
        gamelua::setSaveDataKey({});
        data.reset();
        TempRoots::TearDown();
    }

    gamelua::GameLua& game() { return *app->gameLua; }
    Login& login() { return *game().login; }
    // Runs the text as a chunk of its own, so a local in it does not reach the next call. A Lua
    // error comes out as lua::LuaException, which the test of the settings table relies on.
    void run(const std::string& text) { app->luaState->doBuffer(text.data(), text.size(), "test", nullptr); }
    // tostring of a Lua expression.
    std::string value(const std::string& expression) {
        // tostring makes each type comparable as text: a missing field gives "nil", a boolean
        // "true" and the number 5 "5". An expression that does not compile or that fails gives
        // "error", so the comparison fails instead of the process.
        const std::string chunk = "return tostring(" + expression + ")";
        lua_State* L = app->luaState->getState();
        // Restores the stack on both ways out. The string returned below is copied before the
        // guard's destructor runs, so popping the Lua value does not hurt it.
        lua::StackGuard guard(L);
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "value") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return "error";
        return lua_tostring(L, -1);
    }
    std::string scriptCalls() { return value("table.concat(gamelua.calls, ', ')"); }

    // Runs the main queue until done or twenty seconds have passed.
    bool updateUntil(const std::function<bool()>& done) {
        return gamelua_test::mainQueueUntil(done, std::chrono::seconds(20));
    }
    // Runs the main queue until the service is idle: past what is queued there now (a login's answer, and
    // the profile request it starts), then past a probe of ours, which the service's one Graph worker runs
    // after every call queued before it and answers on the main queue after them.
    void settle() {
        // Shared with the callbacks because a failed assertion leaves this function early, and a
        // late answer must then still find a flag to write to.
        const auto reached = std::make_shared<std::atomic<bool>>(false);
        lang::event::EventProcessor::getDefault()->enqueue(0, [reached] { *reached = true; }, 0.0f);
        ASSERT_TRUE(updateUntil([&] { return reached->load(); }));
        const auto service = nbx::SocialServiceManager::sharedInstance().socialServiceForName("Facebook");
        // Without a login there is no friends request to use as a probe; passing the main queue
        // once has to be enough.
        if (!service || !service->isLoggedIn()) return;
        *reached = false;
        // The Graph host answers this request without recording it, so the probe does not show up
        // in the calls that a test compares.
        service->startRequest(std::make_shared<nbx::SocialGetFriendsRequest>(),
                              [reached](const nbx::SocialServiceResponse&) { *reached = true; });
        ASSERT_TRUE(updateUntil([&] { return reached->load(); }));
    }

    common_test::LogRecorder log;
    std::unique_ptr<common_test::DataRoots> data;
    lang::Ptr<render::test::CompositeContext> context{new render::test::CompositeContext};
    NoOS os;
    framework::Configuration configuration;
    std::unique_ptr<GameApp> app;
    // Owned by app->playFab.
    FakePlayFab* playFab = nullptr;
    std::shared_ptr<RecordingFacebook> facebook = std::make_shared<RecordingFacebook>();
    GraphHost graph{*facebook};
};

// Runs each row of the table from a fresh state, once loud and, where the function takes the flag,
// once silent. A silent run must end in the same settings, name and recorded requests; only the
// script callbacks must be missing.
TEST_F(LoginTest, theLoginStateMachine) {
    struct Case {
        const char* name;
        // Lua run first; "SILENT" in action is replaced by the variant's flag.
        const char* before;
        std::function<void(RecordingFacebook&, FakePlayFab&)> setUp;
        const char* action;
        // Expected results are written as value() gives them: "nil" is a field that was never set,
        // and "true" may stand for the boolean. A userName of "Old" means that the action left the
        // name alone, "" that it cleared it.
        const char* loggedIn;
        const char* lastLoginStatus;
        const char* linkedWithFacebook;
        const char* userName;
        const char* calls;
        const char* playFabCalls;
        // What the network's client and its Graph host were asked.
        const char* facebookCalls;
        // False for relogin(), which has no flag to replace, so a second run would only repeat the
        // first.
        bool hasSilentVariant;
    };
    const auto sessions = [](std::vector<Session> list) {
        // The list is copied into the returned function, which runs long after the argument of
        // this lambda is gone.
        return [list](RecordingFacebook&, FakePlayFab& p) { p.sessions = list; };
    };
    const Case cases[] = {
        {"guest with a name", "", sessions({{Session::NAME, "Guest12ab34"}}), "loginWithCustomId(SILENT)",
         "guest", "guest", "nil", "Guest12ab34", "guestLoginSucceeded", "session", "", true},
        {"guest with an empty name", "settings.lastLoginStatus = 'facebook'", sessions({{Session::NAME, ""}}),
         "loginWithCustomId(SILENT)", "loggedOut", "facebook", "nil", "Old", "", "session", "", true},
        {"guest failure", "settings.loggedIn = 'guest' settings.lastLoginStatus = 'guest'",
         sessions({{Session::FAILURE, ""}}), "loginWithCustomId(SILENT)", "loggedOut", "guest", "nil", "",
         "guestLoginFailed", "session", "", true},
        {"guest answered 401", "settings.loggedIn = 'guest' settings.lastLoginStatus = 'guest'",
         sessions({{Session::STATUS_401, ""}}), "loginWithCustomId(SILENT)", "guest", "guest", "nil", "Old",
         "", "session", "", true},
        {"guest after a linked login", "settings.loggedIn = 'facebook' settings.linkedWithFacebook = true",
         sessions({{Session::NAME, "Guest1"}}), "loginWithCustomId(SILENT)", "guest", "guest", "false",
         "Guest1", "guestLoginSucceeded", "session, unlinkFacebook", "", true},
        {"facebook", "", nullptr, "loginToFacebook(SILENT)", "facebook", "facebook", "nil", "John S.",
         "facebookLoginSucceeded",
         "loginWithFacebook TOKEN, getFriendAvatars TOKEN, setUserName John S. 1001", "login, profile", true},
        {"facebook through the linked fallback", "",
         [](RecordingFacebook&, FakePlayFab& p) {
             // PlayFab refuses the Facebook token, so the login opens a guest session under a new
             // id, links "TOKEN" to it and goes on as in the plain Facebook case. It ends as
             // "facebook" with linkedWithFacebook true, and the name is the profile's "John S."
             // and not "Guest9".
             p.facebookLoginSucceeds = false;
             p.sessions = {{Session::NAME, "Guest9"}};
         },
         "loginToFacebook(SILENT)", "facebook", "facebook", "true", "John S.", "facebookLoginSucceeded",
         "loginWithFacebook TOKEN, session renewed, linkFacebook TOKEN, getFriendAvatars TOKEN, setUserName "
         "John "
         "S. 1001",
         "login, profile", true},
        {"fallback whose link fails", "",
         [](RecordingFacebook&, FakePlayFab& p) {
             // With the link refused too, the player stays in the guest session just opened: both
             // states become "guest", the name is "Guest9", and the script still hears
             // facebookLoginFailed, because Facebook is what was asked for.
             p.facebookLoginSucceeds = false;
             p.linkSucceeds = false;
             p.sessions = {{Session::NAME, "Guest9"}};
         },
         "loginToFacebook(SILENT)", "guest", "guest", "nil", "Guest9", "facebookLoginFailed",
         "loginWithFacebook TOKEN, session renewed, linkFacebook TOKEN", "login, profile", true},
        {"fallback answered 401", "",
         [](RecordingFacebook&, FakePlayFab& p) {
             // The fallback session never answers, so the chain stops there: no callback, no
             // linking, and the settings and the name keep the values from before the action.
             p.facebookLoginSucceeds = false;
             p.sessions = {{Session::STATUS_401, ""}};
         },
         "loginToFacebook(SILENT)", "loggedOut", "loggedOut", "nil", "Old", "",
         "loginWithFacebook TOKEN, session renewed", "login, profile", true},
        {"fallback failure", "",
         [](RecordingFacebook&, FakePlayFab& p) {
             // Here the session does answer, with a failure, and the expected outcome is the same
             // as without an answer: no callback and an untouched name.
             p.facebookLoginSucceeds = false;
             p.sessions = {{Session::FAILURE, ""}};
         },
         "loginToFacebook(SILENT)", "loggedOut", "loggedOut", "nil", "Old", "",
         "loginWithFacebook TOKEN, session renewed", "login, profile", true},
        {"social failure as a guest", "settings.loggedIn = 'guest'",
         [](RecordingFacebook& f, FakePlayFab&) { f.loginResult = {true, "", std::nullopt}; },
         "loginToFacebook(SILENT)", "guest",
         "loggedOut", "nil", "Old", "facebookLoginFailed", "", "login", true},
        {"social failure otherwise", "settings.loggedIn = 'facebook'",
         [](RecordingFacebook& f, FakePlayFab&) { f.loginResult = {false, "", "no network"}; },
         "loginToFacebook(SILENT)", "loggedOut", "loggedOut", "nil", "", "facebookLoginFailed", "", "login", true},
        {"profile failure", "",
         [](RecordingFacebook& f, FakePlayFab&) {
             // A token is already there, so the client is not asked to log in and only "profile"
             // is recorded. The Graph host then answers 500, which ends in "loggedOut" with the
             // name cleared.
             f.token = "TOKEN";
             f.graphFails = true;
         },
         "loginToFacebook(SILENT)", "loggedOut", "loggedOut", "nil", "", "facebookLoginFailed", "", "profile", true},
        {"logout from facebook", "settings.loggedIn = 'facebook' settings.lastLoginStatus = 'facebook'",
         [](RecordingFacebook& f, FakePlayFab&) { f.token = "TOKEN"; }, "logoutFromFacebook(SILENT)", "loggedOut", "loggedOut", "nil", "", "facebookLoggedOut", "",
         "logout", true},
        {"logout from guest", "settings.loggedIn = 'guest' settings.lastLoginStatus = 'guest'", nullptr,
         "logoutFromFacebook(SILENT)", "loggedOut", "loggedOut", "nil", "", "guestLoggedOut", "", "", true},
        {"logout while logged out", "settings.lastLoginStatus = 'guest'", nullptr,
         "logoutFromFacebook(SILENT)", "loggedOut", "guest", "nil", "Old", "", "", "", true},
        {"logout of a non-string state", "settings.loggedIn = 5 settings.lastLoginStatus = 'guest'", nullptr,
         "logoutFromFacebook(SILENT)", "loggedOut", "guest", "nil", "", "", "", "", true},
        {"relogin as facebook", "settings.loggedIn = 'facebook'", nullptr, "relogin()", "facebook",
         "facebook", "nil", "John S.", "facebookLoginSucceeded",
         "loginWithFacebook TOKEN, getFriendAvatars TOKEN, setUserName John S. 1001", "login, profile", false},
        {"relogin as guest", "settings.loggedIn = 'guest'", sessions({{Session::NAME, "Guest1"}}),
         "relogin()", "guest", "guest", "nil", "Guest1", "guestLoginSucceeded", "session", "", false},
        {"relogin while logged out", "settings.loggedIn = 'loggedOut'", nullptr, "relogin()", "loggedOut",
         "loggedOut", "nil", "Old", "", "", "", false},
        {"relogin of a non-string state", "settings.loggedIn = true", nullptr, "relogin()", "true",
         "loggedOut", "nil", "Old", "", "", "", false},
    };
    for (const Case& c : cases) {
        for (const bool silent : {false, true}) {
            if (silent && !c.hasSilentVariant) continue;
            SCOPED_TRACE(std::string(c.name) + (silent ? " (silent)" : ""));
            // A new settings table keeps fields such as linkedWithFacebook from leaking between
            // rows. The id is set back as well, so that the next plain guest login counts as
            // "session" and not as "session renewed".
            run("gamelua.settings = {loggedIn = 'loggedOut', lastLoginStatus = 'loggedOut'} "
                "gamelua.calls = {} gamelua.uid_data.uniqueId = 'stored-id'");
            // The local is an alias of the table, so a row's "settings.loggedIn = 'guest'" writes
            // to gamelua.settings.loggedIn. It works because both parts run as one chunk.
            run(std::string("local settings = gamelua.settings ") + c.before);
            game().facebookUserName = "Old";
            game().facebookLoginRequested = false;
            // The fakes return to their defaults before the row's setUp, which changes only what
            // it needs; the other way round its token would be lost.
            facebook->reset();
            playFab->calls.clear();
            playFab->sessions.clear();
            playFab->facebookLoginSucceeds = playFab->linkSucceeds = true;
            if (c.setUp) c.setUp(*facebook, *playFab);
            // Removed beforehand, so that finding the file after the action proves that this
            // action wrote it.
            std::filesystem::remove(appData + "settings.lua");

            std::string action = c.action;
            // The placeholder has six letters: "loginToFacebook(SILENT)" becomes
            // "loginToFacebook(false)". An action without it, such as "relogin()", runs unchanged.
            if (const size_t at = action.find("SILENT"); at != std::string::npos)
                action.replace(at, 6, silent ? "true" : "false");
            run("gamelua." + action);
            settle();

            EXPECT_EQ(value("gamelua.settings.loggedIn"), c.loggedIn);
            EXPECT_EQ(value("gamelua.settings.lastLoginStatus"), c.lastLoginStatus);
            EXPECT_EQ(value("gamelua.settings.linkedWithFacebook"), c.linkedWithFacebook);
            EXPECT_EQ(game().facebookUserName, c.userName);
            // The script's getter and the C++ field must agree.
            EXPECT_EQ(value("gamelua.getFacebookUserName()"), c.userName);
            EXPECT_EQ(scriptCalls(), silent ? "" : c.calls);
            EXPECT_EQ(joined(playFab->calls), c.playFabCalls);
            EXPECT_FALSE(game().facebookLoginRequested);
            // True when the action starts with "logout": rfind from position 0 can match only
            // there. The settings file is expected after each logout, even one that finds nobody
            // logged in, and after no login.
            const bool logout = std::string(c.action).rfind("logout", 0) == 0;
            EXPECT_EQ(std::filesystem::exists(appData + "settings.lua"), logout);
            EXPECT_EQ(facebook->recorded(), c.facebookCalls);
        }
    }
}

// Reads the file back through the game's own loader and not from memory. The volume has nothing to
// do with the login and shows that the whole table is saved.
TEST_F(LoginTest, theSavedSettingsOfALogoutReadBack) {
    run("gamelua.settings.loggedIn = 'guest' gamelua.settings.volume = 0.5");
    run("gamelua.logoutFromFacebook(false)");
    const lua::LuaTable saved = game().scriptFiles->loadSaveTable("settings.lua");
    EXPECT_EQ(saved.get<std::string>("loggedIn"), "loggedOut");
    EXPECT_EQ(saved.get<std::string>("lastLoginStatus"), "loggedOut");
    EXPECT_FLOAT_EQ(saved.get<float>("volume"), 0.5f);
    EXPECT_EQ(scriptCalls(), "guestLoggedOut");
}

// With settings replaced by a number, script functions and C++ handlers must both raise the error,
// down to the last step of a login chain. FakePlayFab holds nothing here, so its callbacks run
// inside the calls and their exceptions reach thrownText.
TEST_F(LoginTest, everyFunctionAndHandlerNeedsTheSettingsTable) {
    const std::string error = "Tried to get a Lua table from index 'settings', but type was NUMBER";
    run("gamelua.settings = 5");
    // Called from a script, the message may have other text around it, so it is only searched for;
    // the handlers called directly further down must match it exactly.
    for (const char* call : {"relogin()", "logoutFromFacebook(false)", "addAvatarIdToUsername()"})
        EXPECT_NE(thrownText<lua::LuaException>([&] { run(std::string("gamelua.") + call); }).find(error),
                  std::string::npos)
            << call;
    // The order counts. The first entry uses up its session, so the second finds an empty list and
    // gets a failure, and the last one turns facebookLoginSucceeds off, which would change the
    // result of "playfab login" if it came earlier.
    const std::vector<std::pair<const char*, std::function<void()>>> handlers = {
        {"guest session",
         [&] {
             playFab->sessions = {{Session::NAME, "Guest1"}};
             login().loginWithCustomId(true);
         }},
        {"guest failure", [&] { login().loginWithCustomId(true); }},
        {"social failure", [&] { login().facebookLoginSilentCallback(false, ""); }},
        {"profile failure", [&] { login().getFacebookUserProfileCallback(Profile()); }},
        {"playfab login", [&] { login().getFacebookUserProfileSilentCallback(johnSmith()); }},
        {"link",
         [&] {
             // Reaches the linking step: the Facebook login fails, the guest session "Guest1"
             // succeeds, and only then are the settings needed.
             playFab->facebookLoginSucceeds = false;
             playFab->sessions = {{Session::NAME, "Guest1"}};
             login().getFacebookUserProfileCallback(johnSmith());
         }},
    };
    for (const auto& [name, call] : handlers) {
        SCOPED_TRACE(name);
        EXPECT_EQ(thrownText<lua::LuaException>(call), error);
    }
    // The silent chain's flag does not stay set when a step of it throws.
    game().facebookLoginRequested = true;
    EXPECT_EQ(thrownText<lua::LuaException>([&] { login().getFacebookUserProfileSilentCallback(Profile()); }),
              error);
    EXPECT_FALSE(game().facebookLoginRequested);
    // The frame's step only looks at a table.
    facebook->token = "TOKEN";
    // settings is still the number 5 and a token is present, yet the step neither throws nor asks
    // for a profile.
    login().silentFacebookRelogin();
    settle();
    EXPECT_EQ(facebook->recorded(), "");
}

// Holds the Graph answer first and the PlayFab answer second, so the state between the steps of
// the silent chain can be checked.
TEST_F(LoginTest, theFramesSilentReloginRestoresAMissingName) {
    run("gamelua.settings.lastLoginStatus = 'facebook' gamelua.settings.loggedIn = 'facebook'");
    game().facebookUserName.clear();
    // Without a network login the step does nothing, and never logs in itself.
    app->update(context.ptr(), 1.0f / 60);
    settle();
    EXPECT_EQ(facebook->recorded(), "");

    facebook->token = "TOKEN";
    // Both holds are set before the frame that starts the chain; otherwise an answer could arrive
    // before the checks in between.
    graph.hold();
    playFab->answers.hold = true;
    app->update(context.ptr(), 1.0f / 60);
    // Waits until the request has reached the server. From here on it stays unanswered until
    // graph.release().
    ASSERT_TRUE(updateUntil([&] { return facebook->recorded() == "profile"; }));
    EXPECT_TRUE(game().facebookLoginRequested);
    // While it runs, neither the next frame nor the script's login starts another.
    app->update(context.ptr(), 1.0f / 60);
    run("gamelua.loginToFacebook(false)");

    // Lets the profile through; settle() then brings the chain as far as the PlayFab login, whose
    // answer is still held. The single "profile" and the single login show that the second frame
    // and the script's call started nothing.
    graph.release();
    settle();
    EXPECT_EQ(facebook->recorded(), "profile");
    EXPECT_EQ(joined(playFab->calls), "loginWithFacebook TOKEN");
    EXPECT_TRUE(game().facebookLoginRequested);
    // The held answer runs in this call on the test's thread, so the results can be checked
    // without settling again.
    playFab->answers.release();
    EXPECT_FALSE(game().facebookLoginRequested);
    EXPECT_EQ(game().facebookUserName, "John S.");
    EXPECT_EQ(game().facebookUserId, "1001");
    EXPECT_EQ(value("gamelua.settings.loggedIn"), "facebook");
    EXPECT_EQ(scriptCalls(), "");
    // The name is back: no further step.
    app->update(context.ptr(), 1.0f / 60);
    settle();
    EXPECT_EQ(facebook->recorded(), "profile");
}

// Covers two ways for the silent chain to end without a plain success: the profile request fails,
// or PlayFab refuses the login and the guest fallback takes over.
TEST_F(LoginTest, aSilentReloginEndsWithAFailedProfileOrAFallback) {
    run("gamelua.settings.lastLoginStatus = 'facebook' gamelua.settings.loggedIn = 'facebook'");
    facebook->token = "TOKEN";
    facebook->graphFails = true;
    login().silentFacebookRelogin();
    settle();
    EXPECT_FALSE(game().facebookLoginRequested);
    EXPECT_EQ(value("gamelua.settings.loggedIn"), "loggedOut");

    // The fallback guest login still runs when the flag is already clear.
    run("gamelua.settings.loggedIn = 'facebook'");
    facebook->graphFails = false;
    playFab->facebookLoginSucceeds = false;
    // Holding the answers splits the fallback into two releases, with the flag checked in between.
    playFab->answers.hold = true;
    playFab->sessions = {{Session::NAME, "Guest5"}};
    login().silentFacebookRelogin();
    settle();
    // Gives only the refused Facebook login. That starts the renewed session, whose answer is held
    // in turn, so the flag is already clear while the fallback is still under way.
    playFab->answers.release();
    EXPECT_EQ(joined(playFab->calls), "loginWithFacebook TOKEN, session renewed");
    EXPECT_FALSE(game().facebookLoginRequested);
    // Gives the session "Guest5". The link is then made within the same call, which sets
    // linkedWithFacebook and brings the profile's name instead of the guest's.
    playFab->answers.release();
    EXPECT_EQ(value("gamelua.settings.linkedWithFacebook"), "true");
    EXPECT_EQ(game().facebookUserName, "John S.");
    EXPECT_EQ(scriptCalls(), "");
}

TEST_F(LoginTest, shortNames) {
    // The table fixes the rules by example. "John Ronald Smith" keeps the first word and the
    // initial of the last, "John S.", but a last word of one letter is not shortened: "John X"
    // stays, and "John Ronald X" takes its initial from the middle, "John R.". One trailing space
    // makes no difference. Letters of several UTF-8 bytes count as one and are kept whole, and
    // names made only of spaces give fixed, if odd, results.
    const std::pair<const char*, const char*> cases[] = {
        {"John Smith", "John S."},
        {"John Ronald Smith", "John S."},
        {"John Ronald X", "John R."},
        {"John X", "John X"},
        {"John", "John"},
        {"", ""},
        {"John Smith ", "John S."},
        {"John X ", "John X"},
        {"Jean \xC3\x89", "Jean \xC3\x89"},
        {"Jean \xC3\x89mile", "Jean \xC3\x89."},
        {"Jean Paul \xC3\x89", "Jean P."},
        {"\xC3\x89mile \xC5\x81ukasz", "\xC3\x89mile \xC5\x81."},
        {"\xE6\x97\xA5\xE6\x9C\xAC \xE5\xA4\xAA\xE9\x83\x8E", "\xE6\x97\xA5\xE6\x9C\xAC \xE5\xA4\xAA."},
        {" ", ""},
        {"   ", "  "},
        {"     ", "  ."},
        {"John  Smith", "John S."},
        {"\x80\x80 \x80", "\x80\x80 \x80"},
    };
    for (const auto& [name, shortName] : cases)
        EXPECT_EQ(Login::makeShortName(name), shortName) << name;
}

TEST_F(LoginTest, theDisplayNameCarriesTheIdOnlyForFacebook) {
    game().facebookUserName = "John S.";
    game().facebookUserId = "1001";
    // The left side is Lua source, quotes included, because it is pasted into an assignment; that
    // allows the number 42 as a state that is no string. Only 'facebook' sends the id, 'loggedOut'
    // sends nothing, and the other two send an empty id, seen as the trailing space.
    const std::pair<const char*, const char*> cases[] = {
        {"'loggedOut'", ""},
        {"'facebook'", "setUserName John S. 1001"},
        {"'guest'", "setUserName John S. "},
        {"42", "setUserName John S. "},
    };
    for (const auto& [status, calls] : cases) {
        SCOPED_TRACE(status);
        playFab->calls.clear();
        run(std::string("gamelua.settings.lastLoginStatus = ") + status);
        run("gamelua.addAvatarIdToUsername()");
        EXPECT_EQ(joined(playFab->calls), calls);
    }
    EXPECT_EQ(value("gamelua.getPlayfabId()"), "");
}

// Picture answers of a local server standing in for the social network.
class LoginAvatarTest : public LoginTest {
protected:
    void SetUp() override {
        // The base goes first: it clears the social address, which is set to this server's further
        // down.
        LoginTest::SetUp();
        auto& s = server.server();
        // The route takes digits only, so an id with other characters gets a 404 and is counted
        // neither in tokens nor in hits.
        s.Get(R"(/(\d+)/picture)", [this](const httplib::Request& request, httplib::Response& response) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                tokens.push_back(request.get_param_value("access_token"));
            }
            // Counted after the token is stored, so a test that has seen the count also finds the
            // token.
            ++hits;
            const std::string id = request.matches[1];
            // The id selects the answer: "401" and "500" give that status, "7" promises ten bytes
            // and breaks off without sending them, and other numbers redirect to a picture address
            // that carries the id.
            if (id == "401")
                response.status = 401;
            else if (id == "500")
                response.status = 500;
            else if (id == "7")
                response.set_content_provider(10, "image/jpeg",
                                              [](size_t, size_t, httplib::DataSink&) { return false; });
            else
                response.set_redirect("/final/" + id + ".jpg");
        });
        // The target of the redirect has a route of its own that counts nothing, so one picture is
        // one hit even though it takes two requests.
        s.Get(R"(/final/(\d+)\.jpg)", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("jpeg", "image/jpeg");
        });
        server.start();
        gamelua::setSocialGraphAddress(server.url("/"));
        // Makes 1001 the player's own id; pictures of other ids are a friend's.
        game().facebookUserId = "1001";
    }

    // Requests a friend's picture and waits for its queueing: everything started before it has been
    // answered by then.
    void requestFriendAndWait() {
        // Compared with the count before the request, so calls recorded earlier do not end the
        // wait.
        const size_t before = playFab->calls.size();
        login().getUserAvatarAsync("SECRET-TOKEN", "2002", "pf-friend");
        ASSERT_TRUE(updateUntil([&] { return playFab->calls.size() > before; }));
        // Requires the exact number, so the caller must first raise expectedHits by each request
        // of its own that matches the picture route, plus one for the friend.
        ASSERT_TRUE(updateUntil([&] { return hits == expectedHits; }));
    }

    std::vector<std::string> receivedTokens() {
        // Returns a copy made under the lock, since server threads may still append.
        const std::lock_guard<std::mutex> lock(mutex);
        return tokens;
    }

    // Written by the server's threads, which end before these go.
    std::mutex mutex;
    std::vector<std::string> tokens;
    std::atomic<int> hits{0};
    // Touched only by the test's thread, so unlike hits it needs no atomic.
    int expectedHits = 0;
    net::test::TestServer server;
};

// The player's own picture gives two calls, the download and the stored AvatarUrl; a friend's
// gives only the download. In both, the address is the one the redirect leads to.
TEST_F(LoginAvatarTest, thePlayersOwnPictureIsQueuedAndStored) {
    login().getUserAvatarAsync("SECRET-TOKEN", "1001", "pf-own");
    ASSERT_TRUE(updateUntil([&] { return playFab->calls.size() == 2; }));
    const std::string url = server.url("/final/1001.jpg");
    EXPECT_EQ(joined(playFab->calls), "queueAvatarDownload pf-own " + url + ", setUserData AvatarUrl " + url);
    // One entry: the redirect was followed without a second request to the picture route.
    EXPECT_EQ(receivedTokens(), std::vector<std::string>{"SECRET-TOKEN"});

    playFab->calls.clear();
    login().getUserAvatarAsync("SECRET-TOKEN", "2002", "pf-friend");
    ASSERT_TRUE(updateUntil([&] { return !playFab->calls.empty(); }));
    EXPECT_EQ(joined(playFab->calls), "queueAvatarDownload pf-friend " + server.url("/final/2002.jpg"));
    // The access token must not appear in a log line, whatever its level.
    for (const auto& line : log.lines)
        EXPECT_EQ(line.message.find("SECRET-TOKEN"), std::string::npos) << line.message;
}

TEST_F(LoginAvatarTest, aRejectedTokenIsAnAuthenticationFailure) {
    login().getUserAvatarAsync("SECRET-TOKEN", "401", "pf-friend");
    // The failure is seen only through the script's callback, so the wait polls the Lua table
    // between runs of the main queue.
    ASSERT_TRUE(updateUntil([&] { return scriptCalls() != ""; }));
    EXPECT_EQ(scriptCalls(), "handleAuthenticationFailure false");
    EXPECT_TRUE(playFab->calls.empty());
}

// An answer that must have no effect cannot be waited for directly. A friend's picture is
// requested after it, and once that one is queued, a lone download and no script callback show
// that the bad answer did nothing.
TEST_F(LoginAvatarTest, otherAnswersAndDroppedConnectionsDoNothing) {
    for (const char* id : {"500", "7"}) {
        SCOPED_TRACE(id);
        playFab->calls.clear();
        login().getUserAvatarAsync("SECRET-TOKEN", id, "pf-friend");
        // One hit for the bad answer and one for the friend's picture that follows, so the exact
        // count is 2 in the first round and 4 in the second.
        expectedHits += 2;
        requestFriendAndWait();
        EXPECT_EQ(joined(playFab->calls), "queueAvatarDownload pf-friend " + server.url("/final/2002.jpg"));
        EXPECT_EQ(scriptCalls(), "");
    }
    for (const auto& line : log.lines)
        EXPECT_EQ(line.message.find("SECRET-TOKEN"), std::string::npos) << line.message;
}

// An id with a path in it and a token with query characters must not change the request. Put in
// unencoded, "A&B=C" would end the token at "A" and start a new parameter "B".
TEST_F(LoginAvatarTest, idsAndTokensStayInTheirPlaceOfTheAddress) {
    login().getUserAvatarAsync("A&B=C", "../1001", "pf");
    // The encoded id is no picture path of the server: it answers 404, which does nothing.
    expectedHits = 1;
    requestFriendAndWait();
    // Only the friend's token has reached the picture route.
    EXPECT_EQ(receivedTokens(), std::vector<std::string>{"SECRET-TOKEN"});
}

TEST_F(LoginAvatarTest, withoutAnAddressNothingIsRequested) {
    gamelua::setSocialGraphAddress("");
    login().getUserAvatarAsync("SECRET-TOKEN", "1001", "pf-own");
    // Each comparison adds 0 or 1, so the sum is the number of matching warnings; both the level
    // and the full text must fit, exactly once.
    int warnings = 0;
    for (const auto& line : log.lines)
        warnings += line.level == lang::log::WARNING &&
                    line.message == "No social picture address is set; the avatar is not requested";
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(hits, 0);
    EXPECT_TRUE(playFab->calls.empty());
}

TEST_F(LoginAvatarTest, aFinishedFacebookLoginRequestsTheOwnPicture) {
    run("gamelua.loginToFacebook(false)");
    // Three calls of the login and two of the picture that it requests: the download and the
    // stored address.
    ASSERT_TRUE(updateUntil([&] { return playFab->calls.size() == 5; }));
    const std::string url = server.url("/final/1001.jpg");
    // The two spaces after queueAvatarDownload are an empty PlayFab id between its separators.
    EXPECT_EQ(joined(playFab->calls), "loginWithFacebook TOKEN, getFriendAvatars TOKEN, setUserName John S. "
                                      "1001, queueAvatarDownload  " +
                                          url + ", setUserData AvatarUrl " + url);
    EXPECT_EQ(receivedTokens(), std::vector<std::string>{"TOKEN"});
}

// A text group file with one text in each language.
std::string textFile(const std::vector<std::string>& languages) {
    using game::test::Writer;
    // The names are a count followed by one string per language, the keys a count of 1 and
    // "hello". One TXGP chunk per language then follows in the order of the names, so the order
    // ties a text to its language. Each text names its language, as in "hello fr_FR", so a lookup
    // shows which one is active.
    Writer names, keys, sub;
    names.i16(int(languages.size()));
    for (const std::string& language : languages)
        names.str(language);
    keys.i16(1).str("hello");
    sub.chunk("LDAT", names.bytes).chunk("LIDS", keys.bytes);
    for (const std::string& language : languages)
        sub.chunk("TXGP", Writer().str("hello " + language).bytes);
    // The size after "TEXT" covers what comes behind it: 2 bytes for the 16-bit number and then
    // the chunks. With 100 bytes of chunks it is 102.
    return game::test::container(Writer().raw("TEXT").i32(int32_t(2 + sub.bytes.size())).i16(1).bytes +
                                 sub.bytes);
}

class LoginLocaleTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        // Cleared so that the machine running the tests has no say in the locale; a test then sets
        // just the variables it needs.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            // Copied into a string before unsetenv, which may invalidate the pointer from getenv.
            // A variable that was unset is kept as nullopt, apart from one that was set but empty,
            // so TearDown can restore either.
            saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        // Registers defaults without a locale, so the last one tried does not stay behind. It
        // writes a file, so it has to come before the base fixture clears up.
        registerDefaults("{}");
        LoginTest::TearDown();
    }
    void registerDefaults(const std::string& json) {
        writeFile(dir + "defaults.json", json);
        pf::AppSettings::registerDefaults(dir + "defaults.json");
    }
    game::Resources& resources() { return app->luaResources->getResources(); }
    void textSet(const std::string& name, const std::vector<std::string>& languages) {
        // The old set goes first, so that the list of languages comes from the file written now.
        // Releasing takes the name of the set, creating takes the name of its file with ".dat".
        resources().releaseTextGroupSet(name);
        writeFile(bundle + name + ".dat", textFile(languages));
        resources().createTextGroupSet(name + ".dat");
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(LoginLocaleTest, theFirstAvailableCandidateIsChosen) {
    struct Case {
        const char* setting;
        std::vector<std::string> languages;
        const char* chosen;
    };
    // With the environment set below, "auto" tries ja, fr_FR and de_DE in that order. A bare "ja"
    // finds ja_JP, a set with only en_EN and fr_FR gives fr_FR, and it_IT is no candidate, so
    // en_EN is left. An empty setting acts like "auto". An explicit it_IT that is not available
    // gives en_EN and does not turn to the environment, although fr_FR is there.
    const Case cases[] = {
        {"auto", {"en_EN", "fr_FR", "ja_JP"}, "ja_JP"},
        {"auto", {"en_EN", "fr_FR"}, "fr_FR"},
        {"auto", {"en_EN", "de_DE"}, "de_DE"},
        {"auto", {"en_EN", "it_IT"}, "en_EN"},
        {"", {"en_EN", "fr_FR"}, "fr_FR"},
        {"de_DE", {"en_EN", "fr_FR", "de_DE"}, "de_DE"},
        {"ja", {"en_EN", "ja_JP"}, "ja_JP"},
        {"it_IT", {"en_EN", "fr_FR"}, "en_EN"},
    };
    setenv("LANGUAGE", "ja:fr_FR", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.chosen);
        // An empty setting registers an object without the locale key, not one with an empty
        // value.
        registerDefaults(*c.setting ? std::string(R"({"locale": ")") + c.setting + "\"}" : "{}");
        // de_DE, from LANG, comes after the list.
        textSet("TEXTS_BASIC", c.languages);
        run("gamelua.getCurrentLocale()");
        EXPECT_EQ(resources().getLocale(), c.chosen);
        // The text itself is checked too, since the reported locale alone would not show that the
        // loaded set has switched.
        EXPECT_EQ(resources().getString("TEXTS_BASIC", "hello"), std::string("hello ") + c.chosen);
    }
}

// The basic set decides which languages count as available, and the other sets follow its choice.
TEST_F(LoginLocaleTest, allThreeSetsSwitchAndMissingOnesAreSkipped) {
    setenv("LANG", "fr_FR.UTF-8", 1);
    for (const char* set : {"TEXTS_BASIC", "TEXTS_APPRATER", "TEXTS_VETCHMOOR_NAMES"})
        textSet(set, {"en_EN", "fr_FR"});
    run("gamelua.getCurrentLocale()");
    for (const char* set : {"TEXTS_BASIC", "TEXTS_APPRATER", "TEXTS_VETCHMOOR_NAMES"})
        EXPECT_EQ(resources().getString(set, "hello"), "hello fr_FR") << set;
    EXPECT_EQ(resources().getLocale(), "fr_FR");

    // Without the basic set nothing is available: the default language, and the other sets skip it.
    resources().releaseTextGroupSet("TEXTS_BASIC");
    // A second set is removed as well, so the next call meets a missing one while it switches the
    // rest.
    resources().releaseTextGroupSet("TEXTS_VETCHMOOR_NAMES");
    run("gamelua.getCurrentLocale()");
    EXPECT_EQ(resources().getLocale(), "en_EN");
    // This set does have fr_FR, and LANG still asks for it, but it follows the default chosen
    // without the basic set.
    EXPECT_EQ(resources().getString("TEXTS_APPRATER", "hello"), "hello en_EN");
}

} // namespace
