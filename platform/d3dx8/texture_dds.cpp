// The DDS reader of the loaders: uncompressed 2D textures and cube maps.

#include "platform/d3dx8/texture_image.h"

#include <cstring>

namespace kx {

namespace {

constexpr DWORD pixelFormatAlpha = 0x1;
constexpr DWORD pixelFormatFourCc = 0x4;
constexpr DWORD pixelFormatRgb = 0x40;
constexpr DWORD pixelFormatLuminance = 0x20000;
constexpr DWORD flagMipCount = 0x20000;
constexpr DWORD caps2CubeMap = 0x200;
constexpr DWORD caps2AllFaces = 0xFC00;
constexpr DWORD caps2Volume = 0x200000;

DWORD read32(const BYTE* at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<DWORD>(at[3]) << 24); }

// One channel of a texel: where its mask sits and how wide it is.
struct Channel {
    DWORD mask = 0;
    int shift = 0;
    DWORD maximum = 0;

    explicit Channel(DWORD m) : mask(m)
    {
        if (mask != 0) {
            while (((mask >> shift) & 1) == 0) {
                ++shift;
            }
            maximum = mask >> shift;
        }
    }
    // The channel as 0..255, or `missing` when the format has no such channel.
    DWORD value(DWORD texel, DWORD missing) const
    {
        if (mask == 0) {
            return missing;
        }
        unsigned long long v = (texel & mask) >> shift;
        return static_cast<DWORD>((v * 255 + maximum / 2) / maximum);
    }
};

}  // namespace

bool looksLikeDds(const BYTE* data, size_t size) { return size >= 4 && std::memcmp(data, "DDS ", 4) == 0; }

bool decodeDds(const BYTE* data, size_t size, std::vector<Picture>& faces, bool& cube)
{
    faces.clear();
    if (size < 128 || !looksLikeDds(data, size) || read32(data + 4) != 124 || read32(data + 76) != 32) {
        return false;
    }
    const DWORD flags = read32(data + 8);
    const DWORD height = read32(data + 12);
    const DWORD width = read32(data + 16);
    const DWORD formatFlags = read32(data + 80);
    const DWORD bits = read32(data + 88);
    const DWORD caps2 = read32(data + 112);
    if (width == 0 || height == 0 || width > maxPictureEdge || height > maxPictureEdge ||
        static_cast<size_t>(width) * height > maxPictureTexels) {
        return false;
    }
    if ((formatFlags & pixelFormatFourCc) != 0 || (formatFlags & (pixelFormatRgb | pixelFormatLuminance)) == 0 ||
        bits == 0 || bits > 32 || bits % 8 != 0 || (caps2 & caps2Volume) != 0) {
        return false;
    }
    cube = (caps2 & caps2CubeMap) != 0;
    if (cube && ((caps2 & caps2AllFaces) != caps2AllFaces || width != height)) {
        return false;
    }
    const bool luminance = (formatFlags & pixelFormatLuminance) != 0;
    const Channel red(read32(data + 92));
    const Channel green(luminance ? 0 : read32(data + 96));
    const Channel blue(luminance ? 0 : read32(data + 100));
    const Channel alpha((formatFlags & pixelFormatAlpha) != 0 ? read32(data + 104) : 0);
    if (red.mask == 0 && !luminance) {
        return false;
    }

    // Faces follow each other, each with its stored mip levels; only the top level is read.
    const size_t texelBytes = bits / 8;
    DWORD storedLevels = (flags & flagMipCount) != 0 ? read32(data + 28) : 1;
    if (storedLevels == 0) {
        storedLevels = 1;
    }
    if (storedLevels > fullChainLevels(width, height)) {
        return false;
    }
    size_t faceBytes = 0;
    for (DWORD level = 0; level < storedLevels; ++level) {
        size_t w = width >> level > 0 ? width >> level : 1;
        size_t h = height >> level > 0 ? height >> level : 1;
        faceBytes += w * h * texelBytes;
    }
    const int faceCount = cube ? 6 : 1;
    if ((size - 128) / faceBytes < static_cast<size_t>(faceCount)) {
        return false;
    }
    faces.resize(faceCount);
    for (int f = 0; f < faceCount; ++f) {
        Picture& face = faces[f];
        face.width = width;
        face.height = height;
        face.hasAlpha = alpha.mask != 0;
        face.texels.resize(static_cast<size_t>(width) * height);
        const BYTE* from = data + 128 + faceBytes * f;
        for (DWORD& texel : face.texels) {
            DWORD stored = 0;
            for (size_t b = 0; b < texelBytes; ++b) {
                stored |= static_cast<DWORD>(from[b]) << (8 * b);
            }
            from += texelBytes;
            DWORD r = red.value(stored, 0);
            DWORD g = luminance ? r : green.value(stored, 0);
            DWORD b = luminance ? r : blue.value(stored, 0);
            texel = alpha.value(stored, 0xFF) << 24 | r << 16 | g << 8 | b;
        }
    }
    return true;
}

}  // namespace kx
