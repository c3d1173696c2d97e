// JPEG file images for the loaders, decoded by libjpeg. stb_image's JPEG decoder reads and
// writes past its Huffman tables on crafted files, so the loaders leave JPEG to libjpeg, whose
// decoder is hardened against them. libjpeg's standard error exit would end the process; here it
// jumps back to the decoder, which then reports a damaged file as false; so does a progress
// monitor past the largest number of scans a picture may have, or once the process is ending.
//
// The jump lands in decodeInto, whose automatic objects do not change after the setjmp: the
// library state and the texels live in the caller's JpegDecoding, so no destructor is skipped.

#include "platform/d3dx8/texture_image.h"
#include "platform/win32_files.h"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <utility>

#include <jpeglib.h>

namespace kx {

namespace {

struct JumpingErrorManager {
    jpeg_error_mgr standard;  // first, so that the library's pointer is also ours
    std::jmp_buf recovery;
};

extern "C" void jumpBackToDecoder(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JumpingErrorManager*>(info->err)->recovery, 1);
}

extern "C" void printNothing(j_common_ptr) {}

// Called by the library as it works through the file: ends decoding (by the error exit) past the
// last scan a picture may have, and when the process is asked to end.
extern "C" void watchDecoding(j_common_ptr info)
{
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > largestJpegScanCount || terminationRequestedIn("jpeg")) {
        info->err->error_exit(info);
    }
}

struct JpegDecoding {
    jpeg_decompress_struct info;
    JumpingErrorManager errors;
    jpeg_progress_mgr progress;
    std::vector<DWORD> texels;  // top row first; rows a truncated file lacks stay black
    std::vector<BYTE> row;      // the row being decoded, red, green, blue
    UINT width = 0;
    UINT height = 0;
};

bool allocatePicture(JpegDecoding& state)
{
    try {
        state.texels.assign(static_cast<size_t>(state.width) * state.height, 0xFF000000u);
        state.row.assign(static_cast<size_t>(state.width) * 3, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool decodeInto(const BYTE* data, size_t size, JpegDecoding& state)
{
    jpeg_decompress_struct& info = state.info;
    info.err = jpeg_std_error(&state.errors.standard);
    state.errors.standard.error_exit = jumpBackToDecoder;
    state.errors.standard.output_message = printNothing;
    if (setjmp(state.errors.recovery) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    state.progress.progress_monitor = watchDecoding;
    info.progress = &state.progress;
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
        info.image_width > maxPictureEdge || info.image_height > maxPictureEdge ||
        static_cast<size_t>(info.image_width) * info.image_height > maxPictureTexels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;  // grey pictures too, so every row is red, green, blue
    jpeg_start_decompress(&info);
    state.width = info.output_width;
    state.height = info.output_height;
    if (info.output_components != 3 || !allocatePicture(state)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Rows a truncated file lacks stay black, as the library's warning lets decoding go on.
    while (info.output_scanline < info.output_height) {
        DWORD* texel = state.texels.data() + static_cast<size_t>(state.width) * info.output_scanline;
        JSAMPROW row = state.row.data();
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            break;
        }
        for (const BYTE* from = state.row.data(); from != state.row.data() + state.row.size(); from += 3) {
            *texel++ = 0xFF000000u | static_cast<DWORD>(from[0]) << 16 | static_cast<DWORD>(from[1]) << 8 | from[2];
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool looksLikeJpeg(const BYTE* data, size_t size) { return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF; }

bool decodeJpegPicture(const BYTE* data, size_t size, Picture& out)
{
    out = Picture{};
    JpegDecoding state{};
    if (!decodeInto(data, size, state)) {
        return false;
    }
    out.width = state.width;
    out.height = state.height;
    out.texels = std::move(state.texels);
    return true;
}

}  // namespace kx
