// Fuzz target: the loaders' DDS reader on arbitrary bytes, then the box-filtered mip chain of
// what it decoded.
#include "platform/d3dx8/texture_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<kx::Picture> faces;
    bool cube = false;
    if (!kx::decodeDds(data, size, faces, cube)) {
        return 0;
    }
    if (faces.size() != (cube ? 6u : 1u)) {
        __builtin_trap();
    }
    for (const kx::Picture& face : faces) {
        if (face.texels.size() != static_cast<size_t>(face.width) * face.height) {
            __builtin_trap();
        }
        if (static_cast<size_t>(face.width) * face.height > 65536) {
            continue;
        }
        kx::Picture level = face;
        while (level.width > 1 || level.height > 1) {
            level = kx::boxResize(level, level.width > 1 ? level.width / 2 : 1, level.height > 1 ? level.height / 2 : 1);
        }
    }
    return 0;
}
