/*
 * Covers the thread wrapper together with the mutex, the signal and the monotonic clock. The flag
 * after a thread's body decides whether the destructor joins it or leaves it running, and the
 * tests use signals or joins to order the threads before reading shared results. Exceptions that
 * leave a body are split: an interruption just ends the thread, while the other two kinds tried
 * here are logged and end the process.
 */
#include "lang/Thread.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/Mutex.h"
#include "lang/Signal.h"
#include "lang/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <pthread.h>

namespace {

TEST(Thread, RunsItsBodyAndJoins) {
    std::atomic<int> ran{0};
    {
        lang::Thread thread(
            [&] {
                lang::Thread::sleep(20);
                ++ran;
            },
            true);
        EXPECT_TRUE(thread.joinable());
    }
    EXPECT_EQ(ran.load(), 1); // joined on destruction
    lang::Thread empty;
    EXPECT_FALSE(empty.joinable());
    EXPECT_EQ(empty.getPriority(), 0);
    // Joining a thread that never had a body must simply return.
    empty.join();
}

TEST(Thread, DetachedBodyKeepsRunning) {
    lang::Signal started, finish, done;
    {
        lang::Thread thread(
            [&] {
                started.set();
                finish.wait();
                done.set();
            },
            false);
        // Waiting for started proves the body was running before the thread object goes; the body
        // can get past its own wait only after finish is set outside the block.
        started.wait();
    }
    finish.set();
    EXPECT_TRUE(done.wait(5000));
}

TEST(Thread, NamesTheCurrentThread) {
    char name[32] = {};
    lang::Thread thread(
        [&] {
            // Linux holds 15 characters and a terminating zero for a thread name, so the long one
            // must be cut rather than refused.
            lang::Thread::setCurrentThreadName("AsyncHttpQueueWithALongName");
            pthread_getname_np(pthread_self(), name, sizeof name);
        },
        true);
    thread.join();
    EXPECT_STREQ(name, "AsyncHttpQueueW");
}

TEST(Thread, InterruptedBodyEndsQuietly) {
    lang::Thread thread([] { throw lang::ThreadInterruptedException("stop"); }, true);
    thread.join();
}

// Death tests read standard error, so the records are echoed there.
struct StderrEcho : lang::log::Listener {
    StderrEcho() { lang::log::addListener(this); }
    ~StderrEcho() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& r) override {
        std::fprintf(stderr, "%s: <%s>\n", lang::log::getLevelName(r.level), r.message.c_str());
    }
};

TEST(ThreadDeathTest, EscapedExceptionEndsTheProcess) {
    // This style runs the test binary afresh for the child instead of only forking, which matters
    // because the statements start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            StderrEcho echo;
            lang::Thread thread([] { throw lang::Exception("boom"); }, true);
            thread.join();
        },
        "ERROR: <Unhandled exception, terminating. Exception message: boom>");
    EXPECT_DEATH(
        {
            StderrEcho echo;
            lang::Thread thread([] { throw 7; }, true);
            thread.join();
        },
        "ERROR: <Unhandled exception, terminating>");
}

TEST(Mutex, IsRecursive) {
    lang::Mutex mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock());
    // Starts true so that only a refused tryLock in the other thread can make it false.
    bool otherGot = true;
    lang::Thread([&] { otherGot = mutex.tryLock(); }, true).join();
    EXPECT_FALSE(otherGot);
    // This thread locked twice, so two unlocks are needed before another can get the mutex.
    mutex.unlock();
    mutex.unlock();
    lang::Thread(
        [&] {
            otherGot = mutex.tryLock();
            if (otherGot) mutex.unlock();
        },
        true)
        .join();
    EXPECT_TRUE(otherGot);
}

TEST(Signal, ManualResetWithTimeouts) {
    lang::Signal signal(false);
    EXPECT_FALSE(signal.wait(0));
    const int64_t start = lang::monotonicTimeMillis();
    EXPECT_FALSE(signal.wait(30));
    EXPECT_GE(lang::monotonicTimeMillis() - start, 30);
    signal.set();
    EXPECT_TRUE(signal.wait(0));
    // The signal stays set through these waits until reset; one that cleared itself would hang
    // here.
    signal.wait();
    signal.wait();
    signal.reset();
    EXPECT_FALSE(signal.wait(1));
}

TEST(Signal, SetFromAnotherThreadWakesEveryWaiter) {
    lang::Signal signal;
    std::atomic<int> woken{0};
    {
        lang::Thread a(
            [&] {
                signal.wait();
                ++woken;
            },
            true);
        lang::Thread b(
            [&] {
                if (signal.wait(10000)) ++woken;
            },
            true);
        lang::Thread::sleep(10);
        signal.set();
    }
    EXPECT_EQ(woken.load(), 2);
}

TEST(Clock, MonotonicClocksAgree) {
    const int64_t ms = lang::monotonicTimeMillis();
    const int64_t us = lang::monotonicTimeMicros();
    EXPECT_GT(ms, 0);
    // Microseconds are brought to milliseconds first; the tolerance of 5 ms allows for the time
    // between the two readings.
    EXPECT_NEAR(static_cast<double>(us / 1000), static_cast<double>(ms), 5.0);
    const int64_t before = lang::monotonicTimeMillis();
    lang::Thread::sleep(0);
    lang::Thread::sleep(5);
    EXPECT_GE(lang::monotonicTimeMillis() - before, 5);
}

} // namespace
