// Switches read from the process's environment: the stand-in's (KALVEX_NO_DIALOGS, the lesser
// devices of the tests, KALVEX_GL_DEBUG) and the program's (trace, start-up report).
#pragma once

namespace kx {

// True when the environment variable is set to exactly "1"; unset or any other value is false.
bool environmentFlag(const char* name);

}  // namespace kx
