// The generator's pictures and the four file formats it writes them in. Pictures are stored top
// row first, red first; every writer turns that into its format's own row and byte order, so a
// reader of any of them sees the same picture the right way up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 = grey, 3 = red, green, blue
    std::vector<uint8_t> pixels;

    Picture() = default;
    Picture(int w, int h, int c) : width(w), height(h), channels(c), pixels(size_t(w) * h * c, 0) {}
    uint8_t* at(int x, int y) { return &pixels[(size_t(y) * width + x) * channels]; }
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * channels]; }
};

// 24-bit uncompressed bitmap, bottom row first, rows padded to four bytes. Grey pictures are
// written as three equal channels.
bool writeBmp24(const std::string& path, const Picture& picture);
// 8-bit bitmap with a 256-entry grey palette (index = grey level) from a grey picture.
bool writeBmp8Grey(const std::string& path, const Picture& picture);
// 24-bit true-colour Targa, top row first with the origin bit saying so: type 2 uncompressed or,
// with `runLength`, type 10 with run-length packets that never cross a row.
bool writeTga24(const std::string& path, const Picture& picture, bool runLength);
// Baseline JPEG at the given quality: colour for three channels, greyscale for one.
bool writeJpeg(const std::string& path, const Picture& picture, int quality);
