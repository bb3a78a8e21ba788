/*
 * Runs the whole game application without a window and checks its output by reading pixels and
 * files back. The first test creates the application directly on the fixture's context and
 * captures a single frame. The second goes through the shell and its headless runner, from the
 * configure hook to termination, and learns what the scripts did from a settings file they save.
 * In both, the background colour set by the script is the value expected in the image.
 */
#include "GameAppGLFixture.h"

#include "framework/Options.h"
#include "framework/headless/HeadlessRunner.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLua.h"
#include "gamelua/ScriptFiles.h"
#include "gamerservices/Configuration.h"
#include "gles2/BundleFolder.h"
#include "gles2/ContextFixture.h"
#include "img/ImageReader.h"
#include "io/FileInputStream.h"
#include "io/Roots.h"
#include "native/ServerTimeStamp.h"
#include "net/HttpTaskQueue.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using gamelua::GameApp;

using gamelua_test::GameAppGLTest;

// The capture is asked for through the fields of gameLua and is taken during the next update, so
// the flag and the path must be set before it. The relative path ends up in the app data folder.
TEST_F(GameAppGLTest, aFrameClearsToTheBackgroundAndItsCaptureIsAnOpaquePng) {
    app = std::make_unique<GameApp>(context.ptr(), nullptr);
    app->initGame();
    ASSERT_TRUE(app->gameLua->gameLogicLoaded);
    EXPECT_EQ(app->effects.size(), 6u);
    for (const auto& effect : app->effects)
        EXPECT_TRUE(effect);
    app->gameLua->captureScreenRequested = true;
    app->gameLua->captureScreenPath = "frame.png";
    app->update(context.ptr(), 1.0f / 60);
    // One update shows exactly one frame.
    EXPECT_EQ(presents, 1);
    EXPECT_TRUE(near(pixel(WIDTH / 2, HEIGHT / 2), {32, 96, 160, 255}));

    img::ImageReader reader(new io::FileInputStream(appData + "frame.png"), io::FILEFORMAT_PNG);
    ASSERT_EQ(reader.getWidth(), unsigned(WIDTH));
    ASSERT_EQ(reader.getHeight(), unsigned(HEIGHT));
    std::vector<uint32_t> argb(size_t(WIDTH) * HEIGHT);
    // The size is given in bytes, at four per pixel.
    reader.readSurface(argb.data(), argb.size() * 4, SurfaceFormat::A8R8G8B8);
    // Alpha comes first in this format, so 32, 96, 160 with full opacity reads FF 20 60 A0. The
    // first, middle and last pixels stand for the whole image.
    for (const uint32_t pixel : {argb.front(), argb[argb.size() / 2], argb.back()})
        EXPECT_EQ(pixel, 0xFF2060A0u);
    // The copy beside the build for a look at it.
    std::filesystem::copy_file(appData + "frame.png", "GameAppGLTest-frame.png",
                               std::filesystem::copy_options::overwrite_existing);
}

