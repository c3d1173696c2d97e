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

// Translates assembled pixel-program code into the GLSL of a pixel stage; `cubeMask` says which
// stages hold cube textures at draw time, `alphaFunc` the alpha test its colour meets (D3DCMP_*,
// 0 for none). False with a reason in `error`.
bool translatePixelProgram(const DWORD* code, unsigned cubeMask, std::string* glsl, std::string* error,
                           DWORD alphaFunc = 0);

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
