// WebGL2 has no debug output: asking for it changes nothing, and no GL error is counted from it.
#include "platform/gl/debug_output.h"

namespace kx::gl {

int& glErrorCounter()
{
    static int errors = 0;
    return errors;
}

void enableGlDebugOutput() {}

}  // namespace kx::gl
