/*
 * Exercises the event queue alone: when it notifies its listeners, in which order it hands events
 * out, and what it does when full or empty. The recorder's vectors are read straight after a push
 * or pop, so the cases rely on listeners being called before that call returns.
 */
#include "veltra/analytics/EventQueue.h"
#include "veltra/core/Exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace nbx::analytics {
namespace {

// Records the kinds, and checks from another thread that the queue lock is free while it is called.
struct Recorder : EventQueueListener {
    explicit Recorder(EventQueue& queue) : queue(queue) {}
    void onQueueChanged(int32_t kind) override {
        kinds.push_back(kind);
        // Another thread is needed: size() would block there if the notifying thread still held
        // the queue's lock.
        auto size = std::async(std::launch::async, [this] { return queue.size(); });
        lockFree.push_back(size.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    }
    EventQueue& queue;
    std::vector<int32_t> kinds;
    std::vector<bool> lockFree;
};

PendingEvent event(int i) {
    return {i, std::string("e").append(std::to_string(i)), {}};
}

TEST(EventQueueTest, EveryBatchOfPushesAndPopsNotifiesOutsideTheQueueLock) {
    EventQueue queue(30);
    Recorder recorder(queue);
    queue.addListener(&recorder);
    for (int i = 1; i <= 29; ++i)
        queue.push(event(i));
    EXPECT_TRUE(recorder.kinds.empty());
    queue.push(event(30));
    EXPECT_EQ(recorder.kinds, std::vector<int32_t>{0});
    for (int i = 31; i <= 60; ++i)
        queue.push(event(i));
    EXPECT_EQ(recorder.kinds, (std::vector<int32_t>{0, 0}));
    // Pops are counted apart from pushes; the thirtieth one adds the single 1 after the two 0s.
    for (int i = 1; i <= 30; ++i)
        EXPECT_EQ(queue.pop().name, std::string("e").append(std::to_string(i)));
    EXPECT_EQ(recorder.kinds, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(recorder.lockFree, (std::vector<bool>{true, true, true}));
    queue.removeListener(&recorder);
    // These pops complete another batch, so a listener still registered would record a fourth
    // kind.
    for (int i = 0; i < 30; ++i)
        queue.pop();
    EXPECT_EQ(recorder.kinds.size(), 3u);
    EXPECT_TRUE(queue.isEmpty());
}

TEST(EventQueueTest, KeepsTheLastThousandAndRefusesToPopWhenEmpty) {
    EventQueue queue(30);
    // Pushes e0 to e1000, one too many, so e0 is lost and e1 comes out first.
    for (int i = 0; i < 1001; ++i)
        queue.push(event(i));
    EXPECT_EQ(queue.size(), 1000u);
    EXPECT_EQ(queue.pop().name, "e1");
    while (!queue.isEmpty())
        queue.pop();
    try {
        queue.pop();
        FAIL() << "popped an empty queue";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Tried to pop empty queue");
    }
}

} // namespace
} // namespace nbx::analytics
