// PNG file images for the loaders, decoded by libpng. A PNG's deflate data can describe a picture
// a thousand times its size, and its chunk lengths are claims like any other, so the size the
// header states is checked against the loaders' bound before anything is allocated for it, and
// libpng reads the chunks as a stream from the file image: a length that runs past the end of the
// bytes is an error, not a buffer to grow. The rows are decoded straight into the picture's texels.
//
// libpng's errors jump back to decodeInto (its setjmp pattern). decodeInto's own automatic objects
// are plain values that are not read after the jump; the library state and the texels live in the
// caller's PngDecoding, so the jump skips no destructor.

#include "platform/d3dx8/texture_image.h"
#include "platform/win32_files.h"

#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

namespace kx {

namespace {

struct PngDecoding {
    const BYTE* data = nullptr;
    size_t size = 0;
    size_t at = 0;  // bytes handed to libpng so far
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<DWORD> texels;
    std::vector<png_bytep> rows;
    UINT width = 0;
    UINT height = 0;
    bool hasAlpha = false;
};

extern "C" void readPngBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* state = static_cast<PngDecoding*>(png_get_io_ptr(png));
    if (length > state->size - state->at) {
        png_error(png, "the file ends inside a chunk");
    }
    // libpng asks for the compressed data a piece at a time while it decodes: a request to end
    // is heard between pieces.
    if (terminationRequestedIn("png")) {
        png_error(png, "the program is ending");
    }
    std::memcpy(out, state->data + state->at, length);
    state->at += length;
}

extern "C" void jumpBackFromPng(png_structp png, png_const_charp) { png_longjmp(png, 1); }

extern "C" void ignorePngWarning(png_structp, png_const_charp) {}

bool allocatePicture(PngDecoding& state)
{
    try {
        state.texels.assign(static_cast<size_t>(state.width) * state.height, 0);
        state.rows.resize(state.height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto* first = reinterpret_cast<png_bytep>(state.texels.data());
    for (UINT y = 0; y < state.height; ++y) {
        state.rows[y] = first + static_cast<size_t>(y) * state.width * 4;
    }
    return true;
}

bool decodeInto(PngDecoding& state)
{
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBackFromPng, ignorePngWarning);
    if (state.png == nullptr) {
        return false;
    }
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr || setjmp(png_jmpbuf(state.png)) != 0) {
        return false;
    }
    png_set_read_fn(state.png, &state, readPngBytes);
    png_set_user_limits(state.png, maxPictureEdge, maxPictureEdge);
    // Text and colour-profile chunks are never used; their decompressed size is bounded anyway.
    png_set_chunk_malloc_max(state.png, 1 << 20);
    png_read_info(state.png, state.info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(state.png, state.info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (width == 0 || height == 0 || static_cast<size_t>(width) * height > maxPictureTexels) {
        return false;
    }
    state.width = width;
    state.height = height;
    const bool transparency = png_get_valid(state.png, state.info, PNG_INFO_tRNS) != 0;
    state.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    // Every kind of PNG becomes 8-bit blue, green, red, alpha: the texel's bytes in memory order.
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(state.png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(state.png);
    }
    if (transparency) {
        png_set_tRNS_to_alpha(state.png);
    }
    if (bitDepth == 16) {
        png_set_strip_16(state.png);
    }
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(state.png);
    }
    png_set_bgr(state.png);
    png_set_filler(state.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    if (png_get_rowbytes(state.png, state.info) != static_cast<size_t>(width) * 4 || !allocatePicture(state)) {
        return false;
    }
    png_read_image(state.png, state.rows.data());
    return true;
}

}  // namespace

bool looksLikePng(const BYTE* data, size_t size) { return size >= 8 && png_sig_cmp(data, 0, 8) == 0; }

bool decodePngPicture(const BYTE* data, size_t size, Picture& out)
{
    out = Picture{};
    PngDecoding state;
    state.data = data;
    state.size = size;
    const bool decoded = decodeInto(state);
    png_destroy_read_struct(&state.png, state.info != nullptr ? &state.info : nullptr, nullptr);
    if (!decoded) {
        return false;
    }
    // Blue, green, red, alpha bytes to 0xAARRGGBB whatever the machine's byte order.
    for (DWORD& texel : state.texels) {
        BYTE bytes[4];
        std::memcpy(bytes, &texel, 4);
        texel = static_cast<DWORD>(bytes[3]) << 24 | static_cast<DWORD>(bytes[2]) << 16 |
                static_cast<DWORD>(bytes[1]) << 8 | bytes[0];
    }
    out.width = state.width;
    out.height = state.height;
    out.hasAlpha = state.hasAlpha;
    out.texels = std::move(state.texels);
    return true;
}

}  // namespace kx
