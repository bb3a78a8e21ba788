#pragma once

#include "data/DataFiles.h"
#include "framework/Configuration.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLua.h"
#include "gamelua/ScriptFiles.h"
#include "gamerservices/Configuration.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_StateCache.h"
#include "kestra/io/TempRoots.h"
#include "lang/Log.h"
#include "lua/LuaState.h"
#include "native/ServerTimeStamp.h"
#include "theme/ThemeData.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace demo_test {

const bool nullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// The log lines of one test.
class LogLines : public lang::log::Listener {
public:
    LogLines() { lang::log::addListener(this); }
    ~LogLines() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& record) override { lines.push_back(record.message); }
    bool has(const std::string& part) const {
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

// The demo game on a copy of the bundle the build packed, with fresh app data and cache folders and a
// headless GL context of 480 x 320.
class DemoGameTest : public TempRoots {
protected:
    static constexpr int WIDTH = 480;
    static constexpr int HEIGHT = 320;

    void SetUp() override {
        TempRoots::SetUp();
        std::filesystem::copy(KESTRA_DEMO_BUNDLE, bundle, std::filesystem::copy_options::recursive);
        forgetSettings();
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        context = gr::gles2::createContext(WIDTH, HEIGHT, gr::Context::PORTRAIT, nullptr, nullptr);
    }
    void TearDown() override {
        stop();
        context = nullptr;
        forgetSettings();
        TempRoots::TearDown();
    }

    // The game as the program starts it: the configure hook, then the factory with the bundle's keys.
    void start() {
        framework::Configuration configuration;
        gamelua::GameApp::configure(configuration, nullptr);
        app.reset(static_cast<gamelua::GameApp*>(gamelua::GameAppFactory(nullptr, context.ptr())));
    }
    void stop() {
        app.reset();
        ServerTimeStamp::waitForRequests(std::chrono::seconds(10));
    }
    void frame() { app->update(context.ptr(), 1.0f / 60); }

    gamelua::GameLua& game() { return *app->gameLua; }

    // The value of a Lua expression in the game's state, as a boolean or a number.
    bool isTrue(const std::string& expression) {
        lua_State* L = app->luaState->getState();
        lua::StackGuard guard(L);
        const std::string chunk = "return " + expression;
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "check") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return false;
        return lua_toboolean(L, -1) != 0;
    }
    double number(const std::string& expression) {
        lua_State* L = app->luaState->getState();
        lua::StackGuard guard(L);
        const std::string chunk = "return " + expression;
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "check") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return -1e9;
        return lua_tonumber(L, -1);
    }
    void run(const std::string& text) { app->luaState->doBuffer(text.data(), text.size(), "test", nullptr); }

    // Each test reads the keys from its own bundle.
    static void forgetSettings() {
        setDataDecryptionKey({});
        gamelua::setSaveDataKey({});
        gamelua::setCloudClientSecret("");
        gamerservices::Configuration::forget();
        ThemeData::shared() = ThemeData::SharedState();
    }

    std::unique_ptr<gr::egl::ContextMaker> maker = gr::egl::ContextMaker::makeHeadless(WIDTH, HEIGHT);
    lang::Ptr<gr::gles2::GL_Context> context;
    std::unique_ptr<gamelua::GameApp> app;
};

} // namespace demo_test
