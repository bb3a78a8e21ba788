#pragma once

#include "CoreTestSupport.h"
#include "veltra/push/PushNotifications.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nbx::test {

// The answers of registrations, each checked to arrive on the test's own thread.
struct Outcomes {
    int successes = 0;
    std::vector<std::pair<int, std::string>> errors;
    bool offMainThread = false;
    const std::thread::id main = std::this_thread::get_id();

    PushNotifications::SuccessCallback success() {
        return [this] {
            offMainThread = offMainThread || std::this_thread::get_id() != main;
            ++successes;
        };
    }
    PushNotifications::ErrorCallback error() {
        return [this](int code, const std::string& message) {
            offMainThread = offMainThread || std::this_thread::get_id() != main;
            errors.emplace_back(code, message);
        };
    }
    size_t count() const { return static_cast<size_t>(successes) + errors.size(); }
};

// Frames until that many answers came, then a few more so that a second answer would show.
inline void pumpUntil(const Outcomes& outcomes, size_t count) {
    EXPECT_TRUE(eventually([&] {
        frame();
        return outcomes.count() >= count;
    }));
    for (int i = 0; i < 3; ++i)
        frame();
}

} // namespace nbx::test
