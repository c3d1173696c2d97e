// The TGA reader: true-colour pictures, uncompressed (16, 24, 32 bits) or run-length encoded
// (24, 32 bits).
//
// The rows are reversed as stored, whatever the origin bit says: the callers rely on that order.
// A colour map that a true-colour file carries is skipped, so its entries are not taken for
// pixels. Reads stop at the end of the file; pixels a truncated file does not supply stay zero,
// however far short of its header the file is (the picture is bounded by maxImagePixels, as the
// other readers' are).
// Colour-mapped and greyscale files are not read.

#include "image/image.h"

#include <cstring>
#include <new>

namespace {

constexpr int uncompressedTrueColour = 2;
constexpr int runLengthTrueColour = 10;

unsigned read16(const BYTE* at) { return at[0] | (at[1] << 8); }

// Bytes in [at, end), read from the front; reads past the end give nothing.
struct Cursor {
    const BYTE* at;
    const BYTE* end;
    size_t left() const { return static_cast<size_t>(end - at); }
};

void decodeRunLength(Cursor& in, int bytes, size_t pixelCount, BYTE* out)
{
    size_t written = 0;
    while (written < pixelCount && in.left() > 0) {
        unsigned header = *in.at++;
        size_t run = header < 128 ? header + 1 : header - 127;
        if (run > pixelCount - written) {
            run = pixelCount - written;
        }
        if (header < 128) {
            for (size_t i = 0; i < run && in.left() >= static_cast<size_t>(bytes); ++i, ++written) {
                BYTE* to = out + written * bytes;
                std::memcpy(to, in.at, bytes);
                std::swap(to[0], to[2]);
                in.at += bytes;
            }
            if (in.left() < static_cast<size_t>(bytes)) {
                return;
            }
        } else {
            if (in.left() < static_cast<size_t>(bytes)) {
                return;
            }
            BYTE pixel[4];
            std::memcpy(pixel, in.at, bytes);
            std::swap(pixel[0], pixel[2]);
            in.at += bytes;
            for (size_t i = 0; i < run; ++i, ++written) {
                std::memcpy(out + written * bytes, pixel, bytes);
            }
        }
    }
}

}  // namespace

bool Image::readTga(const char* path)
{
    std::vector<BYTE> file;
    if (!readWholeFile(path, file)) {
        clear();
        return false;
    }
    return readTgaMemory(file.data(), file.size());
}

bool Image::readTgaMemory(const BYTE* data, size_t size)
{
    clear();
    if (data == nullptr || size < 18) {
        return false;
    }
    const int idLength = data[0];
    const int colourMapType = data[1];
    const int imageType = data[2];
    const size_t mapEntries = read16(data + 5);
    const size_t mapEntryBytes = (data[7] + 7u) / 8;
    const int w = static_cast<int>(read16(data + 12));
    const int h = static_cast<int>(read16(data + 14));
    const int bits = data[16];
    if (w == 0 || h == 0 || static_cast<long long>(w) * h > maxImagePixels) {
        return false;
    }
    int bytes;
    if (imageType == runLengthTrueColour && (bits == 24 || bits == 32)) {
        bytes = bits / 8;
    } else if (imageType == uncompressedTrueColour && (bits == 16 || bits == 24 || bits == 32)) {
        bytes = bits == 16 ? 3 : bits / 8;
    } else {
        return false;
    }
    size_t start = 18 + static_cast<size_t>(idLength);
    if (colourMapType == 1) {
        start += mapEntries * mapEntryBytes;
    }
    Cursor in{data + (start < size ? start : size), data + size};
    const size_t pixelCount = static_cast<size_t>(w) * h;
    std::vector<BYTE> result;
    try {
        result.assign(pixelCount * bytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    if (imageType == runLengthTrueColour) {
        decodeRunLength(in, bytes, pixelCount, result.data());
        bgrOrder = false;
    } else if (bits == 16) {
        size_t available = in.left() / 2 < pixelCount ? in.left() / 2 : pixelCount;
        for (size_t i = 0; i < available; ++i) {
            unsigned word = read16(in.at + i * 2);
            BYTE* to = result.data() + i * 3;
            to[0] = static_cast<BYTE>((word >> 7) & 0xF8);
            to[1] = static_cast<BYTE>((word >> 2) & 0xF8);
            to[2] = static_cast<BYTE>((word & 0x1F) << 3);
        }
        bgrOrder = false;
    } else {
        size_t available = in.left() < result.size() ? in.left() : result.size();
        std::memcpy(result.data(), in.at, available);
        bgrOrder = true;
    }
    pixels.swap(result);
    bytesPerPixel = bytes;
    width = w;
    height = h;
    flipRows();
    return true;
}
