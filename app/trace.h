// Diagnostic lines for the end-to-end tests: with KALVEX_TRACE=1 in the environment the shell
// writes what it did ("trace: ..." on standard error); otherwise nothing, since the program keeps
// no log and reports only through message boxes.
#pragma once

// True when KALVEX_TRACE=1 (read once).
bool traceEnabled();

// Writes "trace: " and the formatted text as one line on standard error when tracing is on.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
