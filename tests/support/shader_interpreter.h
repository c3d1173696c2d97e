// A processor interpreter of assembled vs.1.x / ps.1.x code: the oracle the execution tests hold
// the GPU translation against. Written from the instruction definitions, not from the translator.
#pragma once

#include "platform/win32.h"

#include <functional>

namespace test {

struct VertexRun {
    float inputs[16][4] = {};
    float constants[96][4] = {};
    // Results: the position as the program wrote it (Direct3D clip space), colours saturated.
    float position[4] = {};
    float colors[2][4] = {};
    float texCoords[8][4] = {};
    float fog = 0;
    float pointSize = 0;
};

// Runs vertex-program code on one vertex; false for code that does not decode.
bool runVertexProgram(const DWORD* code, VertexRun* run);

struct PixelRun {
    float colors[2][4] = {};
    float texCoords[4][4] = {};
    float constants[8][4] = {};
    float bumpMatrix[8][4] = {};     // (00, 01, 10, 11) per stage
    float bumpLuminance[8][2] = {};  // (scale, offset) per stage
    // Samples the texture of a stage at a 3-component coordinate into rgba.
    std::function<void(int stage, const float coordinate[3], float rgba[4])> sample;
    // Results.
    float color[4] = {};
    bool killed = false;
    // texm3x2depth's depth for the depth test, clamped to 0..1 (the depth buffer's range).
    bool replacesDepth = false;
    float depth = 0;
};

// Runs pixel-program code on one pixel; false for code that does not decode.
bool runPixelProgram(const DWORD* code, PixelRun* run);

}  // namespace test
