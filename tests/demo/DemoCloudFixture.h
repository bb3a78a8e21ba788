// The demo's test build run as a child with every cloud address pointing at one fake backend in the
// test's process: the child, the fake with the routes every cloud run needs, and waits on the fake's
// answers and the child's lines.
#pragma once

#include "DemoCloud.h"
#include "gamelua/VeltraCloudManager.h"
#include "img/ImageReader.h"
#include "io/FileInputStream.h"
#include "kestra/framework/RunProgram.h"
#include "kestra/io/TempRoots.h"

#include "orbisk/veltra/fakebackend/PushService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace demo_test {

using nbx::test::FakeBackend;
using nbx::test::Seen;

inline const std::string SECRET = "demo-test-secret-0123456789abcde";

// A child run of the demo's test build on the test's folders.
class Child {
public:
    Child(const std::string& dir, std::vector<std::string> env, const std::string& capture = "",
          const std::string& script = "")
        : m_outputPath(dir + "output.txt") {
        std::vector<std::string> args = {KESTRA_DEMO_TEST_PROGRAM, "--headless", "--frames", "100000000"};
        if (!capture.empty()) args.insert(args.end(), {"--capture", capture});
        if (!script.empty()) args.insert(args.end(), {"--script", script});
        // The leak checker trips over the GL driver's thread-local storage in a spawned program.
        env.insert(env.end(), {"XDG_DATA_HOME=" + dir + "xdg-data", "XDG_CACHE_HOME=" + dir + "xdg-cache",
                               "ASAN_OPTIONS=detect_leaks=0", "ALSOFT_DRIVERS=null"});
        // The test's PATH, unless the run was given one.
        if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("PATH=", 0) == 0; }))
            env.push_back("PATH=" + testPath());
        m_pid = kestra_test::spawnProgram(std::move(args), std::move(env), m_outputPath);
    }
    ~Child() {
        if (running()) stop(SIGKILL);
    }

    bool running() {
        if (m_pid == 0 || m_status) return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
        return !m_status;
    }
    // The exit status, 128 + the signal when a signal ended it. A run asked to stop that does not end
    // cleanly (a sanitizer's report at the exit, say) shows its output, whatever the test prints.
    int stop(int signal) {
        if (running()) kill(m_pid, signal);
        if (m_pid != 0 && !m_status) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_status = status;
        }
        const int code = WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : 128 + WTERMSIG(*m_status);
        if (signal == SIGTERM && code != 0)
            std::fprintf(stderr, "The child ended with %d; its output:\n%s\n", code, output().c_str());
        return code;
    }
    std::string output() const {
        std::ifstream in(m_outputPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    pid_t pid() const { return m_pid; }

    static std::string testPath() {
        const char* path = std::getenv("PATH");
        return path ? path : "/usr/bin";
    }

private:
    std::string m_outputPath;
    pid_t m_pid = 0;
    std::optional<int> m_status;
};

// The lines logged at ERROR (and WARNING, when asked, but for app tracking's: the demo names no partner).
// A request still out when the run is ended is cancelled by the program's end, and its service says so:
// that is the end the test chose, not a fault of the run.
inline std::string faultLines(const std::string& log, bool warnings) {
    static const std::string cancelledAtTheEnd = "HTTP request failed with code -999: Request cancelled";
    std::istringstream lines(log);
    std::string line, faults;
    while (std::getline(lines, line))
        if ((line.rfind("[ERROR]", 0) == 0 ||
             (warnings && line.rfind("[WARNING]", 0) == 0 && line.rfind("[WARNING] (AppTrack)", 0) != 0)) &&
            line.find(cancelledAtTheEnd) == std::string::npos)
            faults.append(line).append("\n");
    return faults;
}

// One touch line of an event script, in screen pixels.
inline std::string scriptTouch(int frame, const char* phase, int x, int y, int id) {
    return std::string("{\"frame\":")
        .append(std::to_string(frame))
        .append(",\"type\":\"touch\",\"phase\":\"")
        .append(phase)
        .append("\",\"x\":")
        .append(std::to_string(x))
        .append(",\"y\":")
        .append(std::to_string(y))
        .append(",\"id\":")
        .append(std::to_string(id))
        .append("}\n");
}

// The share of the capture's pixels within a few levels of the colour.
inline double shareOf(const std::string& png, int r, int g, int b) {
    img::ImageReader reader(new io::FileInputStream(png), io::FILEFORMAT_PNG);
    std::vector<uint8_t> rgba;
    reader.readSurface(rgba, SurfaceFormat::A8B8G8R8);
    const size_t pixels = rgba.size() / 4;
    size_t near = 0;
    for (size_t i = 0; i < pixels; ++i)
        if (std::abs(rgba[4 * i] - r) <= 6 && std::abs(rgba[4 * i + 1] - g) <= 6 && std::abs(rgba[4 * i + 2] - b) <= 6)
            ++near;
    return pixels ? double(near) / double(pixels) : 0;
}

// The fake backend's services are the DemoCloud's members.
class DemoCloudTest : public TempRoots, public DemoCloud {
protected:
    DemoCloudTest() : DemoCloud(SECRET, KESTRA_PLAYFAB_TITLE) {}

    void SetUp() override {
        TempRoots::SetUp();
        writeFile(dir + "store.json", STORE_PRODUCTS);
        // Every answer wakes the test's waits; requests are heard first by onRequest.
        backend.setHooks([this](const Seen& seen) {
            if (onRequest) onRequest(seen);
            return true;
        }, [this](const Seen&, const nbx::test::Reply&) {
            {
                std::lock_guard lock(m_mutex);
                ++m_answers;
            }
            m_answered.notify_all();
        });
    }
    void TearDown() override {
        backend.setHooks(nullptr, nullptr);
        onRequest = nullptr;
        files.release();
        backend.release();
        backend.stop();
        TempRoots::TearDown();
    }

    // The settings that point the child at the fake.
    std::vector<std::string> cloudEnvironment() const {
        return {"KESTRA_CLOUD_DOMAIN=" + backend.base(), "KESTRA_PLAYFAB_BASE_URL=" + backend.base(),
                "KESTRA_CLIENT_SECRET=" + SECRET, "KESTRA_TEST_STORE_FILE=" + dir + "store.json",
                "KESTRA_TEST_STORE_STATE=" + dir + "store-state.json"};
    }
    // Waits until the child has logged the text.
    bool awaitOutput(Child& child, const std::string& text) {
        return await(child, [&] { return child.output().find(text) != std::string::npos; });
    }

    // Waits until the condition holds, rechecked after each answer of the fake; false when the child
    // ended first or nothing came for a minute.
    bool await(Child& child, const std::function<bool()>& condition) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const uint64_t answers = m_answers;
            lock.unlock();
            if (condition()) return true;
            if (!child.running()) return condition();
            lock.lock();
            // The bound only keeps a child that died without a request from holding the test.
            if (!m_answered.wait_for(lock, std::chrono::milliseconds(200), [&] { return m_answers != answers; }) &&
                std::chrono::steady_clock::now() > deadline)
                return false;
        }
    }

    size_t count(const std::string& method, const std::string& path) const {
        return backend.seen(method, path).size();
    }
    std::vector<nbx::test::UploadedEvent> uploadedEvents() const {
        std::vector<nbx::test::UploadedEvent> events;
        for (const Seen& seen : backend.seen("POST", "/hoarder/1/events/apps/" + CLIENT_ID))
            if (const auto log = FakeBackend::uploadedLog(seen))
                events.insert(events.end(), log->events.begin(), log->events.end());
        for (const Seen& seen : backend.seen("POST", "/collector/1.0/events"))
            if (const auto log = FakeBackend::uploadedLog(seen))
                events.insert(events.end(), log->events.begin(), log->events.end());
        return events;
    }
    static bool hasEvent(const std::vector<nbx::test::UploadedEvent>& events, const std::string& name) {
        for (const auto& event : events)
            if (event.name == name) return true;
        return false;
    }

    // Runs on the server's thread before each request is handled.
    std::function<void(const Seen&)> onRequest;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);

private:
    std::mutex m_mutex;
    std::condition_variable m_answered;
    uint64_t m_answers = 0;
};

} // namespace demo_test
