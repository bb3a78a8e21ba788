#pragma once

#include "framework/Options.h"
#include "framework/Shell.h"
#include "framework/headless/EventScript.h"
#include "framework/headless/HeadlessHost.h"

#include <memory>
#include <vector>

namespace framework::headless {

// Runs the shell for a number of frames on a virtual clock that advances one frame interval per
// frame, feeding it the events of a script, and captures the last frame.
class HeadlessRunner {
public:
    static constexpr int REFRESH_RATE = 60;

    HeadlessRunner(const Options& options, GameHooks hooks, ShellSettings settings,
                   std::vector<ScriptEvent> script);
    ~HeadlessRunner();

    // Launches, becomes active, runs the frames and terminates; answers the exit code.
    int run();

    Shell& getShell() { return *m_shell; }
    HeadlessHost& getHost() { return *m_host; }
    int64_t getClock() const { return m_clock; }

private:
    void deliver(const ScriptEvent& event);
    void deliverController(const ScriptEvent& event);
    void finish();

    Options m_options;
    std::vector<ScriptEvent> m_script;
    int64_t m_refreshes = 0;
    int64_t m_offset = 0;
    int64_t m_clock = 0;
    bool m_finished = false;
    std::unique_ptr<HeadlessHost> m_host;
    std::unique_ptr<Shell> m_shell;
};

} // namespace framework::headless
