#pragma once

#include "veltra/ui/Screen.h"
#include "veltra/ui/ScreenStack.h"

namespace nbx::test {

// A fresh phone screen of 320 x 480 points with nothing presented, for ad pages in WebKit.
inline void freshAdScreen() {
    ui::ScreenInfo info;
    info.portraitBounds = {320, 480};
    ui::Screen::main().reset();
    ui::Screen::main().setInfo(info);
    ui::ScreenStack::main().reset();
}

} // namespace nbx::test
