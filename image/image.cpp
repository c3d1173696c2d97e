// Image: choosing a reader, row and byte-order changes, and the in-memory bitmap file.

#include "image/image.h"

#include "platform/win32_files.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

bool readWholeFile(const char* path, std::vector<BYTE>& bytes) { return kx::readDataFile(path, bytes); }

bool Image::readImageFile(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr) {
        return false;
    }
    std::string extension;
    for (const char* c = dot + 1; *c != '\0' && extension.size() < 4; ++c) {
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    if (extension == "bmp") {
        return readBmp(path);
    }
    if (extension == "jpg" || extension == "jpeg") {
        return readJpeg(path);
    }
    if (extension == "tga") {
        return readTga(path);
    }
    return false;
}

void Image::clear()
{
    pixels.clear();
    pixels.shrink_to_fit();
    bytesPerPixel = 0;
    width = 0;
    height = 0;
    bgrOrder = false;
}

void Image::flipRows()
{
    if (pixels.empty()) {
        return;
    }
    size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    std::vector<BYTE> flipped;
    try {
        flipped.resize(pixels.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int i = 0; i < height; ++i) {
        std::memcpy(flipped.data() + rowBytes * i, pixels.data() + rowBytes * (height - 1 - i), rowBytes);
    }
    pixels.swap(flipped);
}

void Image::toBgrOrder()
{
    if (bgrOrder || bytesPerPixel < 3 || pixels.empty()) {
        return;
    }
    for (size_t i = 0; i + 2 < pixels.size(); i += bytesPerPixel) {
        std::swap(pixels[i], pixels[i + 2]);
    }
    bgrOrder = true;
}

bool Image::replicateChannel(int n, int c)
{
    if (n <= bytesPerPixel || n < 1 || n > 4 || pixels.empty() || c < 0 || c >= bytesPerPixel) {
        return false;
    }
    size_t count = static_cast<size_t>(width) * height;
    std::vector<BYTE> grey;
    try {
        grey.resize(count * n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        std::memset(grey.data() + i * n, pixels[i * bytesPerPixel + c], n);
    }
    pixels.swap(grey);
    bytesPerPixel = n;
    return true;
}

namespace {
void put16(BYTE* at, unsigned value)
{
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}

void put32(BYTE* at, unsigned value)
{
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}
}  // namespace

std::vector<BYTE> Image::toBitmapFile() const
{
    std::vector<BYTE> file;
    if (pixels.empty() || bytesPerPixel != 3) {
        return file;
    }
    size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    size_t imageSize = stride * height;
    try {
        file.assign(54 + imageSize, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    BYTE* header = file.data();
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, static_cast<unsigned>(file.size()));
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, static_cast<unsigned>(width));
    put32(header + 22, static_cast<unsigned>(height));
    put16(header + 26, 1);
    put16(header + 28, 24);
    put32(header + 34, static_cast<unsigned>(imageSize));
    for (int y = 0; y < height; ++y) {
        const BYTE* from = pixels.data() + static_cast<size_t>(y) * width * 3;
        BYTE* to = header + 54 + stride * y;
        for (int x = 0; x < width; ++x, from += 3, to += 3) {
            to[0] = bgrOrder ? from[0] : from[2];
            to[1] = from[1];
            to[2] = bgrOrder ? from[2] : from[0];
        }
    }
    return file;
}
