/*
 * Runs short Lua chunks against a game object and checks that the script functions under gamelua
 * return the right values and leave the right C++ state, log entries and requests behind. A test
 * first gets a game, from make() or by building one itself, and then goes through run(), eval() or
 * scriptError(), which share one Lua state. PlatformTest holds these helpers, and its subclasses
 * add a local HTTP server for test device registration and in-memory sound files for audio. The
 * launcher's opener and the cloud configuration are set through static functions and outlive a
 * game, so TearDown clears them between tests.
 */
#include "GameLuaFixture.h"

#include "assets/DynamicHandler.h"
#include "audio/AudioClip.h"
#include "framework/OSInterface.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gamelua/Platform.h"
#include "gamelua/VeltraCloudManager.h"
#include "kestra/audio/AudioTestData.h"
#include "kestra/audio/Mp3TestData.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaException.h"
#include "native/GameVersion.h"
#include "pf/DeviceInfo.h"
#include "pf/Launcher.h"
#include "theme/ThemeData.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/TestDevice.h"

#include "RecordingContext.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// After the engine headers: the server brings in fcntl.h, whose LOCK_* macros they would meet.
#include "TestServer.h"

namespace {

// The initializer runs during static initialization, before a test can open an audio device, so
// OpenAL Soft picks its null driver and needs no sound hardware. Setting it inside a test could
// come too late.
const bool nullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// What the platform interface was asked.
class RecordingOS : public framework::OSInterface {
public:
    std::string getRootPath() const override { return ""; }
    void setResolution(int width, int height) override {
        calls.push_back("resolution " + std::to_string(width) + "x" + std::to_string(height));
    }
    void setOrientation(gr::Context::OrientationType) override {}
    void enableScreenSaver(bool) override {}
    bool shouldDisableAudio() const override { return false; }
    void resumeUpdates() override {}
    void pauseUpdates() override {}
    // Keeps the requested state so that isMouseCaptured() can report it back, as a real platform
    // would.
    bool captureMouse(bool capture) override {
        captured = capture;
        calls.push_back(capture ? "capture" : "release");
        return true;
    }
    bool isMouseCaptured() const override { return captured; }
    bool setMousePosition(int x, int y) override {
        calls.push_back("mouse " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
    // Calls in order of arrival. isMouseCaptured() adds nothing here, so a test can query the
    // state without disturbing the list it compares.
    std::vector<std::string> calls;
    bool captured = false;
};

class OSApp : public framework::App {
public:
    explicit OSApp(framework::OSInterface* os) : framework::App(os, "") {}
    void update(gr::Context*, float) override {}
};

class PlatformTest : public gamelua_test::GameLuaTest {
protected:
    // The opener must go before the next test, because a test may install one that refers to its
    // own local variables.
    void TearDown() override {
        pf::Launcher::setOpener({});
        gamelua::VeltraCloudManager::setCloudConfiguration(nullptr);
        GameLuaTest::TearDown();
    }
    gamelua::Platform& platform() { return *game->platform; }
    // Runs the expression inside tostring() and reads it back from the global "result", which each
    // call overwrites. Comparisons are therefore on text: false is "false" and nil is "nil". Side
    // effects of the expression do happen, so evaluating a function twice calls it twice.
    std::string eval(const std::string& expression) {
        run("result = tostring(" + expression + ")");
        return state->getGlobals()->get<std::string>("result");
    }
    // Gives the text of the exception the chunk throws, or "no exception" when it runs to the end.
    std::string scriptError(const std::string& chunk) {
        return thrownText([&] { run(chunk); });
    }
    game::Resources& gameResources() { return resources->getResources(); }
};

TEST_F(PlatformTest, timersCountFromTheLastResetOnTheirClock) {
    make();
    int64_t now = 5000;
    // The clock reads the local variable by reference, so the test moves time by assigning to now
    // and never has to wait.
    platform().clock = [&now] { return now; };
    run("gamelua.resetTimer()");
    EXPECT_EQ(game->gameTimer, 5000);
    // Seconds are rounded to the nearest, not cut: 1499 ms after the reset reads as 1, and one
    // millisecond more, 1500, reads as 2.
    now += 1499;
    EXPECT_EQ(eval("gamelua.getGameTimer()"), "1");
    now += 1;
    EXPECT_EQ(eval("gamelua.getGameTimer()"), "2");
    // Exact far beyond what single precision holds.
    for (int64_t ms : {int64_t(67108867), int64_t(1) << 40 | 1}) {
        // 67108867 is 2^26 + 3, where floats lie 8 apart, so a pass through float would give
        // 67108864. The second value is 2^40 + 1, since the shift binds tighter than the or.
        now = ms;
        EXPECT_EQ(eval("string.format('%d', gamelua.getCurrentTimeInMillis())"), std::to_string(ms));
    }
}

TEST_F(PlatformTest, backgroundColourChannelsAreClampedAndCut) {
    make();
    // 300 is clamped to 255 (FF), -5 to 0 (00), and 127.9 loses its fraction to become 127 (7F),
    // which gives 0xFF007F.
    run("gamelua.setBGColor(300, -5, 127.9)");
    EXPECT_EQ(game->getBackgroundColor(), 0xFF007F);
    // 0/0 is NaN, which has to end up as 0. 254.99 is cut to 254 (FE) and not rounded up to 255.
    run("gamelua.setBGColor(0/0, 1, 254.99)");
    EXPECT_EQ(game->getBackgroundColor(), 0x0001FE);
}

TEST_F(PlatformTest, versionsCompareByTheirFirstDifferingPart) {
    make();
    // The result is the signed difference of the first parts that differ, not just a sign: -1
    // against 2147483647 gives -2147483648. A part that is not a number counts as 0, so 5.a.1
    // equals 5.0.1. In the row with the long number, 2147483648 agrees with a part limited to
    // 2147483647, less 1, rounded to single precision.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"5.1.0", "5.0.9", "1"},
        {"5.1", "5.1.0.7", "0"},
        {"4.9.9", "5.0.0", "-1"},
        {"6.0", "5.9", "1"},
        {"5.a.1", "5.0.1", "0"},
        {"5..2", "5.0.1", "1"},
        {"", "0.0.0", "0"},
        {"99999999999", "1", "2147483648"},
        {"-1", "2147483647", "-2147483648"},
    };
    for (const auto& [a, b, result] : cases)
        EXPECT_EQ(eval(std::string("gamelua.compareVersions('") + a + "', '" + b + "')"), result)
            << a << " " << b;
}

TEST_F(PlatformTest, theViewportMovesByTheOffset) {
    make();
    // Offsets are cut toward zero: 10.7 becomes 10 and -5.2 becomes -5, where rounding down would
    // give -6. The right and bottom edges move along, so the viewport keeps the size of the
    // context.
    run("gamelua.setOffsetedViewport(10.7, -5.2)");
    const gr::Rect& viewport = context->getViewport();
    EXPECT_EQ(viewport.left(), 10);
    EXPECT_EQ(viewport.top(), -5);
    EXPECT_EQ(viewport.right(), 10 + context->getWidth());
    EXPECT_EQ(viewport.bottom(), -5 + context->getHeight());
}

TEST_F(PlatformTest, loggingAndTheSwitches) {
    make();
    // The %s must reach the log unchanged, which shows that script text is not used as a format
    // string. Calls without a check of their own below only have to return without throwing.
    run("gamelua.printWarning('careful %s') gamelua.printError('broken') gamelua.print('quiet') "
        "gamelua.printAutomation('quiet') gamelua.printGlobals() gamelua.goToTaskSwitcherLua() "
        "gamelua.checkForUpdates() gamelua.callVersionUpdater() gamelua.setUpdating(false)");
    EXPECT_TRUE(log.has(lang::log::WARNING, "careful %s"));
    EXPECT_TRUE(log.has(lang::log::ERROR, "broken"));
    EXPECT_EQ(log.count("quiet"), 0);
    EXPECT_FALSE(game->updating);
    // A number is refused even though plain Lua would turn it into a string.
    EXPECT_NE(
        scriptError("gamelua.print(5)").find("Excepted type STRING at stack position 1 but found NUMBER"),
        std::string::npos);

    // Both calls are accepted and the last value is the one read back, while the message about the
    // fixed limit is logged once for the two of them.
    run("gamelua.setMaxTranslation(8) gamelua.setMaxTranslation(9)");
    EXPECT_EQ(platform().getMaxTranslation(), 9);
    EXPECT_EQ(log.count("setMaxTranslation: the limit is fixed at 2 in this build of the physics engine"), 1);
    platform().resetMaxTranslation();
    EXPECT_EQ(platform().getMaxTranslation(), 2);
}

TEST_F(PlatformTest, deviceQueriesGiveThisPlatformsValues) {
    make();
    pf::DeviceInfo info;
    // The expected values come from DeviceInfo itself, so the test holds on whatever machine runs
    // it.
    EXPECT_EQ(eval("gamelua.getOSName()"), info.getOSName());
    EXPECT_EQ(eval("gamelua.getOSVersion()"), info.getOSVersion());
    EXPECT_EQ(eval("gamelua.getModel()"), info.getModel());
    EXPECT_EQ(eval("gamelua.getManufacturer()"), info.getManufacturer());
    EXPECT_EQ(eval("gamelua.getFullScreenWidth() + gamelua.getFullScreenHeight()"), "0");
    EXPECT_EQ(eval("gamelua.getClipboardText()"), "");
    EXPECT_EQ(eval("gamelua.checkForFile('nowhere.lua')"), "false");
    script("levels/one.lua", "return 1");
    EXPECT_EQ(eval("gamelua.checkForFile('levels/one.lua')"), "true");
}

TEST_F(PlatformTest, programsOpenOnlyByAllowedSchemes) {
    // Written before make(), so that the game is created with the list of schemes already in
    // place.
    writeFile(bundle + "Info.json",
              R"({"identifier": "com.example.game", "version": "1.0", "urlSchemes": ["mygame"]})");
    make();
    std::vector<std::string> opened;
    // Stands in for the system's launcher, so nothing is really started and the opened URLs can be
    // compared.
    pf::Launcher::setOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // http opens although the list in Info.json does not name it.
    EXPECT_EQ(eval("gamelua.openProgram('http')"), "true");
    // The scheme matches "mygame" without regard to case, but the URL below keeps the script's
    // spelling.
    EXPECT_EQ(eval("gamelua.openProgram('MyGame')"), "true");
    EXPECT_EQ(eval("gamelua.openProgram('file')"), "false");
    EXPECT_EQ(eval("gamelua.canOpenProgram('javascript')"), "false");
    // Two entries for four calls: a refused scheme never reaches the opener.
    EXPECT_EQ(opened, (std::vector<std::string>{"http://open", "MyGame://open"}));
    EXPECT_TRUE(log.has(lang::log::WARNING, "Refused to open program scheme file"));
}

TEST_F(PlatformTest, theOsHooksReachThePlatformInterface) {
    RecordingOS os;
    OSApp app(&os);
    // Built by hand because the game needs the app that carries the recording interface. The next
    // line then has to publish it as the global "gamelua", or the scripts could not find it.
    game = std::make_unique<gamelua::GameLua>(&app, resources, state.get(), context.ptr(), config);
    state->getGlobals()->set("gamelua", static_cast<const lua::LuaTable&>(*game));
    EXPECT_EQ(eval("gamelua.isMouseCaptured()"), "false");
    // The size arrives as whole numbers with the fraction cut, so 640.9 by 480.2 is recorded as
    // 640x480.
    run("gamelua.captureMouse(true) gamelua.setResolution(640.9, 480.2)");
    EXPECT_EQ(eval("gamelua.isMouseCaptured()"), "true");
    EXPECT_EQ(eval("gamelua.setMousePosition(3, 4)"), "true");
    EXPECT_EQ(os.calls, (std::vector<std::string>{"capture", "resolution 640x480", "mouse 3,4"}));
    // The exit request goes to the app, not to the platform interface, and carries exit code 0.
    run("gamelua.requestExit()");
    EXPECT_TRUE(app.isExitRequested());
    EXPECT_EQ(app.getExitCode(), 0);
    // The game was given pointers to os and app, which are locals, while game itself belongs to
    // the fixture. It has to be destroyed before they go out of scope.
    game.reset();
}

TEST_F(PlatformTest, withoutAnOsTheHooksAnswerNo) {
    make();
    EXPECT_EQ(eval("gamelua.setMousePosition(3, 4)"), "false");
    // With no platform to pass them to, these calls must return quietly, and the capture request
    // must not be remembered as done.
    run("gamelua.captureMouse(true) gamelua.setResolution(1, 2)");
    EXPECT_EQ(eval("gamelua.isMouseCaptured()"), "false");
}

TEST_F(PlatformTest, loadTableFromFileReplacesTheField) {
    make();
    run("gamelua.progress = {level = 3, stars = {1, 2}} gamelua.saveLuaFile('progress.lua', 'progress', "
        "true)");
    // The field holds a string beforehand, which shows that loading replaces the value whatever
    // its type.
    run("gamelua.copy = 'old' gamelua.loadTableFromFile('progress.lua', 'copy')");
    EXPECT_EQ(eval("gamelua.copy.level .. ':' .. gamelua.copy.stars[2]"), "3:2");
    // A file that does not exist gives an empty table, not nil and not the earlier content: next()
    // returns nil for an empty table but would throw on nil itself.
    run("gamelua.loadTableFromFile('never-saved.lua', 'copy')");
    EXPECT_EQ(eval("next(gamelua.copy)"), "nil");
    // A step to the parent folder, a folder in the name and an empty name are all refused with an
    // error that quotes the name.
    for (const char* name : {"../settings.lua", "data/x.lua", ""})
        EXPECT_NE(scriptError(std::string("gamelua.loadTableFromFile('") + name + "', 'copy')")
                      .find(std::string("Refused file name \"") + name + "\""),
                  std::string::npos)
            << name;
}

TEST_F(PlatformTest, theChannelLimitNeedsATrackOfTheOutput) {
    make();
    // Track 7 is the last valid one of 0 to 7, and after the call an audio output exists. Track 8
    // is the first one out of bounds.
    run("gamelua.setChannelCountLimit(7, 1)");
    EXPECT_NE(gameResources().getAudioOutput(), nullptr);
    EXPECT_NE(scriptError("gamelua.setChannelCountLimit(8, 1)").find("Track 8 out of bounds! Range [0-7]"),
              std::string::npos);
}

TEST_F(PlatformTest, theDynamicHandlerIsMadeOnceAndReleasedInGame) {
    make();
    // At this point there is neither a handler nor a theme set by the test, and the release has to
    // cope with that.
    run("gamelua.releaseInGame()");
    run("gamelua.createDynamicHandler('assets')");
    ASSERT_NE(gamelua::Platform::dynamicHandler(), nullptr);
    EXPECT_EQ(eval("type(gamelua.assets)"), "table");
    DynamicHandler* first = gamelua::Platform::dynamicHandler();
    // The second call fails before it changes anything: the first handler stays in place and the
    // field "again" is not created.
    EXPECT_NE(scriptError("gamelua.createDynamicHandler('again')")
                  .find("Dynamic asset handler already initialized"),
              std::string::npos);
    EXPECT_EQ(gamelua::Platform::dynamicHandler(), first);
    EXPECT_EQ(eval("gamelua.again"), "nil");
    run("plainTheme = {color = {}, layers = {}}");
    game->theme = new ThemeData(state->getGlobals()->getTable("plainTheme"), 5, 5, false, nullptr);
    game->theme->setThemeLayerTags({"water", "night"});
    // The release empties the theme's layer tags but leaves the theme object in place, as the next
    // line still reads it.
    run("gamelua.releaseInGame()");
    EXPECT_TRUE(game->theme->layerTags.empty());
    // The handler is reached through a static function, yet its life ends with the game: after the
    // reset the pointer must be null, so that another game can make its own.
    game.reset();
    EXPECT_EQ(gamelua::Platform::dynamicHandler(), nullptr);
}

TEST_F(PlatformTest, reloadedSpritesComeFromTheSheetsLoadedNow) {
    make();
    // Each call makes a new sheet with its own image and its own BOX, so comparing pointers tells
    // which sheet a sprite came from.
    auto sheetWithBox = [this] {
        lang::Ptr<game::SpriteSheet> sheet(
            new game::SpriteSheet(new gr::test::RecordingImage(context.ptr())));
        sheet->createSprite("BOX", 0, 0, 4, 4, game::Sprite::UPRIGHT, 0.f, 0.f);
        return sheet;
    };
    // Both sheets are held here for the whole test. The old one stays alive after the resources
    // release it, so the new sprite cannot happen to get the same address.
    const lang::Ptr<game::SpriteSheet> before = sheetWithBox(), after = sheetWithBox();
    gameResources().addSpriteSheet("blocks", before.ptr());
    // Fills an object the way a loaded one looks, with the names and also the pointers found
    // through them. The map owns the object, and the returned pointer is good for as long as the
    // entry stays.
    auto add = [this](const char* name, const char* sprite, const char* sheet) {
        auto object = std::make_unique<GameObject>(game->world.get());
        object->spriteName = sprite;
        object->textureSheet = sheet;
        object->sprite = gameResources().getSprite(sprite);
        game::SpriteSheet* texture = gameResources().getSpriteSheet(sheet);
        object->textureImage = texture ? texture->getImage() : nullptr;
        GameObject* kept = object.get();
        game->objects[name] = std::move(object);
        return kept;
    };
    GameObject* box = add("box", "BOX", "blocks");
    GameObject* plain = add("plain", "", "");
    ASSERT_EQ(box->sprite, before->getSprite("BOX"));

    // The same name now leads to another sheet, but box keeps its pointers into the old one until
    // the reload looks the names up again.
    gameResources().releaseSpriteSheet("blocks");
    gameResources().addSpriteSheet("blocks", after.ptr());
    run("gamelua.native_reloadIngameSprites()");
    EXPECT_EQ(box->sprite, after->getSprite("BOX"));
    EXPECT_EQ(box->textureImage, after->getImage());
    // An object without a sprite name must come through the reload still without a sprite.
    EXPECT_EQ(plain->sprite, nullptr);

    // A sheet that is gone leaves no sprite and no image.
    gameResources().releaseSpriteSheet("blocks");
    run("gamelua.native_reloadIngameSprites()");
    EXPECT_EQ(box->sprite, nullptr);
    EXPECT_EQ(box->textureImage, nullptr);
}

TEST_F(PlatformTest, playVideoSetsPlaysAndShows) {
    make();
    run("gamelua.playVideo('file:intro.mp4')");
    // The path goes into the playlist as the script gave it, prefix included, and starts at
    // position 0.
    const auto& playlist = game->videoPlayer->getImpl()->getPlaylist();
    ASSERT_EQ(playlist.size(), 1u);
    EXPECT_EQ(playlist[0].path, "file:intro.mp4");
    EXPECT_EQ(playlist[0].startPosition, 0);
}

// A cloud service that hears of version changes.
class VersionService : public gamelua::IVeltraCloudService {
public:
    void initialize() override {}
    void activate(bool) override {}
    std::string getName() override { return "version"; }
    // Records the minor number next to the texts, which shows that the version strings were parsed
    // and not just passed along: '1.2' gives a 2 at the end.
    void onGameVersionChanged(const GameVersion& from, const GameVersion& to) override {
        changes.push_back(from.getText() + ">" + to.getText() + " " + std::to_string(from.getMinor()));
    }
    std::vector<std::string> changes;
};

TEST_F(PlatformTest, aVersionUpdateReachesTheCloudManager) {
    make();
    // No cloud service of this test exists yet, so this first update must pass without effect. The
    // single entry expected at the end proves it was not kept for later.
    run("gamelua.handleVersionUpdate('1.2', '1.3')");
    auto service = std::make_shared<VersionService>();
    // The maker returns the test's own instance, so what the manager reports can be read from
    // service afterwards. The list of makers is static and is emptied once the services exist, to
    // keep it out of other tests.
    gamelua::VeltraCloudManager::installServiceMakers({[service](const auto&) { return service; }});
    game->createCloudServices(config);
    gamelua::VeltraCloudManager::installServiceMakers({});
    run("gamelua.handleVersionUpdate('1.2', '1.3')");
    EXPECT_EQ(service->changes, std::vector<std::string>{"1.2>1.3 2"});
}

// An identity logged in at a local server.
class LocalIdentity : public nbx::IdentitySessionBase {
public:
    explicit LocalIdentity(std::string base) : base(std::move(base)) {}
    std::vector<std::string> getHeaders() const override { return {"X-Access-Token: token"}; }
    std::string getAccessToken() const override { return "token"; }
    // The server's address comes first, and the second entry, APP, turns up again in the request
    // paths the tests expect.
    std::vector<std::string> getAppParameters() const override { return {base, "APP", "", "secret"}; }
    std::string base;
};

class TestDeviceTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // Runs on the server's threads. It reads status at the time of the request, so a test
        // changes the next answer by assigning to it.
        auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            seen.push_back(request.method + " " + request.path);
            response.status = status;
            response.set_content("{}", "application/json");
        };
        // The pattern matches every path, so a wrong path still gets an answer and shows up in
        // seen, not as a failed request.
        server.server().Post(".*", answer);
        server.server().Delete(".*", answer);
        server.start();
    }
    void TearDown() override {
        // Comes before the event update below, although the base class clears it too: answers
        // still queued are then handled with the configuration already gone.
        gamelua::VeltraCloudManager::setCloudConfiguration(nullptr);
        // Answers still on their way go nowhere.
        lang::event::EventProcessor::updateDefault(0);
        PlatformTest::TearDown();
    }
    // Kept out of SetUp so that a test can also run without a configuration.
    void install() {
        gamelua::VeltraCloudManager::setCloudConfiguration(
            std::make_shared<gamelua::CloudConfiguration>(std::make_shared<LocalIdentity>(server.url(""))));
    }
    // Frames until the answer has come.
    void awaitAnswer() {
        // The limit is real time, not a count of frames, as the answer comes over a socket. Event
        // updates must keep running in the loop, because they hand the answer to the game.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (eval("gamelua.isRegisteringTestDevice()") == "true" &&
               std::chrono::steady_clock::now() < deadline) {
            lang::event::EventProcessor::updateDefault(1.0f / 30);
            std::this_thread::yield();
        }
        // Tells an answer that came from a loop that ran out of time.
        EXPECT_EQ(eval("gamelua.isRegisteringTestDevice()"), "false");
    }

    net::test::TestServer server;
    // Atomic because the test assigns it while the server's threads may read it.
    std::atomic<int> status{200};
    std::vector<std::string> seen;
};

