#include "framework/Main.h"

#include "framework/BundleInfo.h"
#include "framework/Options.h"
#include "framework/headless/HeadlessRunner.h"
#include "framework/sdl/SdlRunner.h"
#include "lang/AutoreleasePool.h"
#include "lang/Log.h"
#include "lang/Thread.h"
#include "loggers/StdoutLogger.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <unistd.h>

namespace framework {

namespace {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

// An XDG base folder: the variable when it holds an absolute path, else its default under home.
std::string xdgFolder(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    return homeFolder() + "/" + fallback;
}

std::string programFolder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

std::string readScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw lang::Exception(lang::Format("Cannot read event script {0}", path));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Without a display SDL falls back to its off-screen driver and the window would play unseen; a
// driver the user names is theirs to choose.
bool hasDisplay() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        if (const char* value = std::getenv(variable); value && *value) return true;
    return false;
}

// An error that ends the program: its first line on standard error, once; what follows (a script's
// stack trace) only in the log.
void reportFatal(const std::string& text) {
    const size_t end = text.find('\n');
    std::fprintf(stderr, "%s\n", text.substr(0, end).c_str());
    if (end != std::string::npos && end + 1 < text.size())
        KESTRA_LOG("", lang::log::INFO, "%s", text.substr(end + 1).c_str());
}

int run(const Options& options, const GameHooks& hooks) {
    const std::string bundle = options.bundleRoot.empty() ? programFolder() + "/data/" : options.bundleRoot;
    const BundleInfo info = BundleInfo::read(bundle);
    ShellSettings settings;
    settings.bundleRoot = bundle;
    settings.appDataRoot = xdgFolder("XDG_DATA_HOME", ".local/share") + "/" + info.identifier + "/";
    settings.cacheRoot = xdgFolder("XDG_CACHE_HOME", ".cache") + "/" + info.identifier + "/";
    settings.bundleIdentifier = info.identifier;
    settings.displayName = info.displayName;
    settings.version = info.version;
    settings.urlSchemes = info.urlSchemes;
    settings.launchOptions = options.launch;
    KESTRA_LOG("AppController", lang::log::INFO, "%s %s", info.identifier.c_str(), info.version.c_str());

    if (options.headless) {
        auto script = options.scriptPath.empty() ? std::vector<headless::ScriptEvent>()
                                                 : headless::parseEventScript(readScript(options.scriptPath));
        headless::HeadlessRunner runner(options, hooks, settings, std::move(script));
        return runner.run();
    }
    sdl::SdlRunner runner(options, hooks, settings);
    return runner.run();
}

} // namespace

int runMain(int argc, char** argv, const GameHooks& hooks) {
    lang::Thread::setCurrentThreadName("MainThread");
    lang::AutoreleasePool pool;
    loggers::StdoutLogger logger;

    Options options;
    try {
        options = Options::parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s\n%s", e.what(), Options::usage());
        return 2;
    }
    if (options.help) {
        std::fputs(Options::usage(), stdout);
        return 0;
    }
    if (!options.headless && !hasDisplay()) {
        std::fputs("No display: neither DISPLAY nor WAYLAND_DISPLAY is set; run with --headless to play without a "
                   "window\n",
                   stderr);
        return 1;
    }
    // A launch failure or an exception out of a tick ends the program with one line of its message.
    try {
        return run(options, hooks);
    } catch (const std::exception& e) {
        reportFatal(e.what());
        return 1;
    } catch (...) {
        std::fputs("The program ended on an unknown exception\n", stderr);
        return 1;
    }
}

} // namespace framework
