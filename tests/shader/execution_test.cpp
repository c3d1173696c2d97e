// Execution of translated programs on OpenGL, held against the processor interpreter: every
// instruction and modifier on random inputs, the real program texts, and the built-in light-vector
// program against the light vector worked out directly.
#include "execution_cases.h"
#include "gl_harness.h"
#include "platform/shader/translate.h"
#include "platform/shader/assembler.h"
#include "shader/programs.h"
#include "tests/support/shader_interpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// Each case text is assembled once and the same tokens feed both sides: the translator, whose GLSL
// runs in the harness, and the interpreter. A mismatch therefore comes after assembly. The two
// check functions draw from a generator passed by reference through a whole test, so adding or
// moving a case changes the numbers later cases see. The light-vector test leaves the interpreter
// out and compares with plain vector arithmetic. REQUIRE_GL comes first in the tests, because the
// rest of the body uses the harness pointer without checking it.
test::GlHarness* harnessOrSkip()
{
    std::string why;
    test::GlHarness* harness = test::GlHarness::get(&why);
    return harness;
}

// A macro rather than a function, because GTEST_SKIP returns from the function it is expanded in
// and must leave the test body itself. It expands to several statements and declares the harness
// variable, so it needs its own place at block level. The second get() only fetches the reason
// stored by the first attempt.
#define REQUIRE_GL(harness)                                                        \
    test::GlHarness* harness = harnessOrSkip();                                    \
    if (harness == nullptr) {                                                      \
        std::string why;                                                           \
        test::GlHarness::get(&why);                                                \
        GTEST_SKIP() << "no OpenGL 3.3 context (run under xvfb-run): " << why;     \
    }

// Vertex results agree to 1e-5 relative (absolute below 1); infinities must match exactly.
bool vertexClose(float gpu, float cpu)
{
    // NaN equals nothing, itself included, so the last comparison would reject a NaN both sides
    // agree on.
    if (std::isnan(cpu)) {
        return std::isnan(gpu);
    }
    // Without this branch a finite result would pass against an infinite one: the difference and
    // the tolerance would both be infinite. Two equal infinities would fail, their difference
    // being NaN.
    if (std::isinf(cpu)) {
        return gpu == cpu;
    }
    // An expected 200 allows an error of 0.002, an expected 0.01 still allows 1e-5. A NaN from the
    // GPU against a finite value makes the comparison false and fails.
    return std::fabs(gpu - cpu) <= 1e-5f * std::max(1.0f, std::fabs(cpu));
}


// A failing ASSERT returns from this function only, so the calling loop still goes on to the next
// case.
void checkVertexCase(test::GlHarness* harness, const VertexCase& c, std::mt19937& random)
{
    SCOPED_TRACE(c.name);
    const std::vector<DWORD> code = assemble(c.text);
    ASSERT_FALSE(code.empty());
    std::string glsl, error;
    ASSERT_TRUE(kx::translateVertexProgram(modelVertexDeclaration, code.data(), &glsl, &error)) << error;
    std::uniform_real_distribution<float> value(c.low, c.high);
    float constants[96][4];
    for (auto& row : constants) {
        for (float& x : row) {
            x = value(random);
        }
    }
    // The array's 64 floats are 16 registers of 4; the 64 in parentheses is the number of
    // vertices. All registers are filled, whether or not the program reads them.
    std::vector<std::array<float, 64>> inputs(64);
    for (auto& vertex : inputs) {
        for (float& x : vertex) {
            x = value(random);
        }
    }
    std::vector<test::GlVertexResult> gpu;
    ASSERT_TRUE(harness->runVertex(glsl, inputs, constants, &gpu, &error)) << error;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // A new run for each vertex keeps registers written for one vertex out of the next. The
        // constants are shared by all vertices, as in the single draw on the GPU.
        test::VertexRun run;
        std::memcpy(run.inputs, inputs[i].data(), sizeof run.inputs);
        std::memcpy(run.constants, constants, sizeof constants);
        ASSERT_TRUE(test::runVertexProgram(code.data(), &run));
        // Direct3D's clip depth 0..w arrives as OpenGL's -w..w.
        const float position[4] = {run.position[0], run.position[1], 2 * run.position[2] - run.position[3],
                                   run.position[3]};
        // Depth is compared after the remap above: with w 2, z 0 becomes -2 and z 2 stays 2.
        // Outputs the program never writes are compared too, so both sides must give them the same
        // default.
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(vertexClose(gpu[i].position[k], position[k]))
                << "vertex " << i << " position." << "xyzw"[k] << ": " << gpu[i].position[k] << " vs " << position[k];
            for (int d = 0; d < 2; ++d) {
                EXPECT_TRUE(vertexClose(gpu[i].colors[d][k], run.colors[d][k]))
                    << "vertex " << i << " oD" << d << "." << "xyzw"[k] << ": " << gpu[i].colors[d][k] << " vs "
                    << run.colors[d][k];
            }
            for (int t = 0; t < 8; ++t) {
                EXPECT_TRUE(vertexClose(gpu[i].texCoords[t][k], run.texCoords[t][k]))
                    << "vertex " << i << " oT" << t << "." << "xyzw"[k] << ": " << gpu[i].texCoords[t][k] << " vs "
                    << run.texCoords[t][k];
            }
        }
    }
}

}  // namespace