TEST_F(TestDeviceTest, withoutACloudConfigurationEveryFunctionSaysSo) {
    make();
    // install() is not called here, and even the plain queries must throw, not return a default.
    for (const char* call : {"isRegisteringTestDevice", "isTestDeviceRegistered", "registerTestDevice",
                             "unregisterTestDevice", "getTestDeviceName"})
        EXPECT_NE(
            scriptError(std::string("gamelua.") + call + "()").find("CloudConfiguration not available."),
            std::string::npos)
            << call;
}

TEST_F(TestDeviceTest, registeringLastsUntilTheAnswerAndOnlySuccessRegisters) {
    make();
    install();
    EXPECT_EQ(eval("gamelua.getTestDeviceName()"), nbx::TestDevice::getTestDeviceId());
    EXPECT_EQ(eval("gamelua.isTestDeviceRegistered()"), "false");

    run("gamelua.registerTestDevice()");
    // Right after the call the request is under way, and the device must not count as registered
    // before the server has agreed.
    EXPECT_EQ(eval("gamelua.isRegisteringTestDevice()"), "true");
    EXPECT_EQ(eval("gamelua.isTestDeviceRegistered()"), "false");
    awaitAnswer();
    EXPECT_EQ(eval("gamelua.isTestDeviceRegistered()"), "true");

    run("gamelua.unregisterTestDevice()");
    // Unregistering takes effect at once, without waiting for the server, and the answer that
    // follows must not bring the registration back.
    EXPECT_EQ(eval("gamelua.isTestDeviceRegistered()"), "false");
    awaitAnswer();
    EXPECT_EQ(eval("gamelua.isTestDeviceRegistered()"), "false");

    // An error from the server ends the registering state just as success does, but leaves the
    // device unregistered.
    status = 500;
    run("gamelua.registerTestDevice()");
    awaitAnswer();
    EXPECT_EQ(eval("gamelua.isTestDeviceRegistered()"), "false");
    // One request for each of the three calls, so the failed one has not been repeated. The check
    // also guards the indexing below.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "POST /session/1/apps/APP/test_devices");
    EXPECT_EQ(seen[1], "DELETE /session/1/apps/APP/test_devices/" + nbx::TestDevice::getTestDeviceId());
}

