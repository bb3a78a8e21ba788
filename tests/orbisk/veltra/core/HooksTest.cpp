/*
 * Checks that callbacks posted with postHook wait in a queue until the default event processor is
 * updated, and that removeHooks takes them out again by owner address. A test posts, then calls
 * frame, which runs what is due on the calling thread and lets a callback's exception through.
 * Removing an owner waits for its callback if that is running on another thread. The queue
 * outlives a test, so the fixture empties it afterwards.
 */
#include "CoreTestSupport.h"

#include "lang/Signal.h"
#include "veltra/core/Hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace nbx {
namespace {

using test::frame;

class Hooks : public ::testing::Test {
protected:
    void TearDown() override {
        // Null drops the hooks of all owners; the 1000-second frame then lets leftover delays, at
        // most 5 seconds here, run out before the next test.
        removeHooks(nullptr);
        frame(1000);
    }
    // Distinct owner keys; only their addresses matter.
    int ownerA = 0;
    int ownerB = 0;
};

TEST_F(Hooks, CallbacksRunOnlyInsideTheProcessorUpdate) {
    std::thread::id ranOn;
    int runs = 0;
    std::thread worker([&] {
        postHook(&ownerA, [&] {
            ranOn = std::this_thread::get_id();
            ++runs;
        });
    });
    // Joining first makes the post complete and lets this thread read runs and ranOn without a
    // lock.
    worker.join();
    EXPECT_EQ(runs, 0);
    frame();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    frame();
    EXPECT_EQ(runs, 1);
}

TEST_F(Hooks, RemovedOwnersCallbacksAreDropped) {
    int a = 0, b = 0;
    postHook(&ownerA, [&] { ++a; });
    postHook(&ownerA, [&] { ++a; });
    postHook(&ownerB, [&] { ++b; });
    removeHooks(&ownerA);
    frame();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

// A new registration at the same address is a new owner: what the old one queued stays dropped.
TEST_F(Hooks, PostingAgainAfterRemovalRunsOnlyTheNewCallback) {
    std::vector<int> ran;
    postHook(&ownerA, [&] { ran.push_back(1); });
    postHook(&ownerA, [&] { ran.push_back(2); });
    removeHooks(&ownerA);
    postHook(&ownerA, [&] { ran.push_back(3); });
    frame();
    EXPECT_EQ(ran, std::vector<int>{3});
}

TEST_F(Hooks, DelayedCallbackRunsAfterItsDelayUnlessRemoved) {
    int kept = 0, removed = 0;
    postHook(
        &ownerA, [&] { ++kept; }, 5);
    postHook(
        &ownerB, [&] { ++removed; }, 5);
    // Both delays are 5 seconds. ownerB is removed after 2, nothing has run after 4, and the
    // frames from 5 to 10 show that the kept callback runs once and does not repeat.
    for (int second = 1; second <= 4; ++second) {
        frame(1);
        if (second == 2) removeHooks(&ownerB);
    }
    EXPECT_EQ(kept, 0);
    for (int second = 5; second <= 10; ++second)
        frame(1);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(removed, 0);
}

TEST_F(Hooks, NullOwnerDropsEveryOwnersCallbacks) {
    int runs = 0;
    postHook(&ownerA, [&] { ++runs; });
    postHook(
        &ownerB, [&] { ++runs; }, 1);
    removeHooks(nullptr);
    frame(2);
    frame(2);
    EXPECT_EQ(runs, 0);
}

TEST_F(Hooks, RemovingUnknownOwnersChangesNothing) {
    int runs = 0;
    int stranger = 0;
    postHook(&ownerA, [&] { ++runs; });
    removeHooks(&stranger);
    removeHooks(&ownerB);
    frame();
    EXPECT_EQ(runs, 1);
}

// The worker's removeHooks blocks while the callback runs; the callback posts meanwhile, which
// needs the owner list the remover held.
TEST_F(Hooks, RemoveFromAnotherThreadWaitsForTheRunningCallback) {
    test::Trace trace;
    lang::Signal entered;
    bool postedMeanwhile = false;
    std::thread remover;
    postHook(&ownerA, [&] {
        entered.set();
        // The remover holds the owner list from its removal until it has seen us running.
        while (detail::hookOwnerRegistered(&ownerA))
            std::this_thread::yield();
        postHook(&ownerB, [&] { postedMeanwhile = true; });
        trace.add("callback returns");
    });
    remover = std::thread([&] {
        entered.wait();
        removeHooks(&ownerA);
        trace.add("removeHooks returned");
    });
    // The callback runs on this thread. The remover waits for entered, or it could drop the hook
    // before it started; if removeHooks did not wait, its entry could come first in the trace.
    frame();
    remover.join();
    EXPECT_EQ(trace.entries(), (std::vector<std::string>{"callback returns", "removeHooks returned"}));
    frame();
    EXPECT_TRUE(postedMeanwhile);
}

TEST_F(Hooks, RemoveFromInsideTheOwnersOwnCallbackReturnsAtOnce) {
    int later = 0;
    // Waiting for the running callback here would be waiting for itself. The removal also drops
    // the owner's second hook, queued for the same frame.
    postHook(&ownerA, [&] { removeHooks(&ownerA); });
    postHook(&ownerA, [&] { ++later; });
    frame();
    EXPECT_EQ(later, 0);
}

TEST_F(Hooks, EmptyCallbackThrowsOnTheMainThreadAndLaterHooksRun) {
    int runs = 0;
    postHook(&ownerA, std::function<void()>());
    postHook(&ownerB, [&] { ++runs; });
    EXPECT_THROW(frame(), std::bad_function_call);
    // The hook state was cleared: removing that owner from another thread does not wait.
    std::thread([&] { removeHooks(&ownerA); }).join();
    // ownerB's hook must survive the exception that left the first frame, and run once.
    frame();
    EXPECT_EQ(runs, 1);
}

TEST_F(Hooks, ThrowingCallbackLeavesTheHookStateClear) {
    postHook(&ownerA, [] { throw std::runtime_error("callback failed"); });
    EXPECT_THROW(frame(), std::runtime_error);
    std::thread([&] { removeHooks(&ownerA); }).join();
    int runs = 0;
    postHook(&ownerA, [&] { ++runs; });
    frame();
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace nbx
