// The demo's test build run as a child with every cloud address pointing at one fake backend in this
// process. The child runs until the test has seen what it waits for, then is asked to stop (SIGTERM:
// the headless run ends as after its last frame) or killed.
#include "gamelua/VeltraCloudManager.h"
#include "img/ImageReader.h"
#include "io/FileInputStream.h"
#include "kestra/framework/RunProgram.h"
#include "kestra/io/TempRoots.h"

#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "orbisk/veltra/fakebackend/PaymentBrokerService.h"
#include "orbisk/veltra/fakebackend/PlayFabService.h"
#include "orbisk/veltra/fakebackend/PushService.h"
#include "orbisk/veltra/fakebackend/WalletService.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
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

namespace {

using nbx::test::FakeBackend;
using nbx::test::Seen;

const std::string SECRET = "demo-test-secret-0123456789abcde";
const std::string CLIENT_ID = gamelua::VeltraCloudManager::CLIENT_ID;
const std::string CONFIGURATION = "/configuration/1.0/sessions/my";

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
                               "ASAN_OPTIONS=detect_leaks=0", "ALSOFT_DRIVERS=null",
                               "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")});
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
    // The exit status, 128 + the signal when a signal ended it.
    int stop(int signal) {
        if (running()) kill(m_pid, signal);
        if (m_pid != 0 && !m_status) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_status = status;
        }
        return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : 128 + WTERMSIG(*m_status);
    }
    std::string output() const {
        std::ifstream in(m_outputPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    pid_t pid() const { return m_pid; }

private:
    std::string m_outputPath;
    pid_t m_pid = 0;
    std::optional<int> m_status;
};

// The lines logged at ERROR (and WARNING, when asked). The video channel's content is not served yet,
// so its lines are left out.
std::string faultLines(const std::string& log, bool warnings) {
    std::istringstream lines(log);
    std::string line, faults;
    while (std::getline(lines, line))
        if ((line.rfind("[ERROR]", 0) == 0 || (warnings && line.rfind("[WARNING]", 0) == 0)) &&
            line.find("(GlimmoTV)") == std::string::npos)
            faults.append(line).append("\n");
    return faults;
}

// The share of the capture's pixels within a few levels of the colour.
double shareOf(const std::string& png, int r, int g, int b) {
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

class DemoCloudTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        backend.addApp(CLIENT_ID, SECRET);
        backend.addDeviceLogin();
        backend.addSessionLogin(CLIENT_ID);
        backend.endpoint("GET", CONFIGURATION, FakeBackend::Access::Token,
                         [](const Seen&) { return nbx::test::Reply{200, R"({"config": {}})"}; });
        backend.addAnalytics(CLIENT_ID);
        backend.addTime(CLIENT_ID);
        // The game's server date.
        backend.addFile("/content/feature/time2014/", "today,2026-12-27,seconds-to-next,3600");
        // The store sells the unlock; the broker grants it as a voucher that is kept, not consumed.
        broker.addProduct("token-demo.unlock", "demo.unlock", "store.demo.unlock");
        broker.setGrantListener([this](const nbx::test::PaymentBrokerService::Grant& grant) {
            wallet.addVoucher(grant.provider, grant.voucherId, grant.productId, ",\"consumable\":false");
        });
        backend.addCatalog(R"([{"productId":"demo.unlock","providerProductId":"store.demo.unlock",)"
                           R"("productToken":"token-demo.unlock","productType":"NON_CONSUMABLE",)"
                           R"("referencePrice":0.99,"clientData":"{}"}])");
        writeFile(dir + "store.json", R"({"products":[{"id":"store.demo.unlock","price":"0.99","locale":"en_US",)"
                                      R"("title":"Unlock","description":"Unlocks the demo"}]})");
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

    FakeBackend backend;
    nbx::test::PlayFabService playFab{backend, KESTRA_PLAYFAB_TITLE};
    nbx::test::PaymentBrokerService broker{backend};
    nbx::test::WalletService wallet{backend};
    // Runs on the server's thread before each request is handled.
    std::function<void(const Seen&)> onRequest;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);

private:
    std::mutex m_mutex;
    std::condition_variable m_answered;
    uint64_t m_answers = 0;
};

TEST_F(DemoCloudTest, theIdentityPlayFabAndAnalyticsLogInOnceAndTheRunsEventsArrive) {
    Child child(dir, cloudEnvironment());
    ASSERT_NE(child.pid(), 0);
    ASSERT_TRUE(await(child, [&] {
        return count("POST", "/Client/UpdateUserTitleDisplayName") > 0 && hasEvent(uploadedEvents(), "demo_cloud_start");
    })) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    const std::string output = child.output();
    EXPECT_EQ(faultLines(output, false), "") << output;
    // The demo names no app-tracking partner: tracking says it is off.
    EXPECT_NE(output.find("App tracking is off"), std::string::npos) << output;
    // The services started once, on one session login.
    EXPECT_EQ(count("POST", "/session/1/apps/" + CLIENT_ID + "/sessions"), 1u) << output;
    EXPECT_EQ(count("POST", "/Client/LoginWithCustomID"), 1u) << output;
    // The guest's name was set once the login had answered.
    EXPECT_EQ(count("POST", "/Client/UpdateUserTitleDisplayName"), 1u) << output;
    // The guest has a PlayFab account under the custom id the demo keeps.
    const std::vector<Seen> logins = backend.seen("POST", "/Client/LoginWithCustomID");
    ASSERT_FALSE(logins.empty());
    EXPECT_NE(logins[0].body.find("\"CreateAccount\""), std::string::npos) << logins[0].body;
}

