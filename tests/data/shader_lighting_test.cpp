// The six programs compute the demo's lighting: run on one vertex and one pixel by the test
// interpreter, with an exact normalisation cube map, each pair gives
//   saturate(ambient + diffuse x max(N.L, 0) x att) x T  (+ specular x max(N.H, 0)^16 x att on the box)
// with att = 1 / (1 + 0.1 d^2) in the attenuation variants and 1 otherwise: the colours of the
// fixed-function variant, evaluated per pixel.
#include "math/vector.h"
#include "platform/d3dx8.h"
#include "support/shader_interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Returns a copy of the program's tokens, taken before Release because the pointer belongs to the
// buffer. If no code comes back the vector stays empty, which the test asserts against.
std::vector<DWORD> assemble(const std::string& name)
{
    const std::string path = std::string(KALVEX_SOURCE_DIR) + "/Shaders/020_Kalvex/" + name;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    D3DXAssembleShaderFromFileA(path.c_str(), 0, nullptr, &code, &errors);
    std::vector<DWORD> tokens;
    if (errors != nullptr) {
        errors->Release();
    }
    if (code != nullptr) {
        const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
        tokens.assign(p, p + code->GetBufferSize() / sizeof(DWORD));
        code->Release();
    }
    return tokens;
}

struct Surface {
    Vec3 position, normal, tangent, binormal;  // an orthonormal frame, binormal = normal x tangent
    Vec3 mapNormal;                            // the normal map's normal in that frame
};

// Light and eye are positions in the same space as the surface's position, not directions;
// expected subtracts to get the vectors.
struct Case {
    const char* what;
    Surface surface;
    Vec3 light, eye;
    Vec3 texture, ambient, diffuse, specular;
};

void set4(float out[4], Vec3 v, float w)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = w;
}

