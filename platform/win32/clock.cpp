// The clocks, all on one monotonic clock: the performance counter in nanoseconds and the
// millisecond clock truncated to 32 bits, so that it wraps as the system's does (every 49.7 days).
#include "platform/win32.h"

#include <chrono>

namespace {

std::int64_t nanosecondsNow()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (frequency == nullptr) {
        return FALSE;
    }
    frequency->QuadPart = 1000000000;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (count == nullptr) {
        return FALSE;
    }
    count->QuadPart = nanosecondsNow();
    return TRUE;
}

DWORD timeGetTime() { return static_cast<DWORD>(nanosecondsNow() / 1000000); }
