// The in-memory picture of the textures subsystem and the readers that fill it. Rows follow each
// other without padding. Which picture row is row 0 depends on the reader (see each one); the
// texture code treats row 0 as the bottom row.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <vector>

// The largest picture a reader accepts, in pixels (as many as a 4096 x 4096 texture holds): files
// may claim 65535 x 65535 or more, and a few header bytes must never make a reader allocate
// gigabytes.
constexpr long long maxImagePixels = 4096LL * 4096LL;

class Image {
public:
    Image() = default;
    Image(const Image&) = default;
    Image& operator=(const Image&) = default;
    Image(Image&&) = default;
    Image& operator=(Image&&) = default;
    virtual ~Image() = default;

    int bytesPerPixel = 0;  // 1 (grey), 3 (colour) or 4 (colour and alpha)
    int width = 0;
    int height = 0;
    std::vector<BYTE> pixels;  // width x height x bytesPerPixel bytes, or empty
    bool bgrOrder = false;     // true: blue, green, red (alpha); false: red, green, blue (alpha)

    // Reads a BMP, JPEG or TGA file chosen by the lower-cased extension (at most four characters
    // after the last '.'): "bmp", "jpg"/"jpeg", "tga"; anything else is false.
    bool readImageFile(const char* path);

    // Uncompressed bottom-up BMP of 1, 4, 8, 24 or 32 bits; row 0 is the first stored row (the
    // picture's bottom row). Palette pictures become red-first colour; a direct picture keeps the
    // file's blue-first bytes when its rows need no padding, else it is repacked red-first.
    bool readBmp(const char* path);
    bool readBmpMemory(const BYTE* data, size_t size);

    // True-colour TGA, uncompressed 16/24/32 bits or run-length 24/32 bits. The stored rows are
    // reversed whatever the header's origin bit says: row 0 is the last stored row. Pixels a
    // truncated file does not supply are zero.
    bool readTga(const char* path);
    bool readTgaMemory(const BYTE* data, size_t size);

    // Baseline or progressive JPEG through libjpeg: one byte per pixel for grey files, three (red
    // first) for colour; row 0 is the picture's bottom row. A corrupt file gives false.
    bool readJpeg(const char* path);
    bool readJpegMemory(const BYTE* data, size_t size);

    // Reverses the order of the rows (unchanged when the copy cannot be allocated).
    void flipRows();
    // Swaps the first and third byte of each pixel of a red-first colour picture and marks it
    // blue-first; does nothing to grey or already blue-first pictures.
    void toBgrOrder();
    // Makes an n-byte grey picture from byte c of each pixel; false, unchanged, unless
    // bytesPerPixel < n <= 4, 0 <= c < bytesPerPixel and there are pixels.
    bool replicateChannel(int n, int c);
    // Turns a height picture (byte `channel` of each pixel, clamped to the last byte) into a
    // red-first normal map of 3 bytes per pixel: columns wrap around, rows are clamped. False,
    // the picture unchanged, when it has no pixels, memory runs out or the process is ending.
    bool makeNormalMap(int channel, float scale);
    // The picture as a 24-bit bottom-up BMP file (row i of the picture is stored row i), or an
    // empty block when there are no pixels or bytesPerPixel is not 3.
    std::vector<BYTE> toBitmapFile() const;

    // Drops the pixels and zeroes the fields.
    void clear();
};

// The whole file, or false when it cannot be opened or read.
bool readWholeFile(const char* path, std::vector<BYTE>& bytes);
