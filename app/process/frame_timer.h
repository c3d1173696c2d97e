// The time between two frames, in seconds, on the performance counter or, where there is none,
// on the millisecond clock.
#pragma once

#include "platform/win32.h"

#include <cstdint>

class FrameTimer {
public:
    // Chooses the performance counter when it reports a frequency, and takes the first reference.
    FrameTimer();
    // The same, but on the millisecond clock unless `preferPerformanceCounter` (for tests).
    explicit FrameTimer(bool preferPerformanceCounter);
    virtual ~FrameTimer();

    // Seconds since the reference instant; does not move the reference.
    float elapsed();
    // Makes the current instant the reference.
    void mark();

    std::int64_t frequency = 0;
    float secondsPerTick = 0;
    DWORD lastMilliseconds = 0;
    bool usesPerformanceCounter = false;
    std::int64_t lastCount = 0;
};

// Seconds between two readings of the millisecond clock, correct across its 32-bit wrap as long
// as less than 49.7 days lie between them.
float millisecondClockElapsed(DWORD now, DWORD reference, float secondsPerTick);

// Seconds between two readings of the performance counter.
float performanceCounterElapsed(std::int64_t now, std::int64_t reference, float secondsPerTick);
