// The normalisation cube map: in every direction a texel holding that direction as a unit vector
// packed into a colour (x in red, y in green, z in blue, each (v + 1) x 127.5). It is computed in
// memory, written as a cube-map DDS file image and created from that by the D3DX loader.
#pragma once

#include "image/image.h"
#include "platform/d3d8.h"

#include <utility>
#include <vector>

class CubeTextureHolder {
public:
    CubeTextureHolder() = default;
    CubeTextureHolder(const CubeTextureHolder&) = delete;
    CubeTextureHolder& operator=(const CubeTextureHolder&) = delete;
    CubeTextureHolder(CubeTextureHolder&& other) noexcept : cubeTexture(std::exchange(other.cubeTexture, nullptr)) {}
    virtual ~CubeTextureHolder();

    // Builds the map with `edge` texels a side and sets texture stage 0 to linear filtering;
    // false without a message when the device has no cube textures or memory runs out, false
    // with a message box when the loader refuses the file.
    bool buildNormalizationCubeMap(int edge);

    IDirect3DCubeTexture8* cubeTexture = nullptr;
};

// The six faces (+X, -X, +Y, -Y, +Z, -Z) of a normalisation map, red first, edge x edge texels;
// row i and column j sample the texel corner (not its centre), so row 0 and column 0 lie on the
// face's edge. False when memory runs out.
bool makeNormalizationFaces(int edge, std::vector<Image>& faces);

// The DDS file image of the six faces: a 128-byte header (24-bit uncompressed cube map with all
// faces, no mip levels) and each face's texels blue first, face after face; 128 + 18 x edge^2
// bytes. The faces are turned blue first in place. Empty when memory runs out.
std::vector<BYTE> normalizationCubeMapFile(std::vector<Image>& faces, int edge);
