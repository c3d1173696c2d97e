// Figures of a running program for the leak, soak and start-up checks, written as trace lines
// (KALVEX_TRACE=1) so that a test or benchmark can read them from standard error.
#pragma once

// The process's resident memory in kilobytes, or -1 where the system does not tell.
long residentKilobytes();

// Memory in use from the C heap (malloc and operator new) in kilobytes.
long heapKilobytes();

// After a teardown: one line "trace: teardown live buffers B textures T surfaces S programs P
// windows W heap H kB resident R kB" with the device objects and windows still alive.
void traceTeardown();

// After every drawn frame (the count so far, over all rebuilds): the start-up report once
// (KALVEX_STARTUP_REPORT=1), "trace: frame N" when frames are traced, and every `framesPerLine`
// frames one line "trace: frames N resident R kB mean frame U us" with the mean frame time of
// those frames.
void traceFrameDrawn(long framesDrawn);

constexpr long framesPerLine = 100;
