#include "DeviceLoginSupport.h"
#include "orbisk/veltra/fakebackend/PaymentBrokerService.h"
#include "orbisk/veltra/fakebackend/WalletService.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

extern char** environ;

namespace nbx::payment::test {
namespace {

using nbx::test::Answer;
using nbx::test::FakeBackend;
using nbx::test::PaymentBrokerService;
using nbx::test::Seen;
using nbx::test::WalletService;
using Texts = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// A run of the crash child, its report lines read from a pipe.
class ChildRun {
public:
    explicit ChildRun(const Texts& arguments) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        std::vector<char*> argv;
        std::string program = PAYMENT_CRASH_CHILD;
        argv.push_back(program.data());
        std::vector<std::string> copies(arguments);
        for (auto& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        m_fd = pipeFds[0];
        if (spawned != 0) throw std::runtime_error("posix_spawn failed");
        m_pid = pid;
    }
    ~ChildRun() {
        kill();
        wait();
        ::close(m_fd);
    }

    // Reads report lines until one is among those wanted, the child ends, or the deadline passes.
    bool readUntil(const Texts& wanted, Clock::time_point deadline) {
        for (;;) {
            for (size_t newline; (newline = m_buffer.find('\n')) != std::string::npos;) {
                lines.push_back(m_buffer.substr(0, newline));
                m_buffer.erase(0, newline + 1);
                if (std::find(wanted.begin(), wanted.end(), lines.back()) != wanted.end()) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
            if (got <= 0) return false;
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }
    // Called from the backend's thread too: never signals a pid that was reaped, which may be reused.
    void kill() {
        std::lock_guard lock(m_mutex);
        if (m_pid > 0 && !m_ended) ::kill(m_pid, SIGKILL);
    }
    // The exit status, once the child has ended. The child is waited for before it is reaped, so a
    // kill() meanwhile still reaches it.
    int wait() {
        if (m_ended) return m_status;
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
        std::lock_guard lock(m_mutex);
        ::waitpid(m_pid, &m_status, 0);
        m_ended = true;
        return m_status;
    }
    Texts errors() const {
        Texts found;
        for (const auto& l : lines)
            if (l.starts_with("error ")) found.push_back(l);
        return found;
    }

    Texts lines;

private:
    std::mutex m_mutex;
    pid_t m_pid = 0;
    int m_fd = -1;
    std::string m_buffer;
    bool m_ended = false;
    int m_status = 0;
};

// Where the first run dies.
struct KillPoint {
    const char* name;
    // A step of the child's own at which it waits to be killed, or none.
    const char* childStep;
    // Else a request the backend sees: the path, and whether the child dies before the backend handles
    // it or after it has done its work and before the reply leaves.
    const char* path = nullptr;
    bool beforeHandling = false;
    // Which request of that path (1: the first).
    int request = 1;
    // Broker answers scripted before the purchase grant.
    std::vector<Answer> brokerScript = {};
};

std::ostream& operator<<(std::ostream& out, const KillPoint& point) {
    return out << point.name;
}

struct Variant;
std::ostream& operator<<(std::ostream& out, const Variant& variant);

const std::string STORE =
    R"({"products":[{"id":"store.a","price":"0.99","locale":"en_US","title":"Ant","description":"An ant"}]})";
const std::string ENTRY =
    R"({"productId":"a","providerProductId":"store.a","productToken":"token-a","productType":"CONSUMABLE"})";

// How the runs go: store batches delivered twice and the first grant's answer cut; the recovery run
// killed once more at the same point.
struct Variant {
    const char* name;
    bool repeated;
    bool killedTwice;
};

std::ostream& operator<<(std::ostream& out, const Variant& variant) {
    return out << variant.name;
}

// The backend, its broker and wallet, and the files of the runs.
class CrashRuns : public nbx::test::RegistryRoots {
protected:
    void SetUp() override { setUp(false); }
    void setUp(bool twiceDelivered) {
        RegistryRoots::SetUp();
        backend.emplace();
        wallet.emplace(*backend);
        broker.emplace(*backend);
        backend->addApp("APP", nbx::test::SECRET);
        backend->addDeviceLogin();
        backend->addSessionLogin("APP");
        backend->addApCatalog("APP", "iOSStore", "[" + ENTRY + "]");
        backend->addCatalog("[]");
        broker->addProduct("token-a", "a", "store.a");
        broker->setGrantListener([this](const PaymentBrokerService::Grant& grant) {
            wallet->addVoucher(grant.provider, grant.voucherId, grant.productId);
        });
        std::string store = STORE;
        if (twiceDelivered) store.insert(store.size() - 1, R"(,"batch":"twice")");
        std::ofstream(appData + "store.json") << store;
    }
    void TearDown() override {
        backend->setHooks(nullptr, nullptr);
        backend->release();
        backend.reset();
        broker.reset();
        wallet.reset();
        RegistryRoots::TearDown();
    }

    std::unique_ptr<ChildRun> start(const std::string& mode, const std::string& stopAt = "") {
        Texts arguments{backend->base(), appData, appData + "store.json", appData + "ledger.txt", mode};
        if (!stopAt.empty()) arguments.push_back(stopAt);
        return std::make_unique<ChildRun>(arguments);
    }

    // The backend kills the running child at the kill point's request.
    void armBackend(const KillPoint& point) {
        if (!point.path) return;
        auto count = std::make_shared<std::atomic<int>>(0);
        const std::string path = point.path;
        const bool before = point.beforeHandling;
        const int which = point.request;
        auto due = [count, path, which](const Seen& seen) { return seen.path == path && ++*count == which; };
        if (before)
            backend->setHooks(
                [this, due](const Seen& seen) {
                    if (!due(seen)) return true;
                    killRunning();
                    return false;
                },
                nullptr);
        else
            backend->setHooks(nullptr, [this, due](const Seen& seen, const nbx::test::Reply&) {
                if (due(seen)) killRunning();
            });
    }
    // The run the backend's hooks may kill; they run on the backend's thread while the test body owns
    // the run, so it is cleared before the run is freed.
    void setRunning(ChildRun* run) {
        std::lock_guard lock(runningMutex);
        running = run;
    }
    // Names the run for the hooks while it lives, however the test body leaves its scope.
    struct Running {
        Running(CrashRuns& runs, ChildRun& run) : runs(runs) { runs.setRunning(&run); }
        ~Running() { runs.setRunning(nullptr); }
        CrashRuns& runs;
    };
    void killRunning() {
        std::lock_guard lock(runningMutex);
        if (running) running->kill();
    }

    Texts ledger() const {
        Texts ids;
        std::ifstream in(appData + "ledger.txt");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) ids.push_back(line);
        return ids;
    }
    util::JSON storeState() const {
        std::ifstream in(appData + "store-state.json");
        std::stringstream text;
        text << in.rdbuf();
        return util::JSON::parse(text.str());
    }

    // After the last run: one voucher per charged store transaction, delivered and consumed once, and
    // nothing left open anywhere.
    void expectSettled() {
        const auto grants = broker->grants();
        ASSERT_EQ(grants.size(), 1u);
        EXPECT_EQ(grants[0].storeTransactionId, "test.1");
        EXPECT_EQ(ledger(), Texts{grants[0].voucherId});
        EXPECT_TRUE(wallet->consumed(grants[0].voucherId));
        EXPECT_EQ(storeState().at("unfinished").getArray().size(), 0u);
        util::RegistryAccessor access;
        const util::JSON& registry = access.getRegistry();
        size_t open = 0, pending = 0;
        if (auto node = registry.findObject("com.veltra.payment"))
            if (auto recovery = node->findObject("recovery")) open = recovery->at("transactions").getObject().size();
        if (auto node = registry.findObject("com.veltra.wallet"))
            if (auto record = node->findObject("recovery")) pending = record->at("consume").getArray().size();
        EXPECT_EQ(open, 0u);
        EXPECT_EQ(pending, 0u);
    }

    std::optional<FakeBackend> backend;
    std::optional<WalletService> wallet;
    std::optional<PaymentBrokerService> broker;
    std::mutex runningMutex;
    ChildRun* running = nullptr;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);