TEST(ShaderExecution, VertexInstructionsAgreeWithTheInterpreter)
{
    REQUIRE_GL(harness);
    const std::vector<VertexCase> cases = vertexCases();
    // The fixed seed lets a failing case be run again with the same inputs.
    std::mt19937 random(1234);
    for (const VertexCase& c : cases) {
        checkVertexCase(harness, c, random);
    }
    for (const VertexCase& c : realVertexCases()) {
        checkVertexCase(harness, c, random);
    }
}

TEST(ShaderExecution, LightVectorProgramWritesTheTangentSpaceLightVector)
{
    REQUIRE_GL(harness);
    const std::vector<DWORD> code = assemble(lightVectorProgramText);
    std::string glsl, error;
    ASSERT_TRUE(kx::translateVertexProgram(modelVertexDeclaration, code.data(), &glsl, &error)) << error;
    float constants[96][4] = {};
    // c0..c3: a projection-like matrix as columns; c4 light; c5 (0.5, 0.5, 0.5, 0).
    const float columns[4][4] = {{1.2f, 0, 0.1f, 0}, {0, 1.5f, 0.2f, 0}, {0, 0, 1.01f, -0.1f}, {0, 0, 1, 0}};
    // One row of the array fills one register, so c3 = (0, 0, 1, 0) makes w equal to the vertex's
    // z. The first vertex thus gets w 0, which is no obstacle because the position is captured
    // before any division by w.
    std::memcpy(constants, columns, sizeof columns);
    const float light[4] = {0.5f, 2.5f, 3.5f, 1};
    std::memcpy(constants[4], light, sizeof light);
    const float half[4] = {0.5f, 0.5f, 0.5f, 0};
    std::memcpy(constants[5], half, sizeof half);
    struct Vertex {
        float position[3], normal[3], uv[2], tangent[3], binormal[3];
    };
    // Each normal, tangent and binormal are unit length and perpendicular to one another, and no
    // vertex sits at the light, so the length divided by below is never zero.
    const Vertex vertices[] = {
        {{0, 0, 0}, {0, 0, 1}, {0.25f, 0.75f}, {1, 0, 0}, {0, 1, 0}},
        {{1, -1, 2}, {0, 1, 0}, {0.5f, 0.5f}, {1, 0, 0}, {0, 0, -1}},
        {{-2, 0.5f, 1}, {0.6f, 0, 0.8f}, {1, 0}, {0.8f, 0, -0.6f}, {0, 1, 0}},
        {{3, 3, 3}, {-1, 0, 0}, {0, 1}, {0, 0, 1}, {0, 1, 0}},
    };
    std::vector<std::array<float, 64>> inputs;
    for (const Vertex& v : vertices) {
        std::array<float, 64> in{};
        const float* parts[5] = {v.position, v.normal, v.uv, v.tangent, v.binormal};
        const int sizes[5] = {3, 3, 2, 3, 3};
        for (int r = 0; r < 5; ++r) {
            for (int k = 0; k < 4; ++k) {
                // Missing components are filled with 0, and w with 1, as Direct3D does for short
                // vertex elements: uv (0.25, 0.75) becomes (0.25, 0.75, 0, 1).
                in[r * 4 + k] = k < sizes[r] ? parts[r][k] : (k == 3 ? 1.0f : 0.0f);
            }
        }
        inputs.push_back(in);
    }
    std::vector<test::GlVertexResult> gpu;
    ASSERT_TRUE(harness->runVertex(glsl, inputs, constants, &gpu, &error)) << error;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Vertex& v = vertices[i];
        float l[3], t[3];
        for (int k = 0; k < 3; ++k) {
            l[k] = light[k] - v.position[k];
        }
        t[0] = v.tangent[0] * l[0] + v.tangent[1] * l[1] + v.tangent[2] * l[2];
        t[1] = v.binormal[0] * l[0] + v.binormal[1] * l[1] + v.binormal[2] * l[2];
        t[2] = v.normal[0] * l[0] + v.normal[1] * l[1] + v.normal[2] * l[2];
        const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        for (int k = 0; k < 3; ++k) {
            // The unit vector is moved from -1..1 to 0..1 to fit a colour. For the first vertex t
            // is (0.5, 2.5, 3.5) with length about 4.330, which gives about (0.558, 0.789, 0.904).
            EXPECT_NEAR(gpu[i].colors[0][k], 0.5f * t[k] / length + 0.5f, 1e-5f) << "vertex " << i << " " << k;
        }
        EXPECT_NEAR(gpu[i].texCoords[0][0], v.uv[0], 1e-6f);
        EXPECT_NEAR(gpu[i].texCoords[1][1], v.uv[1], 1e-6f);
        // Clip position: x = v0 . c0, ..., w = v0 . c3; depth moved to OpenGL's range.
        float clip[4];
        // For the second vertex (1, -1, 2) this gives x 1.4, z 1.92 and w 2, so the depth expected
        // from OpenGL is 2 * 1.92 - 2 = 1.84.
        for (int r = 0; r < 4; ++r) {
            clip[r] = v.position[0] * columns[r][0] + v.position[1] * columns[r][1] + v.position[2] * columns[r][2] +
                      columns[r][3];
        }
        EXPECT_NEAR(gpu[i].position[0], clip[0], 1e-5f);
        EXPECT_NEAR(gpu[i].position[2], 2 * clip[2] - clip[3], 1e-5f);
        EXPECT_NEAR(gpu[i].position[3], clip[3], 1e-5f);
    }
}