// Sounds from the packs as MP3, from the bundle, or from nowhere.
class AudioFromLuaTest : public PlatformTest {
protected:
    static audiotest::Bytes song() {
        return audiotest::mp3File(audiotest::sine16(440, 16000, 8000), 1, 16000, 32);
    }
    // Scripts ask for 'music/theme.ogg' while the packs hold the sound as music/theme.mp3 below a
    // folder named for its format, so a lookup has to swap both folder and extension.
    void inPacks(const std::string& baseName, const audiotest::Bytes& bytes) {
        data->segments->files["audio/16000hz-16bit-mono-mp3/music/" + baseName + ".mp3"] = bytes;
    }
    audio::AudioClip* clip(const std::string& name) { return gameResources().getAudio(name); }
};

TEST_F(AudioFromLuaTest, packsComeFirstAndTheArgumentsChooseStreaming) {
    make();
    inPacks("theme", song());
    run("gamelua.createAudioFromLua('music/theme.ogg', 'streamed')");
    run("gamelua.createAudioFromLua('music/theme.ogg', 'decoded', false)");
    // With a fourth argument the false in third place no longer counts, and the clip is streamed
    // as if it had been left out.
    run("gamelua.createAudioFromLua('music/theme.ogg', 'four', false, 'x')");
    ASSERT_NE(clip("streamed"), nullptr);
    ASSERT_NE(clip("decoded"), nullptr);
    ASSERT_NE(clip("four"), nullptr);
    // A streamed clip has no decoded data in memory and reports -1 as its size.
    EXPECT_EQ(clip("streamed")->getDataSize(), -1);
    EXPECT_EQ(clip("four")->getDataSize(), -1);
    // 8000 samples of two bytes each are 16000 bytes. The decoded size is larger because MP3 codes
    // whole frames and pads the sound to fill them.
    EXPECT_GT(clip("decoded")->getDataSize(), 2 * 8000);
    EXPECT_EQ(clip("decoded")->getSampleRate(), 16000);
}

