// The JPEG reader on libjpeg's 6b interface.
//
// libjpeg's standard error manager ends the process on a corrupt file. Here its error exit
// returns control to the reader instead (the library's setjmp/longjmp pattern), so a bad file is
// just a false result and the caller goes on with its next candidate. Warnings (a truncated scan,
// for one) still let decoding continue; neither they nor errors are printed, because readers
// report only through their result. A progress monitor ends decoding the same way past the
// largest number of scans a picture may have, and when the process is asked to end.
//
// The jump lands in decodeJpeg, which has no automatic objects of its own that change after the
// setjmp: the library state lives in the caller's JpegState and the rows in a vector the caller
// owns, so the jump skips no destructor and leaves no value indeterminate.

#include "image/image.h"
#include "platform/win32_files.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

namespace {

struct ReturningErrorManager {
    jpeg_error_mgr standard;  // first, so the library's pointer is also ours
    std::jmp_buf recovery;
};

extern "C" void returnToReader(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ReturningErrorManager*>(info->err);
    std::longjmp(manager->recovery, 1);
}

extern "C" void keepQuiet(j_common_ptr) {}

// Called by the library as it works through the file: ends decoding (by the error exit) past the
// last scan a picture may have, and when the process is asked to end.
extern "C" void watchProgress(j_common_ptr info)
{
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kx::largestJpegScanCount || kx::terminationRequestedIn("jpeg")) {
        info->err->error_exit(info);
    }
}

struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<BYTE>* rows = nullptr;  // top row of the picture first
};

bool allocateRows(Decoded& out)
{
    try {
        out.rows->assign(static_cast<size_t>(out.width) * out.height * out.components, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

struct JpegState {
    jpeg_decompress_struct info;
    ReturningErrorManager errors;
    jpeg_progress_mgr progress;
};

bool decodeJpeg(const BYTE* data, size_t size, JpegState& state, Decoded& out)
{
    jpeg_decompress_struct& info = state.info;
    ReturningErrorManager& errors = state.errors;
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = returnToReader;
    errors.standard.output_message = keepQuiet;
    if (setjmp(errors.recovery) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    state.progress.progress_monitor = watchProgress;
    info.progress = &state.progress;
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (static_cast<long long>(info.image_width) * info.image_height > maxImagePixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.components = info.output_components;
    if (out.width <= 0 || out.height <= 0 || out.components < 1 || out.components > 4 || !allocateRows(out)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(out.width) * out.components;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rows->data() + rowBytes * info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            break;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool Image::readJpeg(const char* path)
{
    std::vector<BYTE> file;
    if (!readWholeFile(path, file)) {
        clear();
        return false;
    }
    return readJpegMemory(file.data(), file.size());
}

bool Image::readJpegMemory(const BYTE* data, size_t size)
{
    clear();
    if (data == nullptr || size == 0) {
        return false;
    }
    std::vector<BYTE> rows;
    Decoded decoded;
    decoded.rows = &rows;
    JpegState state{};
    if (!decodeJpeg(data, size, state, decoded)) {
        return false;
    }
    pixels.swap(rows);
    bytesPerPixel = decoded.components;
    width = decoded.width;
    height = decoded.height;
    bgrOrder = false;
    flipRows();
    return true;
}