    // A run killed at the child's own step.
    void killAt(const std::string& mode, const std::string& stop) {
        auto run = start(mode, stop);
        ASSERT_TRUE(run->readUntil({"stopped " + stop}, deadline)) << testing::PrintToString(run->lines);
        run->kill();
        run->wait();
        EXPECT_EQ(run->errors(), Texts{});
    }
    // A run until it is idle.
    void runToIdle(const std::string& mode) {
        auto run = start(mode);
        ASSERT_TRUE(run->readUntil({"idle"}, deadline)) << testing::PrintToString(run->lines);
        const int status = run->wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(run->errors(), Texts{});
    }
};

class PaymentCrashTest : public CrashRuns, public ::testing::WithParamInterface<std::tuple<KillPoint, Variant>> {
protected:
    void SetUp() override { setUp(std::get<1>(GetParam()).repeated); }
};

// The store's queue on the device is lost with its file; the store still knows the purchase, and the
// user's restore brings it back.
TEST_F(CrashRuns, AChargedPurchaseWhoseStoreFileWasLostReturnsThroughARestore) {
    killAt("buy", "charged");
    std::remove((appData + "store-state.json").c_str());
    std::string store = STORE;
    store.insert(store.size() - 1, R"(,"history":[{"id":"test.1","product":"store.a"}])");
    std::ofstream(appData + "store.json") << store;
    runToIdle("restore");
    const auto grants = broker->grants();
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].storeTransactionId, "test.1");
    EXPECT_EQ(ledger(), Texts{grants[0].voucherId});
    EXPECT_TRUE(wallet->consumed(grants[0].voucherId));
}

