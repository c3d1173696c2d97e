// Inside the D3DX texture loaders: decoded pictures, the DDS reader and the box filter. The
// loaders' entry points (d3dx8.h) turn these into device textures; tests and fuzz targets use
// them without a device.
#pragma once

#include "platform/d3d8.h"

#include <cstddef>
#include <vector>

namespace kx {

// A decoded picture: A8R8G8B8 texels (0xAARRGGBB), row 0 the picture's top row.
struct Picture {
    UINT width = 0;
    UINT height = 0;
    std::vector<DWORD> texels;
    bool hasAlpha = false;  // the file carried an alpha channel
};

// The largest edge a loader accepts from a file; larger pictures are refused before decoding.
constexpr UINT maxPictureEdge = 16384;
// The most texels a loader accepts from a file: as many as the device's largest texture holds
// (4096 x 4096, 64 MB decoded). A header claiming more is refused before anything is allocated
// for it, whatever the format; a picture within it whose edges exceed the device's is
// box-filtered down when it becomes a texture.
constexpr size_t maxPictureTexels = 4096u * 4096u;

// A BMP, JPEG, TGA, PNG or DDS file image (the first face of a cube map), recognised by its
// content; false for anything else, for a damaged file and for a picture over the size bounds.
bool decodePicture(const BYTE* data, size_t size, Picture& out);

// A DDS file of uncompressed texels (RGB or luminance, with or without alpha, any masks of 8 to
// 32 bits per texel): the top level of its one face, or of its six cube faces in the order +X,
// -X, +Y, -Y, +Z, -Z. Row 0 of a face is its first stored row. False for compressed, volume or
// partial cube files and for files shorter than their header promises.
bool decodeDds(const BYTE* data, size_t size, std::vector<Picture>& faces, bool& cube);
// True when the bytes begin like a DDS file.
bool looksLikeDds(const BYTE* data, size_t size);

// A JPEG file image decoded by libjpeg, grey or colour, as opaque texels; false for a damaged
// file or one over the size bound. A truncated file gives its rows that are there.
bool decodeJpegPicture(const BYTE* data, size_t size, Picture& out);
// True when the bytes begin like a JPEG file.
bool looksLikeJpeg(const BYTE* data, size_t size);

// A PNG file image decoded by libpng, any colour type and depth, as 8-bit texels (alpha from the
// file's alpha channel or transparency chunk, else opaque); false for a damaged or cut file, a
// bad checksum of a critical chunk and a picture over the size bounds.
bool decodePngPicture(const BYTE* data, size_t size, Picture& out);
// True when the bytes begin with the PNG signature.
bool looksLikePng(const BYTE* data, size_t size);

// The picture scaled to width x height by averaging the source texels each target texel covers
// (every channel, rounded); a target larger than the source repeats texels.
Picture boxResize(const Picture& from, UINT width, UINT height);
// Levels of a complete chain down to 1 x 1 for a level 0 of width x height.
UINT fullChainLevels(UINT width, UINT height);

}  // namespace kx
