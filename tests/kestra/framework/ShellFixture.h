/*
 * Runs a real Shell on a headless host, with the display, the clock and the game replaced by parts
 * a test controls. The hook calls of the recording App and the events heard by the fixture go into
 * one journal, so a test can check their order relative to each other. A test usually sets
 * configure, launches, moves the clock with tick and compares what take returns. The App is
 * created by the factory hook during launch, so the app pointer is of use only between launch and
 * the end of the shell. LogRecorder does for log records what the journal does for calls.
 */
#pragma once

#include "framework/App.h"
#include "framework/GLViewController.h"
#include "framework/LinuxOSInterface.h"
#include "framework/Shell.h"
#include "framework/headless/HeadlessHost.h"
#include "kestra/io/TempRoots.h"
#include "lang/event/EventProcessor.h"
#include "net/HttpTaskQueue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace framework::test {

// An App that writes every hook call into the fixture's journal.
class RecordingApp : public App {
public:
    // Holds a reference to the journal, not a copy, so the journal has to outlive the App.
    RecordingApp(OSInterface* os, std::vector<std::string>& journal) : App(os, ""), m_journal(journal) {}
    // Leaves a line in the journal so that a test can see when the shell deletes the App, for
    // example after the deactivation calls.
    ~RecordingApp() override { note("deleted"); }

    // Runs inside the frame when set; tests use it to call back into the shell or to throw from
    // the middle of an update.
    std::function<void()> onUpdate;
    std::vector<float> dts;

    void start() override { note("start"); }
    void update(gr::Context*, float dt) override {
        // Recorded before onUpdate runs, so a frame that throws still counts in dts.
        dts.push_back(dt);
        note("update");
        if (onUpdate) onUpdate();
    }
    void keyDown(KeyType key) override { note(std::string("keyDown ") + getKeyName(key)); }
    void keyUp(KeyType key) override { note(std::string("keyUp ") + getKeyName(key)); }
    void onOrientationChanged() override { note("onOrientationChanged"); }
    void onResolutionChanged() override { note("onResolutionChanged"); }
    void onTouch(int x, int y) override { note("onTouch " + std::to_string(x) + "," + std::to_string(y)); }
    void onTouchBegan(const TouchEvent& touch) override {
        note("onTouchBegan " + std::to_string(touch.id));
        // The base version still runs, so the recording adds to the App's touch handling and does
        // not replace it. The moved and ended hooks do the same.
        App::onTouchBegan(touch);
    }
    void onTouchMoved(const TouchEvent& touch) override {
        note("onTouchMoved " + std::to_string(touch.id));
        App::onTouchMoved(touch);
    }
    void onTouchEnded(const TouchEvent& touch) override {
        note("onTouchEnded " + std::to_string(touch.id));
        App::onTouchEnded(touch);
    }
    void activate(bool active) override {
        note(std::string("activate ") + (active ? "1" : "0"));
        App::activate(active);
    }
    bool activateAudio(bool active) override {
        // Unlike activate, this does not go on to the base version; it reports success for both
        // values.
        note(std::string("activateAudio ") + (active ? "1" : "0"));
        return true;
    }
    void setSourceApplication(const std::string& source) override {
        note("setSourceApplication '" + source + "'");
    }
    void loadFromURL(const std::string& url) override { note("loadFromURL " + url); }

private:
    void note(const std::string& line) { m_journal.push_back(line); }
    std::vector<std::string>& m_journal;
};

// A shell on the headless host with a clock the test moves, a recording App and recording
// listeners of the App events; roots in a fresh folder.
class ShellTest : public TempRoots {
protected:
    // A sixtieth of a second in microseconds, 16666.67 rounded up.
    static constexpr int64_t FRAME_MICROS = 16667;

    void SetUp() override {
        // Comes first because the folders copied into the settings below belong to the base
        // fixture.
        TempRoots::SetUp();
        settings.appDataRoot = appData;
        settings.cacheRoot = cache;
        settings.bundleRoot = bundle;
        settings.bundleIdentifier = "org.kestra.test";
        settings.urlSchemes = {"kestratest"};
        // Listening starts before any shell exists, so the journal misses no event of the launch.
        listen();
    }
    void TearDown() override {
        // The shell goes before the host it was built on. It must also go here and not with the
        // fixture's members: journal is declared after shell, so it would be destroyed first, and
        // the App's destructor still writes to it.
        shell.reset();
        host.reset();
        // Lets go of the listeners, whose lambdas hold this fixture's address while the event
        // processor is shared by the whole process.
        links.clear();
        // A terminated shell leaves HTTP requests refused, as the process it ends would; the next test's
        // requests run.
        net::HttpTaskQueue::applicationDidFinishLaunching();
        TempRoots::TearDown();
    }

    // Builds the shell; configure may change the configuration the game's hook hands back.
    void makeShell(PixelSize screen = {64, 96}, float scale = 1, Idiom idiom = Idiom::PHONE) {
        // The lambda reads the clock at each call, so later changes to it reach the shell. The
        // host is replaced before the shell, so a test that builds a second shell resets the first
        // one beforehand.
        host = std::make_unique<headless::HeadlessHost>(screen, scale, idiom, [this] { return clock; });
        shell = std::make_unique<Shell>(*host, hooks(), settings);
    }

