// Small BMP and TGA files built byte by byte for the image tests, and scratch files on disk.
#pragma once

#include "platform/win32.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace imagetest {

using Bytes = std::vector<BYTE>;

inline void put16(Bytes& b, size_t at, unsigned v)
{
    b[at] = static_cast<BYTE>(v);
    b[at + 1] = static_cast<BYTE>(v >> 8);
}

inline void put32(Bytes& b, size_t at, unsigned v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A bitmap with the common 54-byte headers: `palette` (4 bytes an entry) and `rows` follow.
inline Bytes bmpFile(int width, int height, int bits, const Bytes& palette, const Bytes& rows,
                     unsigned coloursUsed = 0, unsigned compression = 0)
{
    Bytes b(54 + palette.size() + rows.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<unsigned>(54 + palette.size() + rows.size()));
    put32(b, 10, static_cast<unsigned>(54 + palette.size()));
    put32(b, 14, 40);
    put32(b, 18, static_cast<unsigned>(width));
    put32(b, 22, static_cast<unsigned>(height));
    put16(b, 26, 1);
    put16(b, 28, static_cast<unsigned>(bits));
    put32(b, 30, compression);
    put32(b, 46, coloursUsed);
    std::copy(palette.begin(), palette.end(), b.begin() + 54);
    std::copy(rows.begin(), rows.end(), b.begin() + 54 + static_cast<std::ptrdiff_t>(palette.size()));
    return b;
}

// A TGA header of the given type followed by `body`.
inline Bytes tgaFile(int type, int width, int height, int bits, const Bytes& body, int idLength = 0)
{
    Bytes b(18 + static_cast<size_t>(idLength) + body.size(), 0x55);
    for (size_t i = 0; i < 18; ++i) {
        b[i] = 0;
    }
    b[0] = static_cast<BYTE>(idLength);
    b[2] = static_cast<BYTE>(type);
    put16(b, 12, static_cast<unsigned>(width));
    put16(b, 14, static_cast<unsigned>(height));
    b[16] = static_cast<BYTE>(bits);
    std::copy(body.begin(), body.end(), b.begin() + 18 + idLength);
    return b;
}

// A folder that is removed with everything in it at the end of the test.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/kalvex-image-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made != nullptr ? made : "/tmp";
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Writes `bytes` to name inside the folder and returns the full path.
    std::string write(const std::string& name, const Bytes& bytes) const
    {
        std::string full = path + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        FILE* file = std::fopen(full.c_str(), "wb");
        if (file != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return full;
    }

    std::string path;
};

inline Bytes readFileBytes(const std::string& path)
{
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        bytes.push_back(static_cast<BYTE>(c));
    }
    std::fclose(file);
    return bytes;
}

// The small progressive JPEG of the fuzz corpus (16 x 16) cut before its first scan, then that
// scan's header `scans` times over with no data behind any, and the end of the image: a picture
// of `scans` scans that each walk every block. Empty when the file is not at hand.
inline Bytes jpegOfEmptyScans(int scans)
{
    const Bytes small = readFileBytes(std::string(KALVEX_SOURCE_DIR) + "/fuzz/corpus/jpeg/progressive16.jpg");
    for (size_t at = 2; at + 4 <= small.size();) {
        const size_t length = static_cast<size_t>(small[at + 2]) << 8 | small[at + 3];
        if (small[at + 1] == 0xDA && at + 2 + length <= small.size()) {
            Bytes file(small.begin(), small.begin() + static_cast<std::ptrdiff_t>(at));
            for (int i = 0; i < scans; ++i) {
                file.insert(file.end(), small.begin() + static_cast<std::ptrdiff_t>(at),
                            small.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
            }
            file.push_back(0xFF);
            file.push_back(0xD9);
            return file;
        }
        at += 2 + length;
    }
    return {};
}

inline std::string realData(const std::string& relative) { return std::string(KALVEX_TESTDATA_DIR) + "/" + relative; }

}  // namespace imagetest