// Stores a unit vector as a colour, with -1..1 mapped to 0..1: (0, 0, 1) becomes (0.5, 0.5, 1).
Vec3 pack(Vec3 unit) { return (unit + Vec3{1, 1, 1}) * 0.5f; }
Vec3 multiply(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vec3 saturate(Vec3 a) { return {std::clamp(a.x, 0.0f, 1.0f), std::clamp(a.y, 0.0f, 1.0f), std::clamp(a.z, 0.0f, 1.0f)}; }

// The colour the programs should give, from the surface, light and eye directly.
Vec3 expected(const Case& c, bool specular, bool attenuation)
{
    const Surface& s = c.surface;
    const Vec3 L = c.light - s.position, E = c.eye - s.position;
    // Turns the map's normal out of the tangent frame. The frame is orthonormal and mapNormal has
    // unit length, so the result needs no normalising.
    const Vec3 n = s.mapNormal.x * s.tangent + s.mapNormal.y * s.binormal + s.mapNormal.z * s.normal;
    const float att = attenuation ? 1.0f / (1.0f + 0.1f * dot(L, L)) : 1.0f;
    const float nl = std::max(dot(n, normalize(L)), 0.0f);
    // The light sum is clamped before the texture multiplies it. In the first case L = (-1, 2.5,
    // 1.5), so d^2 = 9.5, att = 0.513 and N.L = 0.811. With attenuation red is (0.2 + 0.416) x 0.8
    // = 0.493; without it 0.2 + 0.811 exceeds 1, is cut to 1 and gives 0.8.
    Vec3 colour = multiply(saturate(c.ambient + c.diffuse * (nl * att)), c.texture);
    if (specular) {
        // The clamp at 0 matters because 16 is an even power: a negative N.H would otherwise come
        // out as a positive highlight.
        const float nh = std::max(dot(n, normalize(normalize(L) + normalize(E))), 0.0f);
        // Added after the texture has been multiplied in, so the highlight keeps its own colour;
        // the final saturate then limits the sum.
        colour += c.specular * (std::pow(nh, 16.0f) * att);
    }
    return saturate(colour);
}

// The floor's map normal is (0, 0, 1), which leaves the surface normal unchanged. The other two
// are tilted, so a mistake in the tangent frame changes their result.
const Surface kFloor{{1, 0, 2}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
const Surface kBumpyWall{{2, 1, -10}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, normalize(Vec3{0.3f, -0.2f, 0.9f})};
const Surface kBoxTop{{0, 1.4f, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, normalize(Vec3{-0.1f, 0.05f, 1})};

// After the surface come light, eye, texture, ambient, diffuse and specular. Several cases use
// unequal colour channels, so that swapped channels are noticed.
const Case kCases[] = {
    {"floor lit from the light's start", kFloor, {0, 2.5f, 3.5f}, {0, 7, 8.660254f}, {0.8f, 0.6f, 0.4f},
     {0.2f, 0.2f, 0.1f}, {1, 1, 1}, {1, 1, 1}},
    {"bumpy wall, light from the side", kBumpyWall, {-2.47f, 2.5f, 2.47f}, {0, 7, 8.660254f}, {0.7f, 0.3f, 0.2f},
     {0.2f, 0.2f, 0.1f}, {0.9f, 0.8f, 0.7f}, {1, 1, 1}},
    {"light behind the surface: ambient only", kFloor, {1, -3, 2}, {0, 7, 8.660254f}, {0.5f, 0.5f, 0.5f},
     {0.2f, 0.2f, 0.1f}, {1, 1, 1}, {1, 1, 1}},
    {"eye in the mirror direction: full highlight", kBoxTop, {1, 3.4f, 0}, {-1, 3.4f, 0}, {0.5f, 0.5f, 0.5f},
     {0.1f, 0.1f, 0.1f}, {0.3f, 0.3f, 0.3f}, {0.4f, 0.3f, 0.2f}},
    {"eye near the mirror direction: the highlight's falloff", kBoxTop, {1.5f, 2.9f, 0.5f}, {-1, 3.6f, -0.6f},
     {0.5f, 0.4f, 0.3f}, {0.1f, 0.1f, 0.1f}, {0.3f, 0.3f, 0.3f}, {0.5f, 0.5f, 0.5f}},
};

// The two flags tell expected which terms this pair of programs has to produce.
struct Pair {
    const char* vertex;
    const char* pixel;
    bool specular, attenuation;
};

// One vertex program serves two pixel programs, with and without the highlight, so its outputs
// have to suit both.
const Pair kPairs[] = {
    {"vs10_Diffuse_Specular_with_cubemap_normalizer.txt", "ps11_2_AD_cube_normalizer.txt", false, false},
    {"vs10_Diffuse_Specular_with_cubemap_normalizer.txt", "ps11_4_ADS16_cube_normalizer.txt", true, false},
    {"vs10_Diffuse_Specular_attenuation_for_ps11_cn.txt", "ps11_9_AD_cn_attenuation_1.txt", false, true},
    {"vs10_Diffuse_Specular_attenuation_for_ps11_cn.txt", "ps11_9_ADS16_cn_attenuation_1.txt", true, true},
};

}  // namespace

TEST(ShaderLighting, ProgramsComputeTheDemosLighting)
{
    for (const Pair& pair : kPairs) {
        const std::vector<DWORD> vertexCode = assemble(pair.vertex), pixelCode = assemble(pair.pixel);
        ASSERT_FALSE(vertexCode.empty()) << pair.vertex;
        ASSERT_FALSE(pixelCode.empty()) << pair.pixel;
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(pair.pixel) + ": " + c.what);
            const Surface& s = c.surface;
            test::VertexRun v;
            // The input slots are position, normal, texture coordinate, tangent and binormal, in
            // this order.
            set4(v.inputs[0], s.position, 1);
            set4(v.inputs[1], s.normal, 1);
            set4(v.inputs[2], {0.25f, 0.75f, 0}, 1);
            set4(v.inputs[3], s.tangent, 1);
            set4(v.inputs[4], s.binormal, 1);
            for (int i = 0; i < 4; ++i) {
                v.constants[i][i] = 1;  // model-to-clip: the identity
            }
            set4(v.constants[4], c.light, 1);
            set4(v.constants[5], {0.5f, 0.5f, 0.5f}, 0);
            set4(v.constants[6], c.eye, 1);
            // Carries the same 0.1 by which expected multiplies d^2; the two have to change
            // together.
            set4(v.constants[7], {0.1f, 0, 0}, 0);
            ASSERT_TRUE(test::runVertexProgram(vertexCode.data(), &v));
            // With the identity matrix the clip position equals the surface position, and w stays
            // 1.
            EXPECT_FLOAT_EQ(v.position[0], s.position.x);
            EXPECT_FLOAT_EQ(v.position[3], 1);
            // Stages 0 and 1 both get the model's coordinate, so colour and normal map are read at
            // the same spot. Its two unequal values would reveal a swap.
            for (int stage = 0; stage < 2; ++stage) {
                EXPECT_FLOAT_EQ(v.texCoords[stage][0], 0.25f);
                EXPECT_FLOAT_EQ(v.texCoords[stage][1], 0.75f);
            }

            test::PixelRun p;
            // The vertex outputs go straight to the pixel inputs, without interpolation: two
            // colours of four floats, then four coordinate sets of four.
            std::copy(&v.colors[0][0], &v.colors[0][0] + 8, &p.colors[0][0]);
            std::copy(&v.texCoords[0][0], &v.texCoords[0][0] + 16, &p.texCoords[0][0]);
            set4(p.constants[0], c.ambient, 1);
            set4(p.constants[1], c.diffuse, 1);
            set4(p.constants[2], c.specular, 1);
            // Stands in for the bound textures. Stages 0 and 1 ignore the coordinate, since colour
            // and normal are constant within a case.
            p.sample = [&](int stage, const float at[3], float rgba[4]) {
                Vec3 texel;
                if (stage == 0) {
                    texel = c.texture;
                } else if (stage == 1) {
                    texel = pack(s.mapNormal);
                } else {  // the normalisation cube map
                    // Normalises exactly, whatever the coordinate's length: (0, 3, 4) becomes (0,
                    // 0.6, 0.8) and is returned as (0.5, 0.8, 0.9).
                    texel = pack(normalize(Vec3{at[0], at[1], at[2]}));
                }
                set4(rgba, texel, 1);
            };
            ASSERT_TRUE(test::runPixelProgram(pixelCode.data(), &p));
            const Vec3 want = expected(c, pair.specular, pair.attenuation);
            // The tolerance is about half of one 8-bit colour step, 1/255 = 0.0039.
            EXPECT_NEAR(p.color[0], want.x, 2e-3);
            EXPECT_NEAR(p.color[1], want.y, 2e-3);
            EXPECT_NEAR(p.color[2], want.z, 2e-3);
        }
    }
}
