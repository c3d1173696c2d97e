#include "scene/screenshot.h"

#include "app/process/globals.h"
#include "scene/scene.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

void put16(BYTE* at, std::uint32_t value)
{
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}

void put32(BYTE* at, std::uint32_t value)
{
    put16(at, value);
    put16(at + 2, value >> 16);
}

}  // namespace

std::uint64_t bitmapStride(std::uint64_t width) { return (width * 3 + 3) / 4 * 4; }

void writeBitmapHeaders(BYTE out[bitmapHeaderSize], UINT width, UINT height)
{
    const auto imageSize = static_cast<std::uint32_t>(bitmapStride(width) * height);
    std::memset(out, 0, bitmapHeaderSize);
    // File header.
    put16(out + 0, 0x4D42);  // "BM"
    put32(out + 2, bitmapHeaderSize + imageSize);
    put32(out + 10, bitmapHeaderSize);
    // Information header; a positive height means rows stored bottom-up.
    put32(out + 14, 40);
    put32(out + 18, width);
    put32(out + 22, height);
    put16(out + 26, 1);
    put16(out + 28, 24);
    put32(out + 34, imageSize);
}

void packBitmapRows(const BYTE* bits, int pitch, UINT width, UINT height, BYTE* out)
{
    const std::size_t stride = static_cast<std::size_t>(bitmapStride(width));
    for (UINT i = 0; i < height; ++i) {
        const BYTE* source = bits + static_cast<std::ptrdiff_t>(height - 1 - i) * pitch;
        BYTE* row = out + static_cast<std::size_t>(i) * stride;
        for (UINT j = 0; j < width; ++j) {
            // A8R8G8B8 in memory is blue, green, red, alpha.
            row[3 * j] = source[4 * j];
            row[3 * j + 1] = source[4 * j + 1];
            row[3 * j + 2] = source[4 * j + 2];
        }
        std::memset(row + 3 * static_cast<std::size_t>(width), 0, stride - 3 * static_cast<std::size_t>(width));
    }
}

bool chooseScreenshotName(const char* directory, char* name, std::size_t size)
{
    for (int n = 0; n <= lastScreenshotNumber; ++n) {
        int written = std::snprintf(name, size, "%sscreen%03d.bmp", directory, n);
        if (written < 0 || static_cast<std::size_t>(written) >= size) {
            return false;
        }
        std::FILE* existing = std::fopen(name, "rb");
        if (existing == nullptr) {
            return true;
        }
        std::fclose(existing);
    }
    // Every number is taken: the last one is written over.
    return true;
}

bool writeBitmapFile(const char* path, const BYTE* rows, UINT width, UINT height)
{
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    BYTE headers[bitmapHeaderSize];
    writeBitmapHeaders(headers, width, height);
    std::fwrite(headers, 1, bitmapHeaderSize, file);
    std::fwrite(rows, 1, static_cast<std::size_t>(bitmapStride(width) * height), file);
    std::fclose(file);
    return true;
}

void Scene::takeScreenshot()
{
    // The whole screen, also in a window: the display mode gives its size.
    D3DDISPLAYMODE mode{};
    if (FAILED(device->GetDisplayMode(&mode))) {
        return;
    }
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(device->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &surface)) ||
        surface == nullptr) {
        return;
    }
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (FAILED(device->GetFrontBuffer(surface)) || FAILED(surface->GetDesc(&desc))) {
        surface->Release();
        return;
    }
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        surface->Release();
        return;
    }
    // The rows are converted while the surface is locked; the file is written after its release.
    const std::uint64_t imageSize = bitmapStride(desc.Width) * desc.Height;
    std::unique_ptr<BYTE[]> rows;
    const bool usable = locked.pBits != nullptr && locked.Pitch >= 0 &&
                        static_cast<std::uint64_t>(locked.Pitch) >= std::uint64_t{desc.Width} * 4 &&
                        imageSize + bitmapHeaderSize <= std::numeric_limits<std::uint32_t>::max();
    if (usable) {
        rows.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(imageSize)]);
    }
    if (rows != nullptr) {
        packBitmapRows(static_cast<const BYTE*>(locked.pBits), locked.Pitch, desc.Width, desc.Height, rows.get());
    }
    surface->UnlockRect();
    surface->Release();
    if (rows == nullptr) {
        return;
    }
    char name[32];
    if (chooseScreenshotName("", name, sizeof name)) {
        writeBitmapFile(name, rows.get(), desc.Width, desc.Height);
    }
}
