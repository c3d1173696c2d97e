// The programs the execution tests run on random inputs, one row per instruction group: every
// instruction, source and instruction modifier, mask, selector and texture operation appears.
#pragma once

#include "gl_harness.h"
#include "platform/shader/translate.h"
#include "platform/shader/assembler.h"
#include "shader/programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <string>
#include <vector>

namespace {

inline std::vector<DWORD> assemble(const std::string& text)
{
    std::vector<DWORD> code;
    std::string errors;
    EXPECT_TRUE(kx::shader::assembleProgram(text.data(), text.size(), "memory", &code, &errors)) << errors << text;
    return code;
}

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream s;
    s << file.rdbuf();
    return s.str();
}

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

struct VertexCase {
    std::string name;
    std::string text;
    float low, high;  // range of the random inputs and constants
};

struct PixelCase {
    std::string name;
    std::string text;
    unsigned cubeMask;
    float coordinateLow, coordinateHigh;
};

inline std::vector<VertexCase> vertexCases()
{
    return {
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
}

inline std::vector<PixelCase> pixelCases()
{
    return {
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
}

// The program texts on disk: the real texts no one here wrote that assemble, and the demo's own
// six programs. Vertex programs get inputs in -2..2; pixel programs 2D textures except the
// environment map's cube on stage 3 and the demo's normalisation cube maps on stages 2 and 3.
inline std::vector<std::filesystem::path> programFiles()
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path real = std::filesystem::path(KALVEX_TESTDATA_DIR) / "shaders";
    for (const char* name : {"irrlicht_d3d8_normalmap.vs11.txt", "irrlicht_media_d3d8.vs11.txt"}) {
        if (std::filesystem::exists(real / name)) {
            files.push_back(real / name);
        }
    }
    if (std::filesystem::exists(real)) {
        for (const auto& entry : std::filesystem::directory_iterator(real)) {
            if (entry.path().filename().string().find(".ps11.") != std::string::npos) {
                files.push_back(entry.path());
            }
        }
    }
    const std::filesystem::path own = std::filesystem::path(KALVEX_SOURCE_DIR) / "Shaders";
    if (std::filesystem::exists(own)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(own)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    return files;
}

inline std::vector<VertexCase> realVertexCases()
{
    std::vector<VertexCase> cases;
    for (const std::filesystem::path& file : programFiles()) {
        const std::string text = readText(file);
        if (text.find("vs.1.") != std::string::npos) {
            cases.push_back({file.filename().string(), text, -2, 2});
        }
    }
    return cases;
}

inline std::vector<PixelCase> realPixelCases()
{
    std::vector<PixelCase> cases;
    for (const std::filesystem::path& file : programFiles()) {
        const std::string text = readText(file);
        if (text.find("ps.1.") == std::string::npos) {
            continue;
        }
        const std::string name = file.filename().string();
        unsigned cubes = name.find("Envmap") != std::string::npos ? 0x8u : 0u;
        if (file.parent_path().parent_path().filename() == "Shaders") {
            const std::vector<DWORD> code = assemble(text);
            cubes = kx::pixelProgramStages(code.data()) & 0xCu;
        }
        cases.push_back({name, text, cubes, -0.2f, 1.1f});
    }
    return cases;
}

}  // namespace
