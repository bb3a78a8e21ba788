#pragma once

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace pf::test {

// Points DISPLAY at the Xvfb of the "xvfb" test fixture when there is one; false without a display.
inline bool useFixtureDisplay() {
    const char* file = std::getenv("KESTRA_XVFB_DISPLAY_FILE");
    if (!file) return std::getenv("DISPLAY") != nullptr;
    std::string display;
    std::ifstream(file) >> display;
    return !display.empty() && setenv("DISPLAY", display.c_str(), 1) == 0;
}

// Iterates GLib, calling tick after each iteration, until done holds, for at most ten seconds.
inline bool pumpGLibUntil(const std::function<bool()>& done, const std::function<void()>& tick) {
    const guint heartbeat = g_timeout_add(5, [](gpointer) { return int(G_SOURCE_CONTINUE); }, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool reached = done();
    while (!reached && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, TRUE);
        tick();
        reached = done();
    }
    g_source_remove(heartbeat);
    return reached;
}

} // namespace pf::test
