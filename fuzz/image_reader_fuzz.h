// The body of the fuzz targets of the picture readers: one reader on arbitrary bytes, then the
// operations that follow it in the program (normal map filter, in-memory bitmap). A picture
// whose pixel array does not match its size stops the run.
#pragma once

#include "image/image.h"

#include <cstddef>
#include <cstdint>

template <bool (Image::*read)(const BYTE*, size_t)>
int fuzzImageReader(const uint8_t* data, size_t size)
{
    Image image;
    if ((image.*read)(data, size)) {
        if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.bytesPerPixel) {
            __builtin_trap();
        }
        if (static_cast<long long>(image.width) * image.height <= 65536) {
            image.makeNormalMap(0, 1.0f);
            image.toBitmapFile();
        }
    }
    return 0;
}