    // The game's hooks: the configuration the tests change and a recording App.
    GameHooks hooks() {
        GameHooks hooks;
        // Looks at configure only when the shell calls the hook, during launch; a test can
        // therefore set it after makeShell. It runs last and can override the renderer and the
        // orientations set here.
        hooks.configure = [this](Configuration& config, OSInterface*) {
            config.renderer = {gr::Context::GLES2};
            config.autoOrientations = {gr::Context::PORTRAIT, gr::Context::LANDSCAPE_RIGHT,
                                       gr::Context::LANDSCAPE_LEFT};
            if (configure) configure(config);
        };
        hooks.factory = [this](OSInterface* os, gr::Context*) {
            // The shell takes over the new App and deletes it. The fixture keeps a plain pointer
            // for looking at it, which must not be used once the shell has terminated or been
            // reset.
            app = new RecordingApp(os, journal);
            return app;
        };
        return hooks;
    }

    void launch() {
        // Builds a default shell only when the test has not made one with its own screen, scale or
        // idiom.
        if (!shell) makeShell();
        shell->didFinishLaunching();
    }
    void launchActive() {
        launch();
        shell->didBecomeActive();
    }
    // One display-link firing a frame after the last.
    void tick(int64_t micros = FRAME_MICROS) {
        // The clock moves before the callback, so the shell sees the new time. Zero and negative
        // steps are allowed, to imitate a clock that stands still or goes back.
        clock += micros;
        shell->updateCallback();
    }

    void listen() {
        auto* events = lang::event::EventProcessor::getDefault();
        // Makes a listener that writes the event's name and its flag. The name is captured as a
        // pointer, which is enough because the callers pass string literals.
        auto flag = [this](const char* name) {
            return [this, name](bool on) { journal.push_back(std::string(name) + (on ? " 1" : " 0")); };
        };
        links.push_back(events->doListen(App::EVENT_ACTIVATE, flag("EVENT_ACTIVATE"), true));
        links.push_back(events->doListen(App::EVENT_ACTIVATE_AUDIO, flag("EVENT_ACTIVATE_AUDIO"), true));
        links.push_back(events->doListen(
            App::EVENT_UPDATE,
            [this](float, gr::Context* context) {
                // A missing context gets a different line, so a test that expects "EVENT_UPDATE"
                // also proves that a context was passed.
                journal.push_back(context ? "EVENT_UPDATE" : "EVENT_UPDATE null");
            },
            true));
        auto touch = [this](const char* name) {
            return [this, name](const TouchEvent& t) {
                journal.push_back(std::string(name) + " " + std::to_string(t.x) + "," + std::to_string(t.y));
            };
        };
        links.push_back(events->doListen(App::EVENT_TOUCH_BEGAN, touch("EVENT_TOUCH_BEGAN"), true));
        links.push_back(events->doListen(App::EVENT_TOUCH_MOVED, touch("EVENT_TOUCH_MOVED"), true));
        links.push_back(events->doListen(App::EVENT_TOUCH_ENDED, touch("EVENT_TOUCH_ENDED"), true));
        auto key = [this](const char* name) {
            return
                [this, name](KeyType k) { journal.push_back(std::string(name) + " " + App::getKeyName(k)); };
        };
        links.push_back(events->doListen(App::EVENT_KEY_DOWN, key("EVENT_KEY_DOWN"), true));
        links.push_back(events->doListen(App::EVENT_KEY_UP, key("EVENT_KEY_UP"), true));
        links.push_back(events->doListen(
            App::EVENT_LOAD_FROM_URL,
            [this](const std::string& url, const std::string& source) {
                journal.push_back("EVENT_LOAD_FROM_URL " + url + " '" + source + "'");
            },
            true));
    }

    // The journal since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> lines;
        // Swapping empties the journal in the same step; calling this and ignoring the result is
        // how tests discard the lines of their setup.
        lines.swap(journal);
        return lines;
    }

    // In microseconds. It starts above zero, so a shell that took a first time of 0 for granted
    // would show a wrong step.
    int64_t clock = 1000000;
    ShellSettings settings;
    std::function<void(Configuration&)> configure;
    std::unique_ptr<headless::HeadlessHost> host;
    std::unique_ptr<Shell> shell;
    RecordingApp* app = nullptr;
    std::vector<std::string> journal;
    std::vector<lang::Ptr<lang::event::Link>> links;
};

using Lines = std::vector<std::string>;

// Keeps the log records it is given while it lives.
class LogRecorder : public lang::log::Listener {
public:
    // Registers its own address, so it has to stay in place until its destructor takes it out
    // again.
    LogRecorder() { lang::log::addListener(this); }
    ~LogRecorder() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& record) override {
        // Copies the text, so the entries can be examined after the record is gone.
        records.push_back({record.level, record.tag, record.message});
    }
    // The number of records of a level whose message contains text.
    int count(int level, const std::string& text) const {
        int n = 0;
        // The comparison yields 0 or 1, which is added to the count. The match is on part of the
        // message and is case-sensitive.
        for (const auto& r : records)
            n += r.level == level && r.message.find(text) != std::string::npos;
        return n;
    }
    struct Entry {
        int level;
        std::string tag;
        std::string message;
    };
    std::vector<Entry> records;
};

} // namespace framework::test
