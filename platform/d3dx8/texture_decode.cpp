// Decoding file images for the loaders: DDS by our own reader, JPEG by libjpeg, PNG by libpng,
// BMP and TGA by stb_image.
// This file holds the one stb_image implementation of the program; its PNG reader is built for the
// tests, which decode their reference pictures with it, and the loaders never call it.

#include "platform/d3dx8/texture_image.h"

#include <climits>
#include <cstdint>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
// stb_image hands a null buffer to memcpy for zero-length PNG chunks, which copies nothing but
// which the undefined-behaviour checker reports; that one check is off for stb's functions.
#ifdef __clang__
#pragma clang attribute push(__attribute__((no_sanitize("nonnull-attribute"))), apply_to = function)
#endif
#include <stb_image.h>
#ifdef __clang__
#pragma clang attribute pop
#endif
#pragma GCC diagnostic pop

static_assert(STBI_MAX_DIMENSIONS == kx::maxPictureEdge);

namespace kx {

namespace {

// BMP and TGA data hold at least one byte per eight texels uncompressed, and a run-length packet
// of two bytes or more repeats at most 128 pixels: neither can describe more than 64 texels per
// byte of file. A header claiming more (a few bytes asking for a gigabyte), or more than the
// loaders' bound, is refused before anything is allocated for it.
bool claimsMoreTexelsThanItMayHold(const BYTE* data, size_t size)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels) == 0) {
        return false;
    }
    const std::uint64_t texels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return texels > 64ull * size + 4096 || texels > maxPictureTexels;
}

}  // namespace

bool decodePicture(const BYTE* data, size_t size, Picture& out)
{
    out = Picture{};
    if (data == nullptr || size == 0) {
        return false;
    }
    if (looksLikeDds(data, size)) {
        std::vector<Picture> faces;
        bool cube = false;
        if (!decodeDds(data, size, faces, cube)) {
            return false;
        }
        out = std::move(faces[0]);
        return true;
    }
    if (looksLikeJpeg(data, size)) {
        return decodeJpegPicture(data, size, out);
    }
    if (looksLikePng(data, size)) {
        return decodePngPicture(data, size, out);
    }
    if (size > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    if (claimsMoreTexelsThanItMayHold(data, size)) {
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
    if (rgba == nullptr) {
        return false;
    }
    // stb_image hands back an empty picture for a bitmap whose header says height 0.
    if (width <= 0 || height <= 0) {
        stbi_image_free(rgba);
        return false;
    }
    out.width = static_cast<UINT>(width);
    out.height = static_cast<UINT>(height);
    out.hasAlpha = channels == 2 || channels == 4;
    out.texels.resize(static_cast<size_t>(width) * height);
    const stbi_uc* from = rgba;
    for (DWORD& texel : out.texels) {
        texel = static_cast<DWORD>(from[3]) << 24 | from[0] << 16 | from[1] << 8 | from[2];
        from += 4;
    }
    stbi_image_free(rgba);
    return true;
}

}  // namespace kx
