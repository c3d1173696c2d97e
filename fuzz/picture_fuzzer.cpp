// Fuzz target: the texture loaders' picture decoder (BMP, JPEG, TGA, PNG and DDS recognised by
// their content) on arbitrary bytes, then the box-filtered mip chain the loaders build from it.
#include "platform/d3dx8/texture_image.h"

#include <stb/stb_image.h>

#include <cstddef>
#include <cstdint>

namespace {

// Texels the file's header claims, where it says so: stb's reader for the formats it decodes, the
// first frame header for JPEG.
long long claimedTexels(const uint8_t* data, size_t size)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels)) {
        return static_cast<long long>(width) * height;
    }
    for (size_t at = 2; at + 9 <= size; ++at) {
        const uint8_t marker = data[at + 1];
        if (data[at] == 0xFF && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            return static_cast<long long>(data[at + 5] << 8 | data[at + 6]) * (data[at + 7] << 8 | data[at + 8]);
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A few bytes of run-length or truncated data can claim 16384 x 16384 texels, which decode
    // correctly but take seconds under the sanitizers; such inputs are left out so that a bounded
    // run explores the decoders instead of filling one picture.
    if (size > 1 << 20 || claimedTexels(data, size) > 4'000'000) {
        return 0;
    }
    kx::Picture picture;
    if (!kx::decodePicture(data, size, picture)) {
        return 0;
    }
    if (picture.width == 0 || picture.height == 0 || picture.width > kx::maxPictureEdge ||
        picture.height > kx::maxPictureEdge ||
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
