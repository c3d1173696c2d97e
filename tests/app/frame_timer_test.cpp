#include "app/process/frame_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(FrameTimerClocks, MillisecondClockSurvivesItsWrap)
{
    struct Case {
        DWORD reference, now;
        float seconds;
    };
    const Case cases[] = {
        {1000, 1016, 0.016f},
        {5, 5, 0.0f},                    // two frames in one millisecond
        {0xFFFFFFF6u, 0x00000006u, 0.016f},  // reference 10 ms before the wrap
        {0xFFFFFFFFu, 0x00000000u, 0.001f},
        {0x7FFFFFFFu, 0x80000001u, 0.002f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(millisecondClockElapsed(c.now, c.reference, 0.001f), c.seconds)
            << std::hex << c.reference << " -> " << c.now;
    }
}

TEST(FrameTimerClocks, PerformanceCounterDifferenceIsSigned)
{
    EXPECT_FLOAT_EQ(performanceCounterElapsed(1'016'000'000, 1'000'000'000, 1e-9f), 0.016f);
    EXPECT_FLOAT_EQ(performanceCounterElapsed(1'000'000'000, 1'016'000'000, 1e-9f), -0.016f);
}

TEST(FrameTimer, ChoosesTheCounterAndItsTickLength)
{
    FrameTimer counter;
    EXPECT_TRUE(counter.usesPerformanceCounter);
    EXPECT_EQ(counter.lastMilliseconds, 0u);
    EXPECT_GT(counter.frequency, 1000);
    EXPECT_FLOAT_EQ(counter.secondsPerTick, static_cast<float>(1.0 / static_cast<double>(counter.frequency)));

    FrameTimer fallback(false);
    EXPECT_FALSE(fallback.usesPerformanceCounter);
    EXPECT_EQ(fallback.lastCount, 0);
    EXPECT_EQ(fallback.frequency, 1000);
    EXPECT_FLOAT_EQ(fallback.secondsPerTick, 0.001f);
}

TEST(FrameTimer, ElapsedGrowsUntilMarkAndRestartsAfterIt)
{
    for (bool counter : {true, false}) {
        SCOPED_TRACE(counter ? "performance counter" : "millisecond clock");
        FrameTimer timer(counter);
        const float first = timer.elapsed();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const float second = timer.elapsed();
        EXPECT_GE(first, 0.0f);
        EXPECT_GE(second, first);
        EXPECT_GE(second, 0.029f);
        timer.mark();
        EXPECT_LT(timer.elapsed(), second);
    }
}

}  // namespace
