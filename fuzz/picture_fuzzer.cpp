// Fuzz target: the texture loaders' picture decoder (BMP, JPEG, TGA, PNG and DDS recognised by
// their content) on arbitrary bytes, then the box-filtered mip chain the loaders build from it.
// Every input reaches the decoder, whatever size its header claims: the decoder's own bounds are
// what keeps a hostile claim cheap.
#include "platform/d3dx8/texture_image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kx::Picture picture;
    if (!kx::decodePicture(data, size, picture)) {
        return 0;
    }
    if (picture.width == 0 || picture.height == 0 || picture.width > kx::maxPictureEdge ||
        picture.height > kx::maxPictureEdge ||
        static_cast<size_t>(picture.width) * picture.height > kx::maxPictureTexels ||
        picture.texels.size() != static_cast<size_t>(picture.width) * picture.height) {
        __builtin_trap();
    }
    if (static_cast<size_t>(picture.width) * picture.height <= 65536) {
        kx::Picture level = picture;
        for (UINT levels = kx::fullChainLevels(picture.width, picture.height); levels > 1; --levels) {
            level = kx::boxResize(level, level.width > 1 ? level.width / 2 : 1, level.height > 1 ? level.height / 2 : 1);
        }
        if (level.width != 1 || level.height != 1 || level.texels.size() != 1) {
            __builtin_trap();
        }
    }
    return 0;
}
