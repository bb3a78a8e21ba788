// Peak memory of the demo played headless on llvmpipe, as the program plays it (the shell on the headless
// host, the demo's bundle, 320 x 480): 1,000 frames against 20,000. Ours finishes each frame at present;
// the alternative only swaps the pbuffer, which EGL makes a no-op, so the software driver is never told
// that a frame is done. Each run is a child process of its own, so each peak (VmHWM) is its run's alone.
// Reports peak_1000_MB, peak_20000_MB and growth_MB (their difference) for each.

#include "framework/Shell.h"
#include "framework/headless/HeadlessHost.h"
#include "gamelua/AppController.h"
#include "gamelua/GameApp.h"

#include <EGL/egl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int FEW_FRAMES = 1000, MANY_FRAMES = 20000;

// The present of before: the pbuffer's swap alone.
class UnfinishedHost : public framework::headless::HeadlessHost {
public:
    using HeadlessHost::HeadlessHost;
    void present() override { eglSwapBuffers(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW)); }
};

double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return -1;
}

// In the child: the demo's frames at 60 Hz of its clock, then the peak of the process.
double playFrames(bool finished, int frames, const std::string& folder) {
    int64_t clock = 0;
    const framework::PixelSize screen{320, 480};
    auto now = [&clock] { return clock; };
    std::unique_ptr<framework::headless::HeadlessHost> host =
        finished ? std::make_unique<framework::headless::HeadlessHost>(screen, 1.0f, framework::Idiom::PHONE, now)
                 : std::make_unique<UnfinishedHost>(screen, 1.0f, framework::Idiom::PHONE, now);
    framework::ShellSettings settings;
    settings.bundleRoot = KESTRA_DEMO_BUNDLE;
    settings.appDataRoot = folder + "data/";
    settings.cacheRoot = folder + "cache/";
    settings.bundleIdentifier = "org.kestra.demo";
    settings.version = "1.0";
    const auto launch = [](const framework::LaunchOptions& options) {
        gamelua::AppController::handleAppSpecificLaunchingOptions(options);
        gamelua::AppController::registerDefaultsFromSettingsBundle();
    };
    framework::Shell shell(*host, {gamelua::GameApp::configure, gamelua::GameAppFactory, launch}, settings);
    shell.didFinishLaunching();
    shell.didBecomeActive();
    for (int frame = 0; frame < frames; ++frame) {
        clock += 1000000 / 60;
        shell.updateCallback();
    }
    return peakMegabytes();
}

// The peak of a child that plays the frames, or -1 when it failed.
double childPeak(bool finished, int frames) {
    std::string folder = (std::filesystem::temp_directory_path() / "kestra-bench-memory-XXXXXX").string();
    if (!mkdtemp(folder.data())) return -1;
    folder += "/";
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        double peak = -1;
        try {
            peak = playFrames(finished, frames, folder);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        (void)!write(channel[1], &peak, sizeof peak);
        // The peak is taken: the teardown is not what is measured.
        _exit(0);
    }
    close(channel[1]);
    double peak = -1;
    if (pid < 0 || read(channel[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    close(channel[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return peak;
}

void BM_HeadlessPeakMemory(benchmark::State& state) {
    const bool finished = state.range(0) != 0;
    double few = -1, many = -1;
    for (auto _ : state) {
        few = childPeak(finished, FEW_FRAMES);
        many = childPeak(finished, MANY_FRAMES);
    }
    if (few < 0 || many < 0) state.SkipWithError("a child run failed");
    state.counters["peak_1000_MB"] = few;
    state.counters["peak_20000_MB"] = many;
    state.counters["growth_MB"] = many - few;
}
// finished:1 is ours, finished:0 the alternative.
BENCHMARK(BM_HeadlessPeakMemory)->ArgName("finished")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
