// A small OpenGL 3.3 harness of the shader tests' own, independent of the device: it runs a
// translated vertex stage on points and captures its outputs with transform feedback, and runs a
// translated pixel stage on single pixels of a float target with inputs and textures it sets up.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace test {

struct GlVertexResult {
    float position[4];  // gl_Position (OpenGL clip space)
    float colors[2][4];
    float texCoords[8][4];
};

struct GlPixelInput {
    float colors[2][4];
    float texCoords[4][4];
};

// One texture per stage: 2D (4 x 4 texels) or cube (one texel per face), nearest sampling,
// coordinates clamped to the edge. Texel bytes are R, G, B, A.
struct GlTexture {
    bool cube = false;
    std::array<std::array<unsigned char, 4>, 16> texels{};  // 2D: row-major, row 0 at v = 0
    std::array<std::array<unsigned char, 4>, 6> faces{};    // cube: +x, -x, +y, -y, +z, -z
};

class GlHarness {
public:
    // The harness of the process, or null (with the reason) when no OpenGL 3.3 context can be made.
    static GlHarness* get(std::string* why);

    // Runs the vertex stage once per entry of `inputs` (16 registers of 4 floats each).
    bool runVertex(const std::string& glsl, const std::vector<std::array<float, 64>>& inputs,
                   const float constants[96][4], std::vector<GlVertexResult>* results, std::string* error);

    // Runs the pixel stage once per input; a killed pixel reports `killed` true.
    bool runPixel(const std::string& glsl, const std::vector<GlPixelInput>& inputs, const float constants[8][4],
                  const GlTexture textures[4], const float bumpMatrix[8][4], const float bumpLuminance[8][2],
                  std::vector<std::array<float, 4>>* colors, std::vector<bool>* killed, std::string* error);

private:
    GlHarness() = default;
};

}  // namespace test
