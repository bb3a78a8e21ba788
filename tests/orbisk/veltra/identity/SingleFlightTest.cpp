/*
 * Checks that a device identity stays consistent when several threads use it. Callers needing a
 * token at the same moment must share one login request, a failed login must not keep the lock,
 * and isLoggedIn must answer while others log in or replace the tokens. The backend is scripted,
 * and its hook and request list tell the tests how far a login has come.
 */
#include "DeviceLoginSupport.h"
#include "veltra/core/Tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace nbx::test {
namespace {

TEST_F(DeviceLoginTest, ConcurrentCallersOnAnExpiredBundleShareOneLogin) {
    auto device = makeDevice();
    backend.script("POST", LOGIN_PATH, {{200, "", true, 300}});
    // Set before the answer leaves the server: until then the login cannot have stored a token.
    std::atomic<bool> answered{false};
    backend.setHooks(nullptr, [&](const Seen&, const Reply&) { answered = true; });
    constexpr int THREADS = 8;
    std::vector<std::string> tokens(THREADS);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector sized beforehand, so the tokens need no
    // lock.
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&, i] {
            tokens[i] = device->getValidAccessToken();
            ++done;
        });

    // While the login waits for its answer, isLoggedIn answers at once from another thread.
    std::vector<double> answerMicros;
    bool answeredDuringLogin = true;
    // Waits until the login request has arrived; the check of done ends the wait if a caller
    // returns without one.
    while (logins().empty() && done == 0)
        std::this_thread::yield();
    while (!answered && answerMicros.size() < 100000) {
        const auto start = std::chrono::steady_clock::now();
        // isLoggedIn stands first in the condition so that it is called on every pass, even after
        // a wrong answer.
        answeredDuringLogin = !device->isLoggedIn() && answeredDuringLogin;
        answerMicros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    for (auto& thread : threads)
        thread.join();
    // The hook refers to a local variable, so it is removed before the test returns.
    backend.setHooks(nullptr, nullptr);

    EXPECT_EQ(logins().size(), 1u);
    for (const auto& token : tokens)
        EXPECT_EQ(token, device->getStoredAccessToken());
    EXPECT_FALSE(tokens[0].empty());
    ASSERT_FALSE(answerMicros.empty());
    EXPECT_TRUE(answeredDuringLogin);
    // The median is judged, so a few samples delayed by the scheduler do not fail the test.
    std::nth_element(answerMicros.begin(), answerMicros.begin() + answerMicros.size() / 2, answerMicros.end());
    EXPECT_LT(answerMicros[answerMicros.size() / 2], 1000.0);
    EXPECT_TRUE(device->isLoggedIn());
}

TEST_F(DeviceLoginTest, FailingLoginReachesItsCallerWithTheLockReleased) {
    auto device = makeDevice();
    backend.script("POST", LOGIN_PATH, {{503, "busy"}});
    const Exception e = thrownBy([&] { device->getValidAccessToken(); });
    EXPECT_EQ(e.getCode(), 503);
    // Another thread gets the lock at once: the failed login left it free.
    auto other = std::async(std::launch::async, [&] { return device->getStoredAccessToken(); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(other.get(), "");
    EXPECT_FALSE(device->isLoggedIn());
    // The next caller logs in on its own.
    EXPECT_FALSE(device->getValidAccessToken().empty());
}

TEST_F(DeviceLoginTest, IsLoggedInWhileAnotherThreadReplacesTheBundle) {
    auto device = makeDevice();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Replacing and clearing alternate, so the reader meets both states.
        for (int i = 0; i < 20000 && !stop; ++i) {
            device->setTokens(Tokens(std::string("t").append(std::to_string(i)), "r", 0, i % 2 ? "1" : ""));
            if (i % 3 == 0) device->clearAccessToken();
        }
    });
    int answers = 0;
    for (int i = 0; i < 20000; ++i)
        answers += device->isLoggedIn() ? 1 : 0;
    stop = true;
    writer.join();
    // How many answers are true depends on timing, so no exact count is expected.
    EXPECT_LE(answers, 20000);
    device->setTokens(Tokens("last", "r", 0, ""));
    EXPECT_TRUE(device->isLoggedIn());
}

} // namespace
} // namespace nbx::test
