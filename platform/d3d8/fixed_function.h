// Fixed-function state turned into GLSL: the keys of the state that shapes a generated program,
// and the generators of its vertex and pixel stages. The stages follow the interface of
// platform/gl/program_interface.h, so either links with a translated program's other stage.
#pragma once

#include "platform/d3d8.h"
#include "platform/gl/program_interface.h"

#include <cstdint>
#include <string>

namespace kx::d3d {

constexpr int kMaxLights = 8;
constexpr int kStages = kMaxTextureStages;

// Attribute layout of a flexible vertex format: offsets in bytes, -1 for absent parts.
struct VertexLayout {
    int position = -1, normal = -1, diffuse = -1, specular = -1;
    int texCoord[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int texCoordSize[8] = {};
    int positionSize = 3;  // 4 for pre-transformed XYZRHW
    int texCoordSets = 0;
    int stride = 0;
};

// The layout of a vertex format code; false for codes the device cannot draw.
bool layoutOfFormat(DWORD fvf, VertexLayout* layout);

// Everything that changes the text of the generated vertex stage; the device keeps one stage for
// each key that differs in any member (operator==).
struct VertexStageKey {
    std::uint8_t hasNormal, hasDiffuse, hasSpecular, pretransformed;
    std::uint8_t texCoordSets;
    std::uint8_t lighting, localViewer, normalizeNormals;
    std::uint8_t diffuseSource, specularSource, ambientSource, emissiveSource;  // D3DMCS_* after fallback
    std::uint8_t lightCount;
    std::uint8_t lightTypes[kMaxLights];    // D3DLIGHTTYPE of each enabled light, in index order
    std::uint8_t texCoordIndex[kStages];    // coordinate set feeding kxTexN
    // D3DTSS_TEXTURETRANSFORMFLAGS of stage N: the count of the D3DTS_TEXTUREn matrix's result
    // (0: no transform), 0x80 when projected; and the size of the set feeding it when transformed.
    std::uint8_t textureTransform[kStages];
    std::uint8_t transformedSize[kStages];
    bool operator==(const VertexStageKey&) const = default;
};

// One texture stage as far as it shapes the pixel stage.
struct StageKey {
    std::uint8_t colorOp, colorArg0, colorArg1, colorArg2;
    std::uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    std::uint8_t textureKind;  // 0 none, 1 two-dimensional, 2 cube
    std::uint8_t projected;    // D3DTTFF_PROJECTED: coordinates divided by the last one (w)
    bool operator==(const StageKey&) const = default;
};

struct PixelStageKey {
    StageKey stages[kStages];
    std::uint8_t addSpecular;
    std::uint8_t alphaFunc;    // D3DCMP_* or 0 when alpha testing is off
    std::uint8_t flatShading;  // D3DSHADE_FLAT: the first vertex's colours
    // Colour writes off and no alpha test: the colour goes nowhere and decides nothing (the
    // stencil passes), so the stage reads no input and the linked vertex stage's outputs but the
    // position fall away. Every other field is zero then.
    std::uint8_t colourless;
    bool operator==(const PixelStageKey&) const = default;
};

// Uniform layout of the generated vertex stage's lighting block (kxLighting[], one vec4 a slot):
// the packer of the device writes these slots and the generator reads them, both by these names.
enum LightingSlot {
    kAmbientSlot,           // global ambient
    kMaterialDiffuseSlot,
    kMaterialAmbientSlot,
    kMaterialSpecularSlot,  // w = power
    kMaterialEmissiveSlot,
    kFirstLightSlot,        // then kSlotsPerLight slots per enabled light, in LightSlot order
};

// The slots of one enabled light, from lightSlot(light, kLightPositionSlot) on.
enum LightSlot {
    kLightPositionSlot,     // camera space; w = falloff
    kLightDirectionSlot,    // camera space; w = cos(theta / 2)
    kLightDiffuseSlot,
    kLightSpecularSlot,
    kLightAmbientSlot,      // w = cos(phi / 2)
    kLightAttenuationSlot,  // attenuation 0, 1, 2, range
    kSlotsPerLight,
};

constexpr int kLightingSlots = kFirstLightSlot + kSlotsPerLight * kMaxLights;

// The slot of `slot` for the light'th enabled light.
constexpr int lightSlot(int light, LightSlot slot) { return kFirstLightSlot + light * kSlotsPerLight + slot; }

// GLSL of the vertex stage: kxWorldViewProjection[4] (the columns of the row-vector matrix),
// kxWorldView (the row-vector matrix sent untransposed), kxNormalMatrix, kxLighting[kLightingSlots], kxViewport (width, height) for
// pre-transformed vertices.
std::string vertexStageSource(const VertexStageKey& key);

// GLSL of the pixel stage: kxTextureFactor, kxAlphaReference, samplers kxSamplerN.
std::string pixelStageSource(const PixelStageKey& key);

}  // namespace kx::d3d
