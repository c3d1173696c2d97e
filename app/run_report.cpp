#include "app/run_report.h"

#include "app/process/startup_report.h"
#include "app/trace.h"
#include "platform/d3d8_stats.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

long residentKilobytes()
{
    // The second field of statm is the resident set in pages.
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return -1;
    }
    long size = 0;
    long resident = -1;
    if (std::fscanf(file, "%ld %ld", &size, &resident) != 2) {
        resident = -1;
    }
    std::fclose(file);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long heapKilobytes()
{
    // Bytes handed out by malloc and not yet freed, in every arena.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

void traceTeardown()
{
    if (!traceEnabled()) {
        return;
    }
    const kx::LiveObjects live = kx::liveObjects();
    trace("teardown live buffers %d textures %d surfaces %d programs %d windows %d heap %ld kB resident %ld kB",
          live.buffers, live.textures, live.surfaces, live.programs, live.windows, heapKilobytes(),
          residentKilobytes());
}

void traceFrameDrawn(long framesDrawn)
{
    reportStartupAfterFirstFrame(stderr);
    if (!traceEnabled()) {
        return;
    }
    if (traceFramesEnabled()) {
        trace("frame %ld", framesDrawn);
    }
    using Clock = std::chrono::steady_clock;
    static Clock::time_point windowStart = Clock::now();
    if (framesDrawn % framesPerLine != 0) {
        return;
    }
    const Clock::time_point now = Clock::now();
    const double microseconds = std::chrono::duration<double, std::micro>(now - windowStart).count();
    windowStart = now;
    trace("frames %ld resident %ld kB mean frame %ld us", framesDrawn, residentKilobytes(),
          static_cast<long>(microseconds / framesPerLine));
}
