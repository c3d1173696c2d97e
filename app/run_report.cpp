#include "app/run_report.h"

#include "app/process/startup_report.h"
#include "app/trace.h"
#include "platform/d3d8_stats.h"
#include "platform/process_memory.h"

#include <chrono>
#include <cstdio>

long residentKilobytes() { return kx::residentKilobytes(); }

long heapKilobytes() { return kx::heapKilobytes(); }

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
