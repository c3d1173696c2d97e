// The translation of assembled vs.1.x / ps.1.x code into GLSL stages of the interface of
// platform/gl/program_interface.h, and the queries the device asks of such code.
#pragma once

#include "platform/gl/program_interface.h"
#include "platform/win32.h"

#include <cstddef>
#include <string>

namespace kx {

// Translates assembled vertex-program code (D3DXAssembleShader's output) for the given declaration
// tokens into the GLSL of a vertex stage. False with a reason in `error` for code it cannot run.
bool translateVertexProgram(const DWORD* declaration, const DWORD* code, std::string* glsl, std::string* error);

// What the device's state adds to a translated pixel stage.
struct PixelStageOptions {
    DWORD alphaFunc = 0;       // the alpha test its colour meets (D3DCMP_*), 0 for none
    bool flatShading = false;  // D3DSHADE_FLAT: the colours of the primitive's first vertex
    auto operator<=>(const PixelStageOptions&) const = default;
};

// Translates assembled pixel-program code into the GLSL of a pixel stage; `cubeMask` says which
// stages hold cube textures at draw time, `options` what the state adds. False with a reason in
// `error`.
bool translatePixelProgram(const DWORD* code, unsigned cubeMask, std::string* glsl, std::string* error,
                           const PixelStageOptions& options = {});

// The colour outputs every vertex stage adds to kxColor0/1: the same colours without
// interpolation, for pixel stages of flat shading, and the statements that write them last.
extern const char kFlatColorOutputs[];
extern const char kFlatColorWrites[];
// The colour inputs of a pixel stage: kxColor0/1 interpolated, or with flat shading the flat
// outputs under the same names.
const char* pixelColorInputs(bool flatShading);

// GLSL statements that discard the pixel when the alpha of the vec4 `color` fails Direct3D's
// alpha test with `alphaFunc` (D3DCMP_*) against uniform float kxAlphaReference (0..255); empty
// for 0, no test. Fixed-function and translated pixel stages end with the same test.
std::string alphaTestSource(DWORD alphaFunc, const std::string& color);

// The texture stages a pixel program samples (bit N = stage N), so the device knows which
// bound textures shape the program.
unsigned pixelProgramStages(const DWORD* code);

// True when the code is vertex-program code (as opposed to pixel-program code), by its version token.
bool isVertexProgramCode(const DWORD* code);

}  // namespace kx
