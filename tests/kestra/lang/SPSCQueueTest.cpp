/*
 * Exercises a bounded queue between one producer and one consumer. push and pop wait on a full or
 * empty ring, while tryPush and tryPop return false at once; close ends the waits with false.
 * Tests that need a waiting side start a thread, sleep briefly to let it reach the wait, and then
 * check a flag or the result after the join.
 */
#include "lang/SPSCQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using lang::SPSCQueue;

namespace {

TEST(SPSCQueue, FirstInFirstOutAcrossWrapAround) {
    // Eight items pass through a ring of three, so places are reused while the order must hold.
    SPSCQueue<int> ring(3);
    int out = 0;
    for (int round = 0; round < 4; ++round) {
        EXPECT_TRUE(ring.push(round * 10 + 1));
        EXPECT_TRUE(ring.push(round * 10 + 2));
        ASSERT_TRUE(ring.tryPop(out));
        EXPECT_EQ(out, round * 10 + 1);
        ASSERT_TRUE(ring.pop(out));
        EXPECT_EQ(out, round * 10 + 2);
    }
    EXPECT_FALSE(ring.tryPop(out));
}

TEST(SPSCQueue, TryPushRefusesAFullRing) {
    SPSCQueue<int> ring(2);
    EXPECT_TRUE(ring.tryPush(1));
    EXPECT_TRUE(ring.tryPush(2));
    EXPECT_FALSE(ring.tryPush(3));
    int out = 0;
    ASSERT_TRUE(ring.pop(out));
    EXPECT_TRUE(ring.tryPush(3));
    ASSERT_TRUE(ring.pop(out));
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out, 3);
}

TEST(SPSCQueue, ConsumerSleepsUntilAnItemArrives) {
    SPSCQueue<int> ring(4);
    std::atomic<bool> popped{false};
    int out = 0;
    std::thread consumer([&] {
        EXPECT_TRUE(ring.pop(out));
        popped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(popped);
    ring.push(7);
    consumer.join();
    // out is a plain int written by the consumer thread; the join orders that write before this
    // read.
    EXPECT_EQ(out, 7);
}

TEST(SPSCQueue, CloseWakesWaitersWithFalse) {
    SPSCQueue<int> empty(2);
    std::thread consumer([&] {
        int out = 0;
        EXPECT_FALSE(empty.pop(out));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    empty.close();
    consumer.join();

    SPSCQueue<int> full(1);
    ASSERT_TRUE(full.push(1));
    std::thread producer([&] { EXPECT_FALSE(full.push(2)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    full.close();
    producer.join();
    int out = 0;
    // After close even a queued item is out of reach: 1 was never popped, yet tryPop gives false.
    EXPECT_FALSE(full.tryPop(out));
    EXPECT_FALSE(full.push(3));
}

TEST(SPSCQueue, FullRingMakesTheProducerWaitForTheFreedNode) {
    SPSCQueue<int> ring(2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE(ring.push(i));
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        EXPECT_TRUE(ring.push(2048));
        pushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(pushed);
    int out = -1;
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out, 0);
    // tryPop does not wait, so the producer must be joined first for item 2048 to be there on the
    // last turn of the loop.
    producer.join();
    for (int i = 1; i <= 2048; ++i) {
        ASSERT_TRUE(ring.tryPop(out));
        ASSERT_EQ(out, i);
    }
    EXPECT_FALSE(ring.tryPop(out));
}

TEST(SPSCQueue, TwoThreadsKeepOrder) {
    // A small ring makes both sides wait often, which is where the node hand-over can go wrong.
    SPSCQueue<std::shared_ptr<int>> ring(4);
    constexpr int count = 20000;
    std::thread producer([&] {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(ring.push(std::make_shared<int>(i)));
    });
    std::shared_ptr<int> out;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(ring.pop(out));
        ASSERT_EQ(*out, i);
    }
    producer.join();
    EXPECT_FALSE(ring.tryPop(out));
}

} // namespace
