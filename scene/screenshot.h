// Screenshot files: the screen as an uncompressed 24-bit bitmap, rows bottom-up, named
// screen000.bmp to screen998.bmp after the first number not yet taken.
#pragma once

#include "platform/d3d8.h"

#include <cstddef>
#include <cstdint>

// Size of the two bitmap headers in front of the pixels.
constexpr UINT bitmapHeaderSize = 54;
// Screenshot numbers run from 0 to this; when all exist the last one is written over.
constexpr int lastScreenshotNumber = 998;

// Bytes of one pixel row: width x 3 rounded up to a multiple of 4.
std::uint64_t bitmapStride(std::uint64_t width);

// The file and information headers of a bottom-up 24-bit bitmap of this size.
void writeBitmapHeaders(BYTE out[bitmapHeaderSize], UINT width, UINT height);

// Copies rows of A8R8G8B8 pixels (top row first, `pitch` bytes apart) into bottom-up rows of
// blue, green, red with zero padding up to the stride; alpha is dropped.
void packBitmapRows(const BYTE* bits, int pitch, UINT width, UINT height, BYTE* out);

// Writes "<directory>screenNNN.bmp" into `name` for the first NNN under which nothing exists (no
// file, directory, FIFO or link, also a dangling one); screen998.bmp when all are taken.
// `directory` is empty or ends with '/'. False when the name does not fit.
bool chooseScreenshotName(const char* directory, char* name, std::size_t size);

enum class ScreenshotWrite { written, nameTaken, failed };

// Writes the headers and `rows` (packed by packBitmapRows) to a new file at `path`, completely or
// not at all: the file is written under a temporary name beside it and then linked to its name,
// which never follows a link nor replaces anything that exists (nameTaken then). With `replace`,
// a regular file under the name is written over instead. A failure leaves nothing behind and
// writes one line on standard error; no message box.
ScreenshotWrite writeBitmapFile(const char* path, const BYTE* rows, UINT width, UINT height, bool replace);
