#include "app/process/frame_timer.h"

FrameTimer::FrameTimer() : FrameTimer(true) {}

FrameTimer::FrameTimer(bool preferPerformanceCounter)
{
    LARGE_INTEGER ticksPerSecond{};
    if (preferPerformanceCounter && QueryPerformanceFrequency(&ticksPerSecond) && ticksPerSecond.QuadPart > 0) {
        LARGE_INTEGER count{};
        QueryPerformanceCounter(&count);
        lastCount = count.QuadPart;
        frequency = ticksPerSecond.QuadPart;
        usesPerformanceCounter = true;
        secondsPerTick = static_cast<float>(1.0 / static_cast<double>(frequency));
    } else {
        usesPerformanceCounter = false;
        lastMilliseconds = timeGetTime();
        frequency = 1000;
        secondsPerTick = 0.001f;
    }
}

FrameTimer::~FrameTimer() = default;

float millisecondClockElapsed(DWORD now, DWORD reference, float secondsPerTick)
{
    // Unsigned 32-bit subtraction: a wrap between the two readings still gives the small difference.
    const DWORD difference = now - reference;
    return static_cast<float>(static_cast<std::int64_t>(difference)) * secondsPerTick;
}

float performanceCounterElapsed(std::int64_t now, std::int64_t reference, float secondsPerTick)
{
    return static_cast<float>(now - reference) * secondsPerTick;
}

float FrameTimer::elapsed()
{
    if (usesPerformanceCounter) {
        LARGE_INTEGER count{};
        QueryPerformanceCounter(&count);
        return performanceCounterElapsed(count.QuadPart, lastCount, secondsPerTick);
    }
    return millisecondClockElapsed(timeGetTime(), lastMilliseconds, secondsPerTick);
}

void FrameTimer::mark()
{
    if (usesPerformanceCounter) {
        LARGE_INTEGER count{};
        QueryPerformanceCounter(&count);
        lastCount = count.QuadPart;
    } else {
        lastMilliseconds = timeGetTime();
    }
}
