// Process memory on Linux: the resident set from /proc, the heap from glibc's allocator.
#include "platform/process_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace kx {

long residentKilobytes()
{
    // The second field of statm is the resident set in pages.
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return -1;
    }
    long size = 0;
    long resident = -1;
    if (std::fscanf(file, "%ld %ld", &size, &resident) != 2) {
        resident = -1;
    }
    std::fclose(file);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long heapKilobytes()
{
    // Bytes handed out by malloc and not yet freed, in every arena.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

}  // namespace kx
