// The BMP reader: uncompressed bottom-up bitmaps of 1, 4, 8, 24 and 32 bits.
//
// Every read is checked against the end of the file. The palette starts after the information
// header (whatever its size, at least the 40 bytes of the common one) and the rows at the file's
// offset-to-pixels field when it points past the palette, so files with larger headers or a gap
// before the rows decode correctly; for the common layout this is the byte after the palette.

#include "image/image.h"

#include <cstring>
#include <new>

namespace {

unsigned read16(const BYTE* at) { return at[0] | (at[1] << 8); }
unsigned read32(const BYTE* at) { return read16(at) | (static_cast<unsigned>(read16(at + 2)) << 16); }

struct BmpLayout {
    long long width = 0;
    long long height = 0;
    unsigned bitCount = 0;
    size_t paletteOffset = 0;
    size_t paletteEntries = 0;
    size_t rowsOffset = 0;
    size_t storedRowBytes = 0;
};

bool readLayout(const BYTE* data, size_t size, BmpLayout& layout)
{
    if (size < 54 || read16(data) != 0x4D42) {
        return false;
    }
    unsigned pixelOffset = read32(data + 10);
    unsigned headerSize = read32(data + 14);
    layout.width = static_cast<int32_t>(read32(data + 18));
    layout.height = static_cast<int32_t>(read32(data + 22));
    layout.bitCount = read16(data + 28);
    unsigned compression = read32(data + 30);
    unsigned coloursUsed = read32(data + 46);
    // Headers shorter than 40 bytes (OS/2) have other fields at these offsets; negative heights
    // are top-down bitmaps, which are not read.
    if (headerSize < 40 || compression != 0 || layout.width <= 0 || layout.height <= 0 ||
        layout.width * layout.height > maxImagePixels) {
        return false;
    }
    layout.paletteOffset = 14 + static_cast<size_t>(headerSize);
    unsigned bits = layout.bitCount;
    if (bits == 1 || bits == 4 || bits == 8) {
        layout.paletteEntries = coloursUsed != 0 ? coloursUsed : (1u << bits);
    } else if (bits != 24 && bits != 32) {
        return false;
    }
    // Palette entries are 4 bytes; a palette longer than the file is a short read.
    if (layout.paletteOffset > size || layout.paletteEntries > (size - layout.paletteOffset) / 4) {
        return false;
    }
    size_t paletteEnd = layout.paletteOffset + layout.paletteEntries * 4;
    layout.rowsOffset = pixelOffset >= paletteEnd ? pixelOffset : paletteEnd;
    size_t rowBits = static_cast<size_t>(layout.width) * bits;
    layout.storedRowBytes = (rowBits + 31) / 32 * 4;
    if (layout.rowsOffset > size ||
        layout.storedRowBytes * static_cast<size_t>(layout.height) > size - layout.rowsOffset) {
        return false;
    }
    return true;
}

}  // namespace

bool Image::readBmp(const char* path)
{
    std::vector<BYTE> file;
    if (!readWholeFile(path, file)) {
        clear();
        return false;
    }
    return readBmpMemory(file.data(), file.size());
}

bool Image::readBmpMemory(const BYTE* data, size_t size)
{
    clear();
    BmpLayout layout;
    if (data == nullptr || !readLayout(data, size, layout)) {
        return false;
    }
    const int w = static_cast<int>(layout.width);
    const int h = static_cast<int>(layout.height);
    const BYTE* rows = data + layout.rowsOffset;
    const size_t stored = layout.storedRowBytes;
    std::vector<BYTE> result;

    try {
        if (layout.paletteEntries == 0) {
            const int bytes = static_cast<int>(layout.bitCount / 8);
            const size_t rowBytes = static_cast<size_t>(w) * bytes;
            if (rowBytes % 4 == 0) {
                // Rows need no padding: the stored bytes are the picture, blue first.
                result.assign(rows, rows + rowBytes * h);
                bgrOrder = true;
            } else {
                result.resize(rowBytes * h);
                for (int y = 0; y < h; ++y) {
                    const BYTE* from = rows + stored * y;
                    BYTE* to = result.data() + rowBytes * y;
                    for (int x = 0; x < w; ++x, from += bytes, to += bytes) {
                        std::memcpy(to, from, bytes);
                        std::swap(to[0], to[2]);
                    }
                }
                bgrOrder = false;
            }
            bytesPerPixel = bytes;
        } else {
            const BYTE* palette = data + layout.paletteOffset;
            const size_t entries = layout.paletteEntries;
            const unsigned bits = layout.bitCount;
            result.resize(static_cast<size_t>(w) * h * 3);
            BYTE* to = result.data();
            for (int y = 0; y < h; ++y) {
                const BYTE* row = rows + stored * y;
                for (int x = 0; x < w; ++x, to += 3) {
                    unsigned index;
                    if (bits == 1) {
                        index = (row[x / 8] >> (7 - x % 8)) & 1;
                    } else if (bits == 4) {
                        index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
                    } else {
                        index = row[x];
                    }
                    // An index past the entries the file holds reads as black.
                    if (index < entries) {
                        const BYTE* entry = palette + index * 4;
                        to[0] = entry[2];
                        to[1] = entry[1];
                        to[2] = entry[0];
                    } else {
                        to[0] = to[1] = to[2] = 0;
                    }
                }
            }
            bytesPerPixel = 3;
            bgrOrder = false;
        }
    } catch (const std::bad_alloc&) {
        clear();
        return false;
    }
    pixels.swap(result);
    width = w;
    height = h;
    return true;
}
