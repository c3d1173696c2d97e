// Process memory in the browser: the WebAssembly memory the page holds for the program (which
// grows and never shrinks, as a resident set would under no pressure), and the heap from
// emscripten's allocator.
#include "platform/process_memory.h"

#include <malloc.h>

namespace kx {

long residentKilobytes()
{
    constexpr long pageKilobytes = 64;  // a WebAssembly memory page is 64 KiB
    return static_cast<long>(__builtin_wasm_memory_size(0)) * pageKilobytes;
}

long heapKilobytes()
{
    const struct mallinfo info = mallinfo();
    return (static_cast<long>(info.uordblks) + static_cast<long>(info.hblkhd)) / 1024;
}

}  // namespace kx