// The store decides a deferred purchase while no run is there to hear it; the next run settles it.
TEST_F(CrashRuns, ADeferredPurchaseDecidedWhileNoRunIsThereIsSettledByTheNext) {
    std::string store = STORE;
    store.insert(store.size() - 1, R"(,"outcomes":{"store.a":{"result":"deferred"}})");
    std::ofstream(appData + "store.json") << store;
    killAt("buy", "charged");
    util::JSON state = storeState();
    ASSERT_EQ(state.at("unfinished").getArray().size(), 1u);
    util::JSON& transaction = state["unfinished"][0];
    EXPECT_EQ(transaction.at("state").getString(), "deferred");
    transaction["state"] = "purchased";
    state["history"].getArray().push_back(transaction);
    std::ofstream(appData + "store-state.json") << state.toString();
    std::ofstream(appData + "store.json") << STORE;
    runToIdle("resume");
    expectSettled();
}

// Records of another version are ignored; the store still holds the unfinished purchase, so nothing
// is lost.
TEST_F(CrashRuns, RecordsOfAnotherVersionAreIgnoredAndNoVoucherIsLost) {
    killAt("buy", "finish test.1");
    {
        util::RegistryAccessor access;
        util::JSON& registry = access.getRegistry();
        registry["com.veltra.payment"]["recovery"]["version"] = 2;
        registry["com.veltra.wallet"]["recovery"] = util::JSON::parse(R"({"version":2,"consume":["x"]})");
    }
    runToIdle("resume");
    expectSettled();
}

TEST_P(PaymentCrashTest, APurchaseKilledThereEndsWithOneVoucherDeliveredOnce) {
    const auto& [point, variant] = GetParam();
    std::vector<Answer> script = point.brokerScript;
    // The first grant's answer never arrives: the request comes again.
    if (variant.repeated) script.insert(script.begin(), Answer{0, "", true, 0, 0});
    if (!script.empty()) backend->script("POST", PaymentBrokerService::PURCHASE, script);
    const std::string stop = point.childStep ? point.childStep : "";
    {
        armBackend(point);
        auto first = start("buy", stop);
        const Running named(*this, *first);
        if (point.childStep) {
            ASSERT_TRUE(first->readUntil({"stopped " + stop}, deadline)) << testing::PrintToString(first->lines);
            first->kill();
        } else {
            EXPECT_FALSE(first->readUntil({"idle"}, deadline)) << "the child was not killed";
        }
        const int status = first->wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << testing::PrintToString(first->lines);
        EXPECT_EQ(first->errors(), Texts{});
    }
    if (variant.killedTwice) {
        // The recovery run may or may not pass the same point; where it does, it dies there too.
        armBackend(point);
        auto again = start("resume", stop);
        const Running named(*this, *again);
        if (again->readUntil({"stopped " + stop, "idle"}, deadline) && again->lines.back() != "idle") again->kill();
        again->wait();
        EXPECT_EQ(again->errors(), Texts{});
    }
    backend->setHooks(nullptr, nullptr);
    auto last = start("resume");
    ASSERT_TRUE(last->readUntil({"idle"}, deadline)) << testing::PrintToString(last->lines);
    const int status = last->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(last->errors(), Texts{});
    expectSettled();
}

const std::string INITIALIZED = R"({"receipt":{"status":"Initialized"}})";

const KillPoint KILL_POINTS[] = {
    KillPoint{"PurchasingChargedBeforeTheStoreReport", "charged"},
    KillPoint{"ConfirmingBeforeTheBrokerRequest", nullptr, PaymentBrokerService::PURCHASE, true},
    KillPoint{"ConfirmingAfterTheGrantBeforeItsAnswer", nullptr, PaymentBrokerService::PURCHASE},
    KillPoint{"ConfirmingBetweenTwoInitializedRetries", nullptr, PaymentBrokerService::PURCHASE,
              true, 2, {{200, INITIALIZED}}},
    KillPoint{"ClosedBeforeTheStoreFinish", "finish test.1"},
    KillPoint{"ClosedBeforeTheRecordRemoval", "finished test.1"},
    KillPoint{"AfterDeliveryBeforeTheConsume", "delivered voucher-1"},
    KillPoint{"AfterTheConsumeReachedTheServer", nullptr, WalletService::CONSUME}};

INSTANTIATE_TEST_SUITE_P(KillPoints, PaymentCrashTest,
                         ::testing::Combine(::testing::ValuesIn(KILL_POINTS),
                                            ::testing::Values(Variant{"Once", false, false},
                                                              Variant{"Repeated", true, false},
                                                              Variant{"KilledTwice", false, true})),
                         [](const ::testing::TestParamInfo<std::tuple<KillPoint, Variant>>& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

} // namespace
} // namespace nbx::payment::test
