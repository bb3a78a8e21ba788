/*
 * Prepares what a GameApp needs to start in a test: temporary data, cache and app data folders,
 * keys, a configuration and small encoded scripts. The constructor leaves app empty, so a test can
 * replace scripts before it creates and starts the application itself. The roots, keys and
 * configuration are global to the process, which is why the destructor puts them back or clears
 * them.
 */
#pragma once

#include "GameLuaFixture.h"

#include "gamelua/GameApp.h"
#include "gamelua/GameLua.h"
#include "gamerservices/Configuration.h"
#include "gles2/BundleFolder.h"
#include "gles2/ContextFixture.h"
#include "io/Roots.h"
#include "native/ServerTimeStamp.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace gamelua_test {

// Set while statics are initialised, before a test can open a sound device, so OpenAL Soft uses
// its silent driver. As an inline variable it is run once however many sources include this
// header.
inline const bool nullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// The game application on the headless GL context, with the engine's effects and minimal start scripts.
class GameAppGLTest : public gr::gles2::test::ContextFixture {
protected:
    GameAppGLTest() {
        // Remembered before it is overwritten, as the destructor restores it.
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
        // The script colours the background 32, 96, 160, the value a test can look for in the
        // frame.
        data->writeEncoded("scripts/gamelogic.lua", "function updateValues() setBGColor(32, 96, 160) end\n"
                                                    "function createStartUpAssets() end\n"
                                                    "function calculatePlaytime() end\n"
                                                    "function update(dt) frames = (frames or 0) + 1 end\n");
        framework::Configuration configuration;
        gamelua::GameApp::configure(configuration, nullptr);
    }
    ~GameAppGLTest() override {
        // The application goes first, while its data, keys and folders still exist. Requests for
        // the server time may outlive it, so they get up to ten seconds to end before the globals
        // change.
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
    std::unique_ptr<gamelua::GameApp> app;
};

} // namespace gamelua_test