namespace {


void checkPixelCase(test::GlHarness* harness, const PixelCase& c, std::mt19937& random)
{
    SCOPED_TRACE(c.name);
    const std::vector<DWORD> code = assemble(c.text);
    ASSERT_FALSE(code.empty());
    std::string glsl, error;
    ASSERT_TRUE(kx::translatePixelProgram(code.data(), c.cubeMask, &glsl, &error)) << error;
    std::uniform_real_distribution<float> unit(0, 1);
    std::uniform_real_distribution<float> coordinate(c.coordinateLow, c.coordinateHigh);
    std::uniform_real_distribution<float> wide(-1.2f, 1.2f);
    // Drawn as int because the standard distribution does not accept unsigned char as its type.
    std::uniform_int_distribution<int> byte(0, 255);
    test::GlTexture textures[4];
    for (int s = 0; s < 4; ++s) {
        // Bit s of the mask makes stage s a cube, so mask 4 affects stage 2 alone. The translator
        // got the same mask; sampler type and bound texture have to match.
        textures[s].cube = (c.cubeMask & (1u << s)) != 0;
        for (auto& texel : textures[s].texels) {
            for (auto& b : texel) {
                b = static_cast<unsigned char>(byte(random));
            }
        }
        for (auto& face : textures[s].faces) {
            for (auto& b : face) {
                b = static_cast<unsigned char>(byte(random));
            }
        }
    }
    float constants[8][4], bumpMatrix[8][4], bumpLuminance[8][2];
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 4; ++k) {
            // The range reaches a little past -1..1 so that constants outside it are tried too.
            constants[i][k] = wide(random);
            bumpMatrix[i][k] = 0.5f * wide(random);
        }
        bumpLuminance[i][0] = wide(random);
        bumpLuminance[i][1] = wide(random);
    }
    std::vector<test::GlPixelInput> inputs(128);
    for (auto& in : inputs) {
        for (auto& color : in.colors) {
            for (float& x : color) {
                x = unit(random);
            }
        }
        for (auto& t : in.texCoords) {
            for (float& x : t) {
                x = coordinate(random);
            }
        }
    }
    std::vector<std::array<float, 4>> gpu;
    std::vector<bool> killed;
    ASSERT_TRUE(harness->runPixel(glsl, inputs, constants, textures, bumpMatrix, bumpLuminance, &gpu, &killed, &error))
        << error;
    int compared = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        test::PixelRun run;
        std::memcpy(run.colors, inputs[i].colors, sizeof run.colors);
        std::memcpy(run.texCoords, inputs[i].texCoords, sizeof run.texCoords);
        std::memcpy(run.constants, constants, sizeof constants);
        std::memcpy(run.bumpMatrix, bumpMatrix, sizeof bumpMatrix);
        std::memcpy(run.bumpLuminance, bumpLuminance, sizeof bumpLuminance);
        Sampler sampler{textures};
        // Captured by reference so that the flag raised during the run can be read from this
        // object afterwards; a copy would keep the flag to itself.
        run.sample = [&sampler](int stage, const float where[3], float rgba[4]) { sampler(stage, where, rgba); };
        ASSERT_TRUE(test::runPixelProgram(code.data(), &run));
        // Near a texel edge, rounding may pick a different neighbour on each side, and
        // neighbouring texels hold unrelated random colours. No tolerance would cover that, so the
        // pixel is left out.
        if (sampler.ambiguous) {
            continue;
        }
        ++compared;
        EXPECT_EQ(killed[i], run.killed) << "pixel " << i;
        // A killed pixel has no colour of its own, only the clear value of the target, so only the
        // kill decision is compared.
        if (run.killed || killed[i]) {
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(gpu[i][k], run.color[k], 1.0f / 255) << "pixel " << i << " r0." << "rgba"[k];
        }
    }
    // At least 65 of the 128 pixels must be compared, so a case cannot pass by skipping nearly
    // everything. Killed pixels count as compared.
    EXPECT_GT(compared, 64) << "too many pixels sampled near texel edges";
}

}  // namespace

TEST(ShaderExecution, PixelInstructionsAgreeWithTheInterpreter)
{
    REQUIRE_GL(harness);
    const std::vector<PixelCase> cases = pixelCases();
    std::mt19937 random(99);
    for (const PixelCase& c : cases) {
        checkPixelCase(harness, c, random);
    }
    for (const PixelCase& c : realPixelCases()) {
        checkPixelCase(harness, c, random);
    }
}
