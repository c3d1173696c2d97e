// What the process's memory comes to, as the system tells it; for the program's trace lines.
#pragma once

namespace kx {

// The process's resident memory in kilobytes, or -1 where the system does not tell.
long residentKilobytes();

// Memory in use from the C heap (malloc and operator new) in kilobytes.
long heapKilobytes();

}  // namespace kx
