// Decoding file images for the loaders: DDS by our own reader, JPEG by libjpeg, everything else
// by stb_image.
// This file holds the one stb_image implementation of the program.

#include "platform/d3dx8_texture_image.h"

#include <climits>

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
    if (size > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
    if (rgba == nullptr) {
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
