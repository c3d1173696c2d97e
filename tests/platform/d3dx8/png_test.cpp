// The loaders' PNG reader: every colour type and depth becomes the texels it shows, and a header
// or chunk that claims more than the loaders' bound or than the file's bytes is refused.
#include "platform/d3dx8/texture_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

void put32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<BYTE>(value >> shift));
    }
}

void chunk(Bytes& out, const char* type, const Bytes& data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
}

struct Png {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    BYTE depth = 8;
    BYTE colourType = 2;
    Bytes rows;  // filter byte and row bytes per row, deflated into one IDAT
    Bytes palette;
    Bytes transparency;

    Bytes file() const
    {
        Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes header;
        put32(header, width);
        put32(header, height);
        header.insert(header.end(), {depth, colourType, 0, 0, 0});
        chunk(out, "IHDR", header);
        if (!palette.empty()) {
            chunk(out, "PLTE", palette);
        }
        if (!transparency.empty()) {
            chunk(out, "tRNS", transparency);
        }
        uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
        Bytes packed(packedSize);
        compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 9);
        packed.resize(packedSize);
        chunk(out, "IDAT", packed);
        chunk(out, "IEND", {});
        return out;
    }
};

// A grey picture of zeros: the smallest file for a large picture.
Png zeros(std::uint32_t width, std::uint32_t height)
{
    Png png;
    png.width = width;
    png.height = height;
    png.colourType = 0;
    png.rows.assign(static_cast<size_t>(width + 1) * height, 0);
    return png;
}

TEST(D3dxPng, EveryColourTypeBecomesItsTexels)
{
    struct Case {
        const char* name;
        Png png;
        std::vector<DWORD> texels;
        bool hasAlpha;
    };
    auto make = [](BYTE colourType, BYTE depth, std::uint32_t width, Bytes rows, Bytes palette = {},
                   Bytes transparency = {}) {
        Png png;
        png.width = width;
        png.colourType = colourType;
        png.depth = depth;
        png.rows = std::move(rows);
        png.palette = std::move(palette);
        png.transparency = std::move(transparency);
        return png;
    };
    const Case cases[] = {
        {"RGB", make(2, 8, 2, {0, 255, 0, 0, 0, 255, 0}), {0xFFFF0000u, 0xFF00FF00u}, false},
        {"RGBA", make(6, 8, 1, {0, 1, 2, 3, 4}), {0x04010203u}, true},
        {"grey", make(0, 8, 1, {0, 0x80}), {0xFF808080u}, false},
        {"grey and alpha", make(4, 8, 1, {0, 0x80, 0x40}), {0x40808080u}, true},
        {"one-bit grey", make(0, 1, 2, {0, 0x80}), {0xFFFFFFFFu, 0xFF000000u}, false},
        {"palette with transparency", make(3, 8, 2, {0, 1, 0}, {10, 20, 30, 40, 50, 60}, {0x7F}),
         {0xFF28323Cu, 0x7F0A141Eu}, true},
        {"16-bit RGB, top bytes kept", make(2, 16, 1, {0, 0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF}), {0xFF12ABFFu}, false},
    };
    for (const Case& c : cases) {
        const Bytes file = c.png.file();
        kx::Picture picture;
        ASSERT_TRUE(kx::decodePicture(file.data(), file.size(), picture)) << c.name;
        EXPECT_EQ(picture.width, c.png.width) << c.name;
        EXPECT_EQ(picture.height, 1u) << c.name;
        EXPECT_EQ(picture.texels, c.texels) << c.name;
        EXPECT_EQ(picture.hasAlpha, c.hasAlpha) << c.name;
    }
}

// A few hundred bytes can claim a picture of gigabytes (deflate packs a thousand zeros into a
// byte), and a chunk's length is only a claim: both are refused before anything is allocated for
// them. A picture up to the largest texture's texels decodes, whatever its edges.
TEST(D3dxPng, RefusesClaimsBeyondTheBoundOrTheBytes)
{
    Bytes small = zeros(4, 4).file();
    // The IDAT chunk (after the signature and the 25 bytes of IHDR) claims 0x72000036 bytes.
    Bytes idatClaim = small;
    idatClaim[33] = 0x72, idatClaim[34] = 0x00, idatClaim[35] = 0x00, idatClaim[36] = 0x36;
    Bytes cut(small.begin(), small.end() - 20);  // inside the IDAT chunk
    Bytes badChecksum = small;
    badChecksum[29] ^= 1;  // IHDR's checksum
    // Only the header matters for claims beyond the bound: the data stays small.
    Png huge = zeros(4, 4);
    huge.width = huge.height = 16384;
    Png oneColumnOver = zeros(4, 4);
    oneColumnOver.width = 4097;
    oneColumnOver.height = 4096;
    struct Case {
        const char* name;
        Bytes file;
        bool decodes;
        UINT width, height;
    };
    const Case cases[] = {
        {"4096 x 4096 of zeros", zeros(4096, 4096).file(), true, 4096, 4096},
        {"8192 x 2048, wider than a texture", zeros(8192, 2048).file(), true, 8192, 2048},
        {"4097 x 4096", oneColumnOver.file(), false, 0, 0},
        {"16384 x 16384", huge.file(), false, 0, 0},
        {"IDAT claiming 0x72000036 bytes", idatClaim, false, 0, 0},
        {"cut inside IDAT", cut, false, 0, 0},
        {"bad IHDR checksum", badChecksum, false, 0, 0},
    };
    for (const Case& c : cases) {
        kx::Picture picture;
        ASSERT_EQ(kx::decodePicture(c.file.data(), c.file.size(), picture), c.decodes) << c.name;
        if (c.decodes) {
            EXPECT_EQ(picture.width, c.width) << c.name;
            EXPECT_EQ(picture.height, c.height) << c.name;
            EXPECT_EQ(picture.texels.back(), 0xFF000000u) << c.name;
        } else {
            EXPECT_TRUE(picture.texels.empty()) << c.name;
        }
    }
}

}  // namespace