TEST_F(DemoCloudTest, aPurchaseCutByAKillIsDeliveredOnceByTheNextRunAndNeverAgain) {
    // The broker's answer waits until the buying run is gone.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, gone = false;
    onRequest = [&](const Seen& seen) {
        if (seen.path != nbx::test::PaymentBrokerService::PURCHASE) return;
        std::unique_lock lock(mutex);
        if (gone) return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return gone; });
    };
    const std::string unlock = "{\"frame\":1,\"type\":\"key\",\"key\":\"U\",\"down\":true}\n"
                               "{\"frame\":2,\"type\":\"key\",\"key\":\"U\",\"down\":false}\n";
    writeFile(dir + "unlock.jsonl", unlock);
    {
        Child buying(dir, cloudEnvironment(), "", dir + "unlock.jsonl");
        ASSERT_NE(buying.pid(), 0);
        bool reached = false;
        {
            std::unique_lock lock(mutex);
            reached = changed.wait_for(lock, std::chrono::seconds(90), [&] { return held; });
        }
        ASSERT_TRUE(reached) << buying.output();
        EXPECT_EQ(buying.stop(SIGKILL), 128 + SIGKILL);
        EXPECT_EQ(buying.output().find("Purchased"), std::string::npos) << buying.output();
    }
    {
        std::lock_guard lock(mutex);
        gone = true;
    }
    changed.notify_all();

    // The next run finishes the store's transaction and delivers the unlock.
    {
        Child recovering(dir, cloudEnvironment());
        ASSERT_TRUE(awaitOutput(recovering, "Purchased demo.unlock")) << recovering.output();
        EXPECT_EQ(recovering.stop(SIGTERM), 0);
        const std::string output = recovering.output();
        EXPECT_NE(output.find("Purchased demo.unlock, deliveries: 1"), std::string::npos) << output;
        EXPECT_EQ(faultLines(output, false), "") << output;
    }
    // One voucher for the one store transaction.
    EXPECT_EQ(broker.grants().size(), 1u);

    // A third run finds the voucher handled already.
    Child third(dir, cloudEnvironment());
    ASSERT_TRUE(awaitOutput(third, "VOUCHER_ALREADY_HANDLED")) << third.output();
    EXPECT_EQ(third.stop(SIGTERM), 0);
    const std::string output = third.output();
    EXPECT_NE(output.find("failed: VOUCHER_ALREADY_HANDLED, deliveries: 1"), std::string::npos) << output;
    EXPECT_EQ(output.find("Purchased"), std::string::npos) << output;
}

TEST_F(DemoCloudTest, aPushTokenGivenBeforeTheLoginIsRegisteredAfterIt) {
    nbx::test::PushService push(backend);
    writeFile(dir + "token.jsonl", "{\"frame\":1,\"type\":\"token\",\"token\":\"0a1b2c3d\"}\n");
    Child child(dir, cloudEnvironment(), "", dir + "token.jsonl");
    ASSERT_NE(child.pid(), 0);
    ASSERT_TRUE(await(child, [&] { return !push.devices().empty(); })) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    EXPECT_EQ(push.devices()[0].messageToken, "0a1b2c3d") << child.output();
    EXPECT_EQ(faultLines(child.output(), false), "") << child.output();
}

TEST_F(DemoCloudTest, aCutCatalogueIsLoggedAndTriedAgainWhileTheDemoPlays) {
    backend.addCatalog(R"([{"productId":"demo.unlock","providerProductId":"store.demo)");
    Child child(dir, cloudEnvironment());
    ASSERT_NE(child.pid(), 0);
    ASSERT_TRUE(await(child, [&] { return count("GET", "/catalog/3.0/products") >= 2; })) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    const std::string output = child.output();
    EXPECT_EQ(faultLines(output, false), "") << output;
    EXPECT_NE(output.find("Payment initialization failed"), std::string::npos) << output;
    EXPECT_EQ(output.find("Payment ready"), std::string::npos) << output;
}

TEST_F(DemoCloudTest, whenEveryRouteFailsTheDemoPlaysTheBundledLevelAndTheLoginsAreTriedAgain) {
    backend.failAll(500);
    const std::string capture = dir + "failing.png";
    Child child(dir, cloudEnvironment(), capture);
    ASSERT_NE(child.pid(), 0);
    const std::string sessions = "/session/1/apps/" + CLIENT_ID + "/sessions";
    ASSERT_TRUE(await(child, [&] {
        return count("POST", sessions) >= 2 && count("POST", "/Client/LoginWithCustomID") >= 1;
    })) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    const std::string output = child.output();
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    // No service started: nothing but logins was asked for.
    EXPECT_EQ(count("GET", CONFIGURATION), 0u) << output;
    std::filesystem::copy_file(capture, "DemoCloudTest-failing.png", std::filesystem::copy_options::overwrite_existing);
    // The bundled first level under the theme's sky.
    EXPECT_GT(shareOf(capture, 150, 200, 240), 0.5) << output;
}

} // namespace
