#include "veltra/core/Timer.h"
#include "CoreTestSupport.h"
#include "lang/event/Event.h"

#include <gtest/gtest.h>

#include <functional>

namespace nbx::test {
namespace {

// Runs frames of half a second; a shot fires in the first update after its delay has passed.
void seconds(float count) {
    for (int i = 0; i < static_cast<int>(count * 2); ++i)
        frame(0.5f);
}

TEST(TimerTest, RestartFiresOnceAfterTheSecondDelay) {
    Timer timer;
    int fired = 0;
    timer.setCallback([&] { ++fired; });
    timer.start(3);
    seconds(1);
    timer.start(5);
    EXPECT_TRUE(timer.isPending());
    seconds(4.5f); // past the first shot's time
    EXPECT_EQ(fired, 0);
    seconds(1);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isPending());
    seconds(10);
    EXPECT_EQ(fired, 1);
}

TEST(TimerTest, StopCancelsAndZeroFiresAtTheNextUpdate) {
    Timer timer;
    int fired = 0;
    timer.setCallback([&] { ++fired; });
    timer.stop(); // nothing pending: nothing to do
    timer.start(2);
    timer.stop();
    EXPECT_FALSE(timer.isPending());
    seconds(5);
    EXPECT_EQ(fired, 0);

    timer.start(0);
    EXPECT_EQ(fired, 0);
    frame();
    EXPECT_EQ(fired, 1);
}

TEST(TimerTest, EmptyCallbackThrowsWhenFiring) {
    Timer timer;
    timer.start(0);
    EXPECT_THROW(frame(), std::bad_function_call);
    EXPECT_FALSE(timer.isPending());
}

TEST(TimerTest, DestroyedWhilePendingIsSafe) {
    int fired = 0;
    {
        Timer timer;
        timer.setCallback([&] { ++fired; });
        timer.start(0);
    }
    frame();
    EXPECT_EQ(fired, 0);
}

// Ad views and services make timers by the hundred over a session: none may leave anything behind.
TEST(TimerTest, TimersTakeNoEventIdsAndOutdatedShotsStayQuiet) {
    const int32_t before = lang::event::newEventId();
    int fired = 0;
    for (int i = 0; i < 1000; ++i) {
        Timer timer;
        timer.setCallback([&] { ++fired; });
        timer.start(1);
        timer.stop();
        timer.start(0);
        if (i % 2) timer.stop();
    }
    EXPECT_EQ(lang::event::newEventId(), before + 1);
    frame();
    EXPECT_EQ(fired, 0);

    Timer timer;
    timer.setCallback([&] {
        // Restarting from the callback makes a shot of its own.
        if (++fired == 1) timer.start(1);
    });
    timer.start(0);
    frame();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(timer.isPending());
    seconds(2);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(timer.isPending());
}

TEST(TimerTest, StartingAndStoppingLogsNothing) {
    LogRecorder log;
    Timer timer;
    int fired = 0;
    timer.setCallback([&] { ++fired; });
    timer.start(1);
    timer.stop();
    timer.start(0);
    frame();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(log.records().empty());
}

} // namespace
} // namespace nbx::test