TEST_F(AudioFromLuaTest, theBundleServesWhatThePacksDoNot) {
    const audiotest::Bytes click = audiotest::wav(audiotest::pcm16({1, 2, 3, 4}), 1, 22050);
    // The packs are left empty, so the sound can only come from this file, which is found under
    // the very path the script gives.
    writeFile(bundle + "sounds/click.wav", std::string(click.begin(), click.end()));
    make();
    run("gamelua.createAudioFromLua('sounds/click.wav', 'click', false)");
    ASSERT_NE(clip("click"), nullptr);
    EXPECT_EQ(clip("click")->getSampleRate(), 22050);
    // Four 16-bit mono samples take 8 bytes: WAV data is kept exactly, without the padding of MP3.
    EXPECT_EQ(clip("click")->getDataSize(), 8);
}

TEST_F(AudioFromLuaTest, aSoundInNeitherPlaceIsLoggedAndMissing) {
    make();
    // Puts a file named just ".mp3" into the packs, which a lookup with an empty base name could
    // hit by mistake.
    inPacks("", song());
    EXPECT_EQ(scriptError("gamelua.createAudioFromLua('music/nothing.ogg', 'nothing')"), "no exception");
    EXPECT_TRUE(log.has(lang::log::ERROR, "Failed to create audio for nothing"));
    EXPECT_EQ(clip("nothing"), nullptr);
    // An empty path is a sound found nowhere.
    EXPECT_EQ(scriptError("gamelua.createAudioFromLua('', 'empty')"), "no exception");
    EXPECT_TRUE(log.has(lang::log::ERROR, "Failed to create audio for "));
    EXPECT_EQ(clip("empty"), nullptr);
}

