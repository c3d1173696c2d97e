// Diagnostic lines for the end-to-end tests: with KALVEX_TRACE=1 in the environment the shell
// writes what it did ("trace: ..." on standard error); otherwise nothing, since the program keeps
// no log and reports only through message boxes.
#pragma once

// True when KALVEX_TRACE=1 (read once).
bool traceEnabled();

// True when tracing is on and KALVEX_TRACE_FRAMES=1 as well (read once): then every drawn frame
// ("trace: frame N") and every key or mouse-button message the window procedure applies
// ("trace: key 0x48 down", "trace: button left up", "trace: mouse at 120 96" in client pixels)
// has a line, so that a test driving the
// program can wait for the frames that saw its input instead of for a time.
bool traceFramesEnabled();

// Writes "trace: " and the formatted text as one line on standard error when tracing is on.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
