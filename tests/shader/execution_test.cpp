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

namespace {

struct PixelCase {
    const char* name;
    std::string text;
    unsigned cubeMask;
    float coordinateLow, coordinateHigh;
};

// Nearest sampling of the harness's textures, the way OpenGL picks texels; coordinates within a
// hair of a texel edge or of a cube edge are flagged, since rounding may pick either side there.
struct Sampler {
    const test::GlTexture* textures;
    bool ambiguous = false;

    void operator()(int stage, const float c[3], float rgba[4])
    {
        const test::GlTexture& t = textures[stage];
        const unsigned char* texel;
        if (t.cube) {
            const float a[3] = {std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])};
            int major = a[0] >= a[1] && a[0] >= a[2] ? 0 : (a[1] >= a[2] ? 1 : 2);
            const float second = std::max(a[(major + 1) % 3], a[(major + 2) % 3]);
            if (a[major] - second < 0.01f * a[major] || a[major] < 1e-4f) {
                ambiguous = true;
            }
            texel = t.faces[major * 2 + (c[major] < 0 ? 1 : 0)].data();
        } else {
            int index[2];
            for (int k = 0; k < 2; ++k) {
                const float x = c[k] * 4;
                // Edges 0 and 4 are safe: clamping picks the same texel on either side.
                if (std::fabs(x - std::round(x)) < 0.02f && x > 0.5f && x < 3.5f) {
                    ambiguous = true;
                }
                index[k] = std::clamp(static_cast<int>(std::floor(x)), 0, 3);
            }
            texel = t.texels[index[1] * 4 + index[0]].data();
        }
        for (int k = 0; k < 4; ++k) {
            rgba[k] = texel[k] / 255.0f;
        }
    }
};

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
    std::uniform_int_distribution<int> byte(0, 255);
    test::GlTexture textures[4];
    for (int s = 0; s < 4; ++s) {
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
        run.sample = [&sampler](int stage, const float where[3], float rgba[4]) { sampler(stage, where, rgba); };
        ASSERT_TRUE(test::runPixelProgram(code.data(), &run));
        if (sampler.ambiguous) {
            continue;
        }
        ++compared;
        EXPECT_EQ(killed[i], run.killed) << "pixel " << i;
        if (run.killed || killed[i]) {
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(gpu[i][k], run.color[k], 1.0f / 255) << "pixel " << i << " r0." << "rgba"[k];
        }
    }
    EXPECT_GT(compared, 64) << "too many pixels sampled near texel edges";
}

}  // namespace

TEST(ShaderExecution, PixelInstructionsAgreeWithTheInterpreter)
{
    REQUIRE_GL(harness);
    const PixelCase cases[] = {
        {"mov", "ps.1.1\nmov r0, v0\n", 0, 0, 1},
        {"source modifiers",
         "ps.1.1\nadd r0, v0_bias, -v1\nmul r1, 1-v0, c0_bx2\nmad r0, -r0_bx2, r1_bias, -c1_bias\n"
         "sub r0, r0, -c2_bx2\n",
         0, 0, 1},
        {"instruction modifiers and range",
         "ps.1.1\nmul_x2 r0, v0, c0\nmul_x4 r1, v1, c1\nadd_d2 r0, r0, r1\nmov_sat r1, -c2\nadd_x2_sat r0, r0, r1\n"
         "sub_x4 r0.a, c3, v0\n",
         0, 0, 1},
        {"masks, selectors and co-issue",
         "ps.1.1\nmov r0, c0\nmul r0.rgb, v0, c1.a\n+add r0.a, v1.b, c2\nmov r1.rgb, r0.a\n+mov r1.a, r0.b\n"
         "mul r0, r0, r1\n",
         0, 0, 1},
        // The co-issued dp3 reads r0.rgb before its partner writes it.
        {"co-issued pair reads before writing", "ps.1.1\nmov r0, v0\nmul r0.rgb, r0, c0\n+dp3 r0.a, r0, c1\n", 0, 0, 1},
        {"lrp dp3 dp4 cmp cnd",
         "ps.1.2\nlrp r0, v0, v1, c0\ndp3 r1, v0_bx2, c1\ncmp r0.rgb, c2, r0, r1\ndp4 r1, v1, c3\n"
         "mov r0.a, c4.a\ncnd r0, r0.a, r0, r1\n",
         0, 0, 1},
        {"tex on 2D and cube stages", "ps.1.1\ntex t0\ntex t1\ntex t2\ntex t3\nmul r0, t0, t1\nmad r0, t2, t3, r0\n",
         0xAu, -0.3f, 1.2f},
        {"texcoord and texkill", "ps.1.1\ntexcoord t0\ntexkill t1\ntexcoord t2\nadd r0, t0, t2_bias\n", 0, -0.3f, 1.2f},
        {"texbem and texbeml", "ps.1.2\ntex t0\ntexbem t1, t0_bx2\ntexbeml t2, t0\nadd r0, t1, -t2\n", 0, 0, 1},
        {"texreg2ar texreg2gb texreg2rgb",
         "ps.1.2\ntex t0\ntexreg2ar t1, t0\ntexreg2gb t2, t0\ntexreg2rgb t3, t0_bx2\nmul r0, t1, t2\nmul r0, r0, t3\n",
         0x8u, 0, 1},
        {"texm3x2pad texm3x2tex", "ps.1.1\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\nmov r0, t2\n", 0, -1, 1},
        {"texm3x3tex", "ps.1.1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3tex t3, t0_bx2\nmov r0, t3\n",
         0x8u, -1, 1},
        {"texm3x3spec", "ps.1.1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3spec t3, t0_bx2, c0\n"
                        "mov r0, t3\n",
         0x8u, -1, 1},
        {"texm3x3vspec", "ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3\n", 0x8u,
         -1, 1},
        {"texm3x3", "ps.1.2\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3 t3, t0_bx2\nmov r0, t3_bx2\n",
         0, -1, 1},
        {"texdp3tex texdp3", "ps.1.3\ntex t0\ntexdp3tex t1, t0\ntexdp3 t2, t0_bx2\nadd r0, t1, t2\n", 0, -0.3f, 1},
        {"def and constant range", "ps.1.1\ndef c3, 2, -0.5, 0.25, -3\nadd r0, c3, c4\nmul r0.a, c3.b, v0\n", 0, 0, 1},
    };
    std::mt19937 random(99);
    for (const PixelCase& c : cases) {
        checkPixelCase(harness, c, random);
    }
    const std::filesystem::path folder = std::filesystem::path(KALVEX_TESTDATA_DIR) / "shaders";
    if (!std::filesystem::exists(folder)) {
        GTEST_SKIP() << "no real shader texts at " << folder;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".ps11.") == std::string::npos) {
            continue;
        }
        // The environment-map program samples a cube map on stage 3.
        const unsigned cubes = name.find("Envmap") != std::string::npos ? 0x8u : 0u;
        checkPixelCase(harness, {name.c_str(), readText(entry.path()), cubes, -0.2f, 1.1f}, random);
    }
}
