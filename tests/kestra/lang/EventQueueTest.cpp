/*
 * Tests the order and timing in which EventProcessor runs posted calls. Time passes only through
 * the dt handed to an update, so each test decides exactly when a call falls due. Tests on the
 * fixture mostly post calls that append a letter to one string, so one comparison shows both which
 * calls ran and in what order.
 */
#include "lang/Exception.h"
#include "lang/event/EventProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

using lang::event::EventProcessor;

namespace {

struct Queue : testing::Test {
    EventProcessor processor{"Test", "Queue"};
    std::string order;
    std::function<void()> mark(char c) {
        return [this, c] { order += c; };
    }
};

TEST_F(Queue, NegativeDelaysRunBeforeZeroDelays) {
    processor.enqueue(0, mark('1'), -1);
    processor.enqueue(0, mark('2'), 0);
    processor.enqueue(0, mark('3'), -1);
    // NaN is grouped with the negative delays: 1, 3 and 4 run in posting order, and only then the
    // zero delay 2.
    processor.enqueue(0, mark('4'), std::nanf(""));
    EXPECT_EQ(order, "");
    processor.update(0.1f);
    EXPECT_EQ(order, "1342");
}

TEST_F(Queue, DelaysCountDownByDt) {
    // A call runs in the update after the one that used up its delay. In steps of 0.1, 0.25 falls
    // to 0.15, 0.05 and -0.05, so the fourth update runs it; a single step of 0.3 uses it up, so
    // the second does.
    const std::pair<float, int> cases[] = {{0.1f, 4}, {0.3f, 2}};
    for (auto [dt, runsAt] : cases) {
        int ran = 0, update = 0;
        processor.enqueue(
            0, [&] { ran = update; }, 0.25f);
        while (!ran && update < 10) {
            ++update;
            processor.update(dt);
        }
        EXPECT_EQ(ran, runsAt) << "dt " << dt;
    }
}

TEST_F(Queue, CallsPostedDuringAnUpdateWaitForTheNext) {
    processor.enqueue(
        0,
        [this] {
            order += 'a';
            processor.enqueue(0, mark('b'), -1);
        },
        -1);
    processor.update(0.1f);
    EXPECT_EQ(order, "a");
    processor.update(0.1f);
    EXPECT_EQ(order, "ab");
}

TEST_F(Queue, ZeroDtRunsWhatIsDueWithoutAgeing) {
    processor.enqueue(0, mark('z'), 0);
    processor.enqueue(0, mark('h'), 0.5f);
    processor.update(0);
    EXPECT_EQ(order, "z");
    for (int i = 0; i < 5; ++i)
        processor.update(0);
    EXPECT_EQ(order, "z");
    processor.update(0.5f);
    processor.update(0.5f);
    EXPECT_EQ(order, "zh");
}

TEST_F(Queue, ThrowingCallLeavesTheRestForTheNextUpdate) {
    processor.enqueue(0, mark('1'), -1);
    // Invoking an empty std::function throws std::bad_function_call, which makes this the failing
    // call in the middle.
    processor.enqueue(0, std::function<void()>(), -1);
    processor.enqueue(0, mark('3'), -1);
    EXPECT_THROW(processor.update(0.1f), std::bad_function_call);
    EXPECT_EQ(order, "1");
    processor.enqueue(0, mark('4'), -1);
    // The failed call is dropped, not retried, and 3 keeps its place ahead of the newly posted 4.
    processor.update(0.1f);
    EXPECT_EQ(order, "134");
}

TEST_F(Queue, PostsFromOtherThreadsAllRun) {
    int count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                processor.enqueue(
                    0, [&] { ++count; }, -1);
        });
    for (auto& t : threads)
        t.join();
    // The calls run here, on one thread after the joins, so the plain int needs no lock; only
    // enqueue() is used concurrently.
    processor.update(0.1f);
    EXPECT_EQ(count, 4000);
}

TEST(EventProcessor, DestroyedWithWaitingCallsRunsNone) {
    bool ran = false;
    {
        EventProcessor processor("Test", "Queue");
        processor.enqueue(
            0, [&] { ran = true; }, 1.0f);
    }
    EXPECT_FALSE(ran);
}

TEST(EventProcessor, DefaultProcessorHasTheGlobalQueue) {
    EventProcessor* processor = EventProcessor::getDefault();
    EXPECT_EQ(processor, EventProcessor::getDefault());
    EXPECT_STREQ(processor->getName().getText(), "DefaultEventProcessor");
    bool ran = false;
    processor->enqueue(
        0, [&] { ran = true; }, -1);
    EventProcessor::updateDefault(0.016f);
    EXPECT_TRUE(ran);
    // A queue index the processor does not have is rejected when posting, not at the next update.
    EXPECT_THROW(processor->enqueue(
                     1, [] {}, 0),
                 lang::Exception);
}

} // namespace
