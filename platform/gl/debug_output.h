// GL debug output: errors the driver reports, written to standard error and counted.
#pragma once

namespace kx::gl {

// Turns on synchronous debug output in the current context where the driver has it (GL 4.3 or
// KHR_debug; WebGL2 has none); every error or high-severity message is then written as
// "GL error: ..." and counted.
void enableGlDebugOutput();

// Errors reported so far in the process, over every context.
int& glErrorCounter();

}  // namespace kx::gl
