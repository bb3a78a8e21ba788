#include "GameLuaFixture.h"

#include "gamelua/GameApp.h"
#include "gamelua/GameLua.h"
#include "gamelua/ScriptFiles.h"
#include "gamerservices/Configuration.h"
#include "gles2/ContextFixture.h"
#include "img/ImageReader.h"
#include "io/FileInputStream.h"
#include "io/Roots.h"
#include "native/ServerTimeStamp.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using gamelua::GameApp;

const bool nullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// The game application on the headless GL context, with the engine's effects and minimal start scripts.
class GameAppGLTest : public gr::gles2::test::ContextFixture {
protected:
    GameAppGLTest() {
        savedAppData = io::getAppDataRoot();
        appData = bundle.root() + "/appdata/";
        io::setAppDataRoot(appData);
        io::setCacheRoot(bundle.root() + "/cache/");
        std::filesystem::create_directories(appData);
        data = std::make_unique<common_test::DataRoots>(bundle.root() + "/");
        gamelua::setSaveDataKey(gamelua_test::testSaveKey());
        gamelua::setCloudClientSecret(std::string(32, 's'));
        gamerservices::Configuration::forget();
        data->writeEncoded(gamerservices::Configuration::PATH, R"({"achievements": {}, "leaderboards": {}})");
        for (const char* script : {"scripts/commands.lua", "scripts/options.lua", "scripts/blocks.lua"})
            data->writeEncoded(script, "-- empty");
        data->writeEncoded("scripts/gamelogic.lua", "function updateValues() setBGColor(32, 96, 160) end\n"
                                                    "function createStartUpAssets() end\n"
                                                    "function calculatePlaytime() end\n"
                                                    "function update(dt) frames = (frames or 0) + 1 end\n");
        framework::Configuration configuration;
        GameApp::configure(configuration, nullptr);
    }
    ~GameAppGLTest() override {
        app.reset();
        ServerTimeStamp::waitForRequests(std::chrono::seconds(10));
        gamerservices::Configuration::forget();
        gamelua::setCloudClientSecret("");
        gamelua::setSaveDataKey({});
        data.reset();
        io::setAppDataRoot(savedAppData);
        io::setCacheRoot("");
    }

    std::string savedAppData, appData;
    std::unique_ptr<common_test::DataRoots> data;
    std::unique_ptr<GameApp> app;
};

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
    EXPECT_EQ(presents, 1);
    EXPECT_TRUE(near(pixel(WIDTH / 2, HEIGHT / 2), {32, 96, 160, 255}));

    img::ImageReader reader(new io::FileInputStream(appData + "frame.png"), io::FILEFORMAT_PNG);
    ASSERT_EQ(reader.getWidth(), unsigned(WIDTH));
    ASSERT_EQ(reader.getHeight(), unsigned(HEIGHT));
    std::vector<uint32_t> argb(size_t(WIDTH) * HEIGHT);
    reader.readSurface(argb.data(), argb.size() * 4, SurfaceFormat::A8R8G8B8);
    for (const uint32_t pixel : {argb.front(), argb[argb.size() / 2], argb.back()})
        EXPECT_EQ(pixel, 0xFF2060A0u);
    // The copy beside the build for a look at it.
    std::filesystem::copy_file(appData + "frame.png", "GameAppGLTest-frame.png",
                               std::filesystem::copy_options::overwrite_existing);
}

} // namespace
