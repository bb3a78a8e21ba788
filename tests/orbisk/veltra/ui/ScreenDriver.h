#pragma once

#include "CoreTestSupport.h"
#include "kestra/game/TestFonts.h"
#include "kestra/io/TempRoots.h"

#include "pf/Launcher.h"
#include "pf/sdl/TextField.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/Font.h"
#include "veltra/ui/Screen.h"
#include "veltra/ui/TextField.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nbx::test {

// Drives the native screens as a player would: taps at points of the screen, typing into the
// focused field, return, and frames of the loop. Resets the screen and restores the engine's
// measure and the system's opener when it goes; links opened meanwhile are kept in opened.
class ScreenDriver {
public:
    explicit ScreenDriver(const ui::ScreenInfo& info = {}) {
        (void)game::test::testFonts;
        ui::Screen::main().reset();
        ui::Screen::main().setInfo(info);
        pf::Launcher::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~ScreenDriver() {
        ui::Screen::main().reset();
        ui::Screen::main().setInfo({});
        ui::setTextMeasure({});
        pf::Launcher::setOpener({});
    }
    ScreenDriver(const ScreenDriver&) = delete;
    ScreenDriver& operator=(const ScreenDriver&) = delete;

    static ui::Screen& screen() { return ui::Screen::main(); }

    void tapAt(ui::Point point) {
        screen().touchBegan(++m_touch, point);
        screen().touchEnded(m_touch, point);
    }
    // A tap at the centre of the view as it is on screen.
    void tap(const ui::View& view) {
        // Where the view will be when the touch arrives: the screen lays out first.
        screen().root().layoutIfNeeded();
        const ui::Rect r = view.frameOnScreen();
        tapAt({r.x + r.width / 2, r.y + r.height / 2});
    }
    // A finger put down at one point and lifted at another.
    void drag(ui::Point from, ui::Point to) {
        screen().touchBegan(++m_touch, from);
        screen().touchMoved(m_touch, to);
        screen().touchEnded(m_touch, to);
    }
    // Typing reaches the focused field through the engine's text input; false when it refused.
    static bool type(const std::string& text) { return pf::sdl::TextField::insertText(text); }
    static bool backspace() { return pf::sdl::TextField::deleteBackward(); }
    static void pressReturn() {
        if (ui::TextField* field = ui::TextField::focused()) field->returnKey();
    }
    static void frames(int count, float dt = 1.0f / 30) {
        for (int i = 0; i < count; ++i)
            frame(dt);
    }
    // Frames of a thirtieth of a second until seconds of frame time have passed, then one of none.
    static void runFor(double seconds) {
        const double end = ui::frameTime() + seconds;
        while (ui::frameTime() < end - 1e-9)
            frame(1.0f / 30);
        frame(0);
    }

    std::vector<std::string> opened;

private:
    uint64_t m_touch = 0;
};

// A bundle root of its own with the screens' layouts copied in.
class UiBundle : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        std::filesystem::copy(std::filesystem::path(KESTRA_SOURCE_DIR) / "data/ui", bundle + "ui",
                              std::filesystem::copy_options::recursive);
    }
};

// Whether a log record holds text, at a level.
inline bool logged(LogRecorder& log, const std::string& text, int level) {
    for (const auto& r : log.records())
        if (r.level == level && r.message.find(text) != std::string::npos) return true;
    return false;
}

} // namespace nbx::test
