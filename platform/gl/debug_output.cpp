#include "platform/gl/debug_output.h"

#include "platform/gl/api.h"

#include <cstdio>

namespace kx::gl {
namespace {

void countDriverError(const char* message)
{
    ++glErrorCounter();
    std::fprintf(stderr, "GL error: %s\n", message);
}

}  // namespace

int& glErrorCounter()
{
    static int errors = 0;
    return errors;
}

void enableGlDebugOutput() { reportDriverErrors(countDriverError); }

}  // namespace kx::gl
