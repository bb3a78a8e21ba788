#pragma once

#include "data/DataFiles.h"
#include "framework/Configuration.h"
#include "framework/VlxGameControllerHandler.h"
#include "framework/headless/EventScript.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLua.h"
#include "gamelua/ScriptFiles.h"
#include "gamerservices/Configuration.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_StateCache.h"
#include "img/ImageReader.h"
#include "io/FileInputStream.h"
#include "kestra/io/TempRoots.h"
#include "lang/Log.h"
#include "lua/LuaState.h"
#include "native/ServerTimeStamp.h"
#include "theme/ThemeData.h"

#include <array>
#include <chrono>
#include <functional>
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
    void onLog(const lang::log::Record& record) override {
        lines.push_back(record.message);
        // The server time request of an offline start is the start-up's, not the game's.
        if (record.level <= lang::log::WARNING && record.tag != "TimeStamp") faults.push_back(record.message);
    }
    bool has(const std::string& part) const {
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
    // The ERROR and WARNING lines.
    std::vector<std::string> faults;
};

// The demo game on a copy of the bundle the build packed, with fresh app data and cache folders and a
// headless GL context of 480 x 320.
// A PNG capture's pixels, RGBA rows from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::array<int, 3> at(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

inline Picture readPicture(const std::string& png) {
    img::ImageReader reader(new io::FileInputStream(png), io::FILEFORMAT_PNG);
    Picture picture;
    reader.readSurface(picture.rgba, SurfaceFormat::A8B8G8R8);
    picture.width = int(reader.getWidth());
    picture.height = int(reader.getHeight());
    return picture;
}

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
        // Active, as the shell makes it before the first frame.
        app->activate(true);
        app->activateAudio(true);
    }
    void stop() {
        app.reset();
        ServerTimeStamp::waitForRequests(std::chrono::seconds(10));
    }
    void frame() { app->update(context.ptr(), 1.0f / 60); }

    // Plays a JSON-lines event script (touches, keys, controller buttons) over frames 0 to last, each
    // event delivered before its frame the way the shell delivers it: a touch moves the pointer and
    // plays the left mouse button, a key sets the key state, a button goes through the controller
    // handler. after(frame) runs after each frame.
    void play(const std::string& script, int64_t last, const std::function<void(int64_t)>& after = {}) {
        const std::vector<framework::headless::ScriptEvent> events = framework::headless::parseEventScript(script);
        size_t next = 0;
        for (int64_t i = 0; i <= last; ++i) {
            for (; next < events.size() && events[next].frame == i; ++next)
                deliver(events[next]);
            frame();
            if (after) after(i);
        }
    }
    void deliver(const framework::headless::ScriptEvent& e) {
        using framework::headless::ScriptEvent;
        const framework::TouchEvent touch{int32_t(e.x), int32_t(e.y), e.id};
        const auto button = [&](bool down) {
            down ? app->keyDown(framework::KEY_LBUTTON) : app->keyUp(framework::KEY_LBUTTON);
            app->setKeyState(framework::KEY_LBUTTON, down);
        };
        switch (e.type) {
        case ScriptEvent::TOUCH:
            if (e.phase == ScriptEvent::BEGAN) app->onTouchBegan(touch);
            if (e.phase == ScriptEvent::MOVED) app->onTouchMoved(touch);
            if (e.phase == ScriptEvent::ENDED || e.phase == ScriptEvent::CANCELLED) app->onTouchEnded(touch);
            app->onTouch(touch.x, touch.y);
            if (e.phase == ScriptEvent::BEGAN) button(true);
            if (e.phase == ScriptEvent::ENDED || e.phase == ScriptEvent::CANCELLED) button(false);
            break;
        case ScriptEvent::KEY:
            e.down ? app->keyDown(e.key) : app->keyUp(e.key);
            app->setKeyState(e.key, e.down);
            break;
        case ScriptEvent::CONTROLLER:
            if (auto b = framework::VlxGameControllerHandler::fromKey(e.key))
                framework::VlxGameControllerHandler().buttonChanged(*b, e.value, e.down, e.player);
            break;
        default:
            break;
        }
    }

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

    using Picture = demo_test::Picture;
    // The frame drawn last, as the program's capture writes it, kept as a picture beside the test for
    // a look.
    Picture capture(const std::string& name) {
        const std::string path = dir + name;
        context->capture(path);
        std::filesystem::copy_file(path, name, std::filesystem::copy_options::overwrite_existing);
        return readPicture(path);
    }

    std::unique_ptr<gr::egl::ContextMaker> maker = gr::egl::ContextMaker::makeHeadless(WIDTH, HEIGHT);
    lang::Ptr<gr::gles2::GL_Context> context;
    std::unique_ptr<gamelua::GameApp> app;
};

} // namespace demo_test
