#include "app/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool traceEnabled()
{
    static const bool enabled = [] {
        const char* value = std::getenv("KALVEX_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

bool traceFramesEnabled()
{
    static const bool enabled = [] {
        const char* value = std::getenv("KALVEX_TRACE_FRAMES");
        return traceEnabled() && value != nullptr && std::strcmp(value, "1") == 0;
    }();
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
