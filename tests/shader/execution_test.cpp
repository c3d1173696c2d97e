// Execution of translated programs on OpenGL, held against the processor interpreter: every
// instruction and modifier on random inputs, the real program texts, and the built-in light-vector
// program against the light vector worked out directly.
#include "gl_harness.h"
#include "platform/gl_program_interface.h"
#include "platform/shader_assembler.h"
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

std::vector<DWORD> assemble(const std::string& text)
{
    std::vector<DWORD> code;
    std::string errors;
    EXPECT_TRUE(kx::shader::assembleProgram(text.data(), text.size(), "memory", &code, &errors)) << errors << text;
    return code;
}

test::GlHarness* harnessOrSkip()
{
    std::string why;
    test::GlHarness* harness = test::GlHarness::get(&why);
    return harness;
}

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
    if (std::isnan(cpu)) {
        return std::isnan(gpu);
    }
    if (std::isinf(cpu)) {
        return gpu == cpu;
    }
    return std::fabs(gpu - cpu) <= 1e-5f * std::max(1.0f, std::fabs(cpu));
}

struct VertexCase {
    const char* name;
    std::string text;
    float low, high;  // range of the random inputs and constants
};

std::string readText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream s;
    s << file.rdbuf();
    return s.str();
}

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
    std::vector<std::array<float, 64>> inputs(64);
    for (auto& vertex : inputs) {
        for (float& x : vertex) {
            x = value(random);
        }
    }
    std::vector<test::GlVertexResult> gpu;
    ASSERT_TRUE(harness->runVertex(glsl, inputs, constants, &gpu, &error)) << error;
    for (size_t i = 0; i < inputs.size(); ++i) {
        test::VertexRun run;
        std::memcpy(run.inputs, inputs[i].data(), sizeof run.inputs);
        std::memcpy(run.constants, constants, sizeof constants);
        ASSERT_TRUE(test::runVertexProgram(code.data(), &run));
        // Direct3D's clip depth 0..w arrives as OpenGL's -w..w.
        const float position[4] = {run.position[0], run.position[1], 2 * run.position[2] - run.position[3],
                                   run.position[3]};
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
    const VertexCase cases[] = {
        {"mov, masks, swizzles, negation, colour saturation",
         "vs.1.1\nmov oPos, v0\nmov oT0, -v1.wzyx\nmov oT1.xz, c3.y\nmov oT2, v2.x\nmov oT3.yw, -v2.zx\n"
         "mov oD0, v3\nmov oD1, -v3.yzwx\n",
         -2, 2},
        {"add sub mul mad",
         "vs.1.1\nmov oPos, v0\nadd oT0, v0, c0\nsub oT1, v1, -c1.yxzw\nmul oT2, v2, c2.z\nmov r0, v4\n"
         "mad oT3, v3, c3, r0\nmad oT4.xyw, -r0.zzxy, v5, c7\n",
         -3, 3},
        {"dp3 dp4 min max slt sge",
         "vs.1.1\nmov oPos, v0\ndp3 oT0, v0, c0\ndp4 oT1, v1, c1\nmin oT2, v2, c2\nmax oT3, v3, -c3\n"
         "slt oT4, v4, c4\nsge oT5, v5, c5\nsge oT6, v6, v6\nslt oT7, v7, v7\n",
         -2, 2},
        {"rcp rsq exp log expp logp",
         "vs.1.1\nmov oPos, v0\nrcp oT0, v0.x\nrsq oT1, v1\nexp oT2, v2.y\nlog oT3, v3.z\nexpp oT4, v4.w\n"
         "logp oT5, -v5.x\nrcp oT6.yz, -c6.x\nrsq oT7.x, -c7.w\n",
         -4, 4},
        {"lit dst frc", "vs.1.1\nmov oPos, v0\nlit oT0, v0\nlit oT1, -v1.xywz\ndst oT2, v2, c2\nfrc oT3.xy, v3\n"
                        "frc oT4.x, -c4.y\n",
         -3, 3},
        {"matrix macros", "vs.1.1\nm4x4 oPos, v0, c0\nm4x3 oT0, v1, c4\nm3x4 oT1, v2, c8\nm3x3 oT2, -v3, c12\n"
                          "m3x2 oT3, v4, c16\nm4x4 r0, v5, c20\nmov oT4, r0\nm3x3 oT5.xz, r0, c24\n",
         -2, 2},
        // a0 lands inside and outside c0..c95; outside reads give 0.
        {"a0 relative addressing", "vs.1.1\nmov oPos, v0\nmov a0.x, v0.x\nmov oT0, c[a0.x + 10]\nmov oT1, c[a0.x]\n"
                                   "mov a0.x, -v1.y\nadd oT2, v2, c[a0.x + 50]\n",
         -12, 100},
        {"def takes precedence", "vs.1.1\ndef c20, 1.5, -2, 0.25, 4\ndef c0, 0, 1, 2, 3\nmov oPos, v0\nmul oT0, v0, c20\n"
                                 "mov a0.x, c0.y\nmov oT1, c[a0.x + 19]\nmov oT2, c[a0.x + 20]\n",
         -2, 2},
        {"zero inputs: infinities", "vs.1.1\nmov oPos, v0\nrcp oT0, v0.x\nrsq oT1, v0.y\nlog oT2, v0.z\nlogp oT3, v0.w\n"
                                    "lit oT4, v0\n",
         0, 0},
        {"one inputs: exact reciprocals", "vs.1.1\nmov oPos, v0\nrcp oT0, v0.x\nrsq oT1, -v0.y\nlog oT2, v0.z\n", 1, 1},
        {"light vector program", lightVectorProgramText, -2, 2},
        {"half vector program", halfVectorProgramText, -2, 2},
    };
    std::mt19937 random(1234);
    for (const VertexCase& c : cases) {
        checkVertexCase(harness, c, random);
    }
    const std::filesystem::path folder = std::filesystem::path(KALVEX_TESTDATA_DIR) / "shaders";
    if (!std::filesystem::exists(folder)) {
        GTEST_SKIP() << "no real shader texts at " << folder;
    }
    for (const char* name : {"irrlicht_d3d8_normalmap.vs11.txt", "irrlicht_media_d3d8.vs11.txt"}) {
        checkVertexCase(harness, {name, readText(folder / name), -2, 2}, random);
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
    std::memcpy(constants, columns, sizeof columns);
    const float light[4] = {0.5f, 2.5f, 3.5f, 1};
    std::memcpy(constants[4], light, sizeof light);
    const float half[4] = {0.5f, 0.5f, 0.5f, 0};
    std::memcpy(constants[5], half, sizeof half);
    struct Vertex {
        float position[3], normal[3], uv[2], tangent[3], binormal[3];
    };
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
            EXPECT_NEAR(gpu[i].colors[0][k], 0.5f * t[k] / length + 0.5f, 1e-5f) << "vertex " << i << " " << k;
        }
        EXPECT_NEAR(gpu[i].texCoords[0][0], v.uv[0], 1e-6f);
        EXPECT_NEAR(gpu[i].texCoords[1][1], v.uv[1], 1e-6f);
        // Clip position: x = v0 . c0, ..., w = v0 . c3; depth moved to OpenGL's range.
        float clip[4];
        for (int r = 0; r < 4; ++r) {
            clip[r] = v.position[0] * columns[r][0] + v.position[1] * columns[r][1] + v.position[2] * columns[r][2] +
                      columns[r][3];
        }
        EXPECT_NEAR(gpu[i].position[0], clip[0], 1e-5f);
        EXPECT_NEAR(gpu[i].position[2], 2 * clip[2] - clip[3], 1e-5f);
        EXPECT_NEAR(gpu[i].position[3], clip[3], 1e-5f);
    }
}