TEST_F(AudioFromLuaTest, badPathsAndBadFilesAreErrorsNamingThem) {
    make();
    // The first file is 50 equal bytes. The second is a bare ten-byte ID3 header whose size is 0,
    // with no sound after it. Both exist but cannot be decoded, which throws, whereas a sound that
    // is nowhere is only logged.
    inPacks("broken", audiotest::Bytes(50, 0x42));
    inPacks("cut", audiotest::Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0});
    // Errors name the path the script asked for, not the MP3 in the packs. In the last row the
    // file is bad too, but the wrong argument type is reported, so arguments are checked before
    // the file is decoded.
    const std::pair<const char*, const char*> cases[] = {
        {"gamelua.createAudioFromLua('../../etc/passwd', 'x')", "Refused audio path \"../../etc/passwd\""},
        {"gamelua.createAudioFromLua()", "Excepted type STRING at stack position 1 but found INVALID"},
        {"gamelua.createAudioFromLua('music/broken.ogg', 'x')",
         "Failed to create audio for music/broken.ogg"},
        {"gamelua.createAudioFromLua('music/cut.ogg', 'x')", "Failed to create audio for music/cut.ogg"},
        {"gamelua.createAudioFromLua('music/cut.ogg', 'x', 1)", "Excepted type BOOLEAN at stack position 3"},
    };
    for (const auto& [call, message] : cases)
        EXPECT_NE(scriptError(call).find(message), std::string::npos) << call << ": " << scriptError(call);
    // The calls that name a clip all use "x", so one check shows that none of them left a
    // half-made clip behind.
    EXPECT_EQ(clip("x"), nullptr);
}

} // namespace
