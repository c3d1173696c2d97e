#include "scene/screenshot.h"

#include "app/process/globals.h"
#include "scene/scene.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace {

bool screenshotName(const char* directory, int number, char* name, std::size_t size)
{
    const int written = std::snprintf(name, size, "%sscreen%03d.bmp", directory, number);
    return written >= 0 && static_cast<std::size_t>(written) < size;
}

// The folder part of a path, with its '/' ("" for a bare name).
std::string directoryOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? std::string() : std::string(path, static_cast<std::size_t>(slash - path + 1));
}

// A new file beside `path` that did not exist before; never a link followed.
int createTemporary(const char* path, std::string& name)
{
    const std::string directory = directoryOf(path);
    const char* base = path + directory.size();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = directory + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file >= 0 || errno != EEXIST) {
            return file;
        }
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int file, const BYTE* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(file, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool renameNoReplace(const char* from, const char* to)
{
#if defined(RENAME_NOREPLACE)
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return false;
#endif
}

// Write errors end the screenshot without a message box; one line on standard error says why.
ScreenshotWrite reportNotWritten(const char* path, int error)
{
    std::fprintf(stderr, "screenshot %s not written: %s\n", path, std::strerror(error));
    return ScreenshotWrite::failed;
}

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
        if (!screenshotName(directory, n, name, size)) {
            return false;
        }
        // Anything under the name takes it: a file that cannot be read, a FIFO, a directory, a
        // link, also one that points nowhere.
        struct stat status {};
        if (::lstat(name, &status) != 0 && errno == ENOENT) {
            return true;
        }
    }
    // Every number is taken: the last one is written over.
    return true;
}

ScreenshotWrite writeBitmapFile(const char* path, const BYTE* rows, UINT width, UINT height, bool replace)
{
    BYTE headers[bitmapHeaderSize];
    writeBitmapHeaders(headers, width, height);
    const std::size_t rowBytes = static_cast<std::size_t>(bitmapStride(width) * height);

    // The picture is written whole under a temporary name beside the file, then given its name;
    // a failed write leaves nothing behind.
    std::string temporary;
    const int file = createTemporary(path, temporary);
    if (file < 0) {
        return reportNotWritten(path, errno);
    }
    int error = 0;
    if (!writeAll(file, headers, bitmapHeaderSize) || !writeAll(file, rows, rowBytes)) {
        error = errno;
    }
    if (::close(file) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return reportNotWritten(path, error);
    }
    // A hard link never replaces what exists; where the file system has none, a rename that
    // refuses to replace does the same.
    if (::link(temporary.c_str(), path) == 0) {
        ::unlink(temporary.c_str());
        return ScreenshotWrite::written;
    }
    error = errno;
    if (error != EEXIST && renameNoReplace(temporary.c_str(), path)) {
        return ScreenshotWrite::written;
    }
    // A file system with neither (an in-memory one) has no other writer: the
    // name is given by a rename when nothing holds it.
    if (error != EEXIST && (errno == ENOSYS || errno == EINVAL)) {
        struct stat status {};
        const bool taken = ::lstat(path, &status) == 0 || errno != ENOENT;
        if (!taken && std::rename(temporary.c_str(), path) == 0) {
            return ScreenshotWrite::written;
        }
        error = taken ? EEXIST : errno;
    }
    if (error != EEXIST && errno == EEXIST) {
        error = EEXIST;
    }
    if (error == EEXIST && replace) {
        // Only a file is written over; a rename replaces the name itself, never what a link
        // points to.
        // The old file goes first: a rename over it would keep its bytes in an in-memory file
        // system (the browser's) for as long as the program runs.
        struct stat status {};
        const bool isFile = ::lstat(path, &status) == 0 && S_ISREG(status.st_mode);
        if (isFile && (::unlink(path) == 0 || errno == ENOENT) && std::rename(temporary.c_str(), path) == 0) {
            return ScreenshotWrite::written;
        }
        error = isFile ? errno : EEXIST;
    }
    ::unlink(temporary.c_str());
    if (error == EEXIST && !replace) {
        return ScreenshotWrite::nameTaken;
    }
    return reportNotWritten(path, error);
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
    // A name taken between the choice and the writing (another copy of the program in the same
    // folder) sends the picture to the next free one.
    char name[32];
    for (int attempt = 0; attempt <= lastScreenshotNumber && chooseScreenshotName("", name, sizeof name); ++attempt) {
        // The last number is written over when every name is taken.
        char last[32];
        const bool replace = screenshotName("", lastScreenshotNumber, last, sizeof last) && std::strcmp(name, last) == 0;
        if (writeBitmapFile(name, rows.get(), desc.Width, desc.Height, replace) != ScreenshotWrite::nameTaken) {
            break;
        }
    }
}