// The shell on the headless host, as the game's program runs it: configure hook, factory, frames on the
// virtual clock, the capture of the last frame and the teardown.
TEST(GameAppHeadlessTest, theShellStartsTheGameAndRunsItsFrames) {
    // This test does without the fixture, because the shell sets up its own context and folders;
    // the bundle, data and keys are prepared by hand.
    gr::gles2::test::BundleFolder bundle;
    bundle.copyEngineEffects();
    const std::string root = bundle.root() + "/";
    common_test::DataRoots data(root);
    gamelua_test::installKeySettings(std::string(32, 's'));
    gamerservices::Configuration::forget();
    data.writeEncoded(gamerservices::Configuration::PATH, R"({"achievements": {}, "leaderboards": {}})");
    for (const char* script : {"scripts/commands.lua", "scripts/options.lua", "scripts/blocks.lua"})
        data.writeEncoded(script, "-- empty");
    // Each update counts itself and saves the settings, so the file holds the state after the last
    // frame. The frame time is stored as a whole number to avoid comparing fractions: 1/60 x 6000
    // = 100.
    data.writeEncoded("scripts/gamelogic.lua",
                      "function updateValues() setBGColor(200, 40, 10) end\n"
                      "function createStartUpAssets() end\n"
                      "function calculatePlaytime() end\n"
                      "function gameResumed() end\n"
                      "function gamePaused() end\n"
                      "-- Game Center answers in the frames.\n"
                      "for _, name in _G.ipairs({'enableGameCenter', 'disableGameCenter',\n"
                      "    'postTotalHighScores', 'showAchievementPopUp', 'hideLoadingLeaderboards',\n"
                      "    'hideLoadingAchievements', 'hideLoadingInitGameCenter'}) do\n"
                      "  this[name] = function() end\n"
                      "end\n"
                      "function update(dt)\n"
                      "  settings.frames = (settings.frames or 0) + 1\n"
                      "  settings.lastDt = _G.math.floor(dt * 6000 + 0.5)\n"
                      "  saveLuaFile('settings.lua', 'settings', false)\n"
                      "end\n");

    framework::Options options;
    options.headless = true;
    // Must agree with the count expected in the saved settings.
    options.frames = 5;
    options.screen = {64, 48};
    options.capturePath = root + "last.png";
    framework::ShellSettings settings;
    settings.bundleRoot = root;
    settings.appDataRoot = root + "appdata/";
    settings.cacheRoot = root + "cache/";
    settings.bundleIdentifier = "org.kestra.gametest";
    settings.version = "1.0";
    {
        // The block ends the life of the runner, and of the shell it holds, before the waiting and
        // the checks below.
        framework::GameHooks hooks;
        hooks.configure = GameApp::configure;
        hooks.factory = gamelua::GameAppFactory;
        framework::headless::HeadlessRunner runner(options, hooks, settings, {});
        EXPECT_EQ(runner.run(), 0);
        // The runner returns only after the shell has been shut down, so the shell can still be
        // asked but no longer runs the game.
        EXPECT_TRUE(runner.getShell().isTerminated());
    }
    // Requests started by the game may still be under way after the shell has ended, so they are
    // given time to finish first.
    ServerTimeStamp::waitForRequests(std::chrono::seconds(10));
    // The terminated shell left HTTP requests refused, as the process it ends would.
    net::HttpTaskQueue::applicationDidFinishLaunching();

    // Five frames of 1/60 s reached the scripts.
    const std::string saved = [&] {
        // Plain saves go into the data folder of app data.
        std::ifstream in(root + "appdata/data/settings.lua");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The file's text is added to the message, so a failure shows what the scripts really saved.
    EXPECT_NE(saved.find("frames = 5"), std::string::npos) << saved;
    EXPECT_NE(saved.find("lastDt = 100"), std::string::npos) << saved;
    img::ImageReader reader(new io::FileInputStream(root + "last.png"), io::FILEFORMAT_PNG);
    std::vector<uint32_t> argb(size_t(reader.getWidth()) * reader.getHeight());
    // Guards the index below, which would be out of range for an image without pixels.
    ASSERT_FALSE(argb.empty());
    reader.readSurface(argb.data(), argb.size() * 4, SurfaceFormat::A8R8G8B8);
    // The colour 200, 40, 10 in hexadecimal is C8 28 0A, after the full alpha of FF.
    EXPECT_EQ(argb[argb.size() / 2], 0xFFC8280Au);
    std::filesystem::copy_file(root + "last.png", "GameAppHeadlessTest-last.png",
                               std::filesystem::copy_options::overwrite_existing);
    // Both the configuration and the keys are global. Forgetting the one and installing default
    // settings for the other keeps this test's values from reaching later tests in the same
    // process.
    gamerservices::Configuration::forget();
    gamelua::KeySettings().install();
}

} // namespace
