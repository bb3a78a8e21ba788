// One tick of the shell (100 posted calls, the App's update, "App::EVENT_UPDATE" with three
// listeners) against a bare clear-and-swap loop, both on the same headless context.
#include "framework/App.h"
#include "framework/Shell.h"
#include "framework/headless/HeadlessHost.h"
#include "gr/gles2/GL_Dispatch.h"
#include "lang/event/EventProcessor.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

// BM_BareClearSwap spells out the same 0x20, 0x30 and 0x40 as floats, so a change here has to be
// made there too, or the two loops no longer draw the same thing.
constexpr uint32_t CLEAR_COLOR = 0xff203040;
constexpr int POSTED_CALLS = 100;
constexpr int LISTENERS = 3;

// Draws what the bare loop draws: a clear, then the present.
class ClearingApp : public framework::App {
public:
    using App::App;
    void update(gr::Context* context, float) override {
        context->clear(CLEAR_COLOR, true, false, false);
        context->present();
    }
};

// The one host and shell that both benchmarks run on. The host's clock and the listeners capture
// this, so a Rig must stay at the address where it was built.
struct Rig {
    Rig() {
        root = std::filesystem::temp_directory_path() / "kestra-bench-framework";
        std::filesystem::create_directories(root);
        // Time comes from the clock field, which moves only when BM_ShellTick advances it, so a
        // tick's length doesn't depend on how fast the machine runs.
        host = std::make_unique<framework::headless::HeadlessHost>(
            framework::PixelSize{320, 480}, 1.0f, framework::Idiom::PHONE, [this] { return clock; });
        framework::GameHooks hooks;
        hooks.configure = [](framework::Configuration& config, framework::OSInterface*) {
            config.renderer = {gr::Context::GLES2};
            config.bits = 32;
        };
        hooks.factory = [](framework::OSInterface* os, gr::Context*) { return new ClearingApp(os, ""); };
        framework::ShellSettings settings;
        settings.appDataRoot = (root / "data").string();
        settings.cacheRoot = (root / "cache").string();
        settings.bundleRoot = root.string();
        settings.bundleIdentifier = "org.kestra.bench";
        shell = std::make_unique<framework::Shell>(*host, hooks, settings);
        shell->didFinishLaunching();
        shell->didBecomeActive();
        for (int i = 0; i < LISTENERS; ++i)
            links.push_back(lang::event::EventProcessor::getDefault()->doListen(
                framework::App::EVENT_UPDATE, [this](float dt, gr::Context*) { seconds += dt; }, true));
    }
    ~Rig() {
        // The listeners write to this Rig, so they go first; the shell was built on *host and has
        // to go before it.
        links.clear();
        shell->willTerminate();
        shell.reset();
        host.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path root;
    int64_t clock = 0;
    // Each listener adds the tick's dt, so this grows by three times dt per tick.
    double seconds = 0;
    int calls = 0;
    std::unique_ptr<framework::headless::HeadlessHost> host;
    std::unique_ptr<framework::Shell> shell;
    std::vector<lang::Ptr<lang::event::Link>> links;
};

// Built on the first call and kept until the process exits, so start-up falls outside the timed
// loops.
Rig& rig() {
    static Rig instance;
    return instance;
}

void BM_ShellTick(benchmark::State& state) {
    Rig& r = rig();
    auto* events = lang::event::EventProcessor::getDefault();
    // The library may call this function several times with growing iteration counts while r.calls
    // keeps adding up, so only the difference counts: 10 ticks that ran 1,000 calls report 100.
    const int callsBefore = r.calls;
    for (auto _ : state) {
        for (int i = 0; i < POSTED_CALLS; ++i)
            events->enqueue(
                0, [&r] { ++r.calls; }, 0);
        // In microseconds, about one frame at 60 Hz.
        r.clock += 16667;
        r.shell->updateCallback();
        // Waits for the driver, so the drawing is paid for within the tick that issued it.
        gr::gles2::gl().Finish();
    }
    state.counters["calls/tick"] =
        benchmark::Counter(double(r.calls - callsBefore) / double(state.iterations()));
}
BENCHMARK(BM_ShellTick)->Unit(benchmark::kMicrosecond);

void BM_BareClearSwap(benchmark::State& state) {
    Rig& r = rig();
    // The loop below bypasses the shell and calls GL directly, so the context must be current
    // first.
    r.host->makeCurrent();
    auto& gl = gr::gles2::gl();
    // The pixels the context clears: the screen, not the whole square surface behind it.
    gl.Enable(GL_SCISSOR_TEST);
    // Must match the PixelSize given to the host in Rig.
    gl.Scissor(0, 0, 320, 480);
    for (auto _ : state) {
        gl.ClearColor(0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        r.host->present();
        gl.Finish();
    }
}
BENCHMARK(BM_BareClearSwap)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
