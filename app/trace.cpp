#include "app/trace.h"

#include "platform/environment.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool traceEnabled()
{
    static const bool enabled = kx::environmentFlag("KALVEX_TRACE");
    return enabled;
}

bool traceFramesEnabled()
{
    static const bool enabled = traceEnabled() && kx::environmentFlag("KALVEX_TRACE_FRAMES");
    return enabled;
}

void trace(const char* format, ...)
{
    if (!traceEnabled()) {
        return;
    }
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "trace: %s\n", text);
    std::fflush(stderr);
}
