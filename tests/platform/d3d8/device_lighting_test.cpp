// Fixed-function lighting against Direct3D's equation evaluated on the processor: global
// ambient x material ambient + emissive, point and directional lights with Range and
// attenuation, diffuse N.L, Blinn-Phong specular with Power, and lighting off.
#include "device_fixture.h"

#include <algorithm>
#include <cmath>

namespace devicetest {
namespace {

struct V3 {
    float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 normalized(V3 a) { return a * (1.0f / std::sqrt(dot(a, a))); }

struct NormalVertex {  // 0x12
    float x, y, z, nx, ny, nz;
};

struct Rgb {
    float r, g, b;
};

// The two vertex colours: diffuse (ambient, emissive, diffuse terms) and specular. The pixel
// pipeline adds them after interpolation.
struct Lit {
    Rgb diffuse, specular;
};

// Direct3D's vertex lighting in camera space (view = identity here, viewer at the origin).
Lit lightVertex(V3 p, V3 n, const D3DMATERIAL8& m, DWORD ambient, const D3DLIGHT8& light, bool specularOn)
{
    const float ga[3] = {((ambient >> 16) & 0xFF) / 255.0f, ((ambient >> 8) & 0xFF) / 255.0f, (ambient & 0xFF) / 255.0f};
    V3 toLight;
    float attenuation = 1;
    if (light.Type == D3DLIGHT_DIRECTIONAL) {
        toLight = normalized(V3{-light.Direction.x, -light.Direction.y, -light.Direction.z});
    } else {
        const V3 d = V3{light.Position.x, light.Position.y, light.Position.z} - p;
        const float distance = std::sqrt(dot(d, d));
        toLight = d * (1 / distance);
        attenuation = distance > light.Range ? 0.0f
                                             : 1.0f / (light.Attenuation0 + light.Attenuation1 * distance +
                                                       light.Attenuation2 * distance * distance);
        if (light.Type == D3DLIGHT_SPOT) {
            // Full inside the cone of angle Theta, none outside Phi, the falloff power between.
            const float rho = dot(normalized(V3{-light.Direction.x, -light.Direction.y, -light.Direction.z}), toLight);
            const float inner = std::cos(light.Theta / 2), outer = std::cos(light.Phi / 2);
            attenuation *= rho > inner ? 1.0f : rho <= outer ? 0.0f : std::pow((rho - outer) / (inner - outer), light.Falloff);
        }
    }
    const float nl = std::max(0.0f, dot(n, toLight));
    float highlight = 0;
    if (specularOn && nl > 0) {
        const V3 h = normalized(toLight + normalized(V3{0, 0, 0} - p));
        highlight = std::pow(std::max(0.0f, dot(n, h)), m.Power) * attenuation;
    }
    const float ma[3] = {m.Ambient.r, m.Ambient.g, m.Ambient.b}, md[3] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b};
    const float me[3] = {m.Emissive.r, m.Emissive.g, m.Emissive.b}, ms[3] = {m.Specular.r, m.Specular.g, m.Specular.b};
    const float la[3] = {light.Ambient.r, light.Ambient.g, light.Ambient.b};
    const float ld[3] = {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b};
    const float ls[3] = {light.Specular.r, light.Specular.g, light.Specular.b};
    float color0[3], color1[3];
    for (int i = 0; i < 3; ++i) {
        color0[i] = std::clamp(me[i] + ma[i] * (ga[i] + la[i] * attenuation) + md[i] * ld[i] * nl * attenuation, 0.0f, 1.0f);
        color1[i] = std::clamp(ms[i] * ls[i] * highlight, 0.0f, 1.0f);
    }
    return {{color0[0], color0[1], color0[2]}, {color1[0], color1[1], color1[2]}};
}

DWORD packed(Rgb c)
{
    auto byte = [](float v) { return static_cast<DWORD>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
    return 0xFF000000u | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

TEST_F(DeviceTest, FixedFunctionLightingFollowsTheEquation)
{
    SetUpDevice();
    D3DMATERIAL8 material{};
    material.Diffuse = {0.8f, 0.6f, 0.4f, 1};
    material.Ambient = {0.5f, 0.5f, 1.0f, 1};
    material.Specular = {1, 1, 1, 1};
    material.Emissive = {0.05f, 0.0f, 0.1f, 0};
    material.Power = 8;
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);

    D3DLIGHT8 point{};
    point.Type = D3DLIGHT_POINT;
    point.Diffuse = {1, 0.9f, 0.8f, 1};
    point.Specular = {0.6f, 0.6f, 0.6f, 1};
    point.Ambient = {0.1f, 0.1f, 0.1f, 1};
    point.Position = {0.2f, 0.3f, -0.4f};
    point.Range = 100;
    point.Attenuation0 = 1;
    point.Attenuation2 = 0.1f;
    // Four units away d and d^2 part clearly: the a2 term is 1.6 here, where one unit gives 0.1.
    D3DLIGHT8 distant = point;
    distant.Position = {0.3f, 0.5f, -3.4f};
    D3DLIGHT8 farAway = point;
    farAway.Range = 0.5f;  // every vertex lies beyond it
    D3DLIGHT8 directional{};
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Diffuse = {0.7f, 0.7f, 0.7f, 1};
    directional.Direction = {0.3f, -0.2f, 1};
    struct Case {
        const char* name;
        D3DLIGHT8 light;
        bool specular;
        DWORD ambient;
    };
    D3DLIGHT8 spotAt = point;  // aimed at the triangle, its edge inside the soft rim of the cone
    spotAt.Type = D3DLIGHT_SPOT;
    spotAt.Direction = {0.3f, -0.6f, 1};
    spotAt.Theta = 0.2f;
    spotAt.Phi = 1.2f;
    spotAt.Falloff = 1;
    D3DLIGHT8 spotAway = spotAt;
    spotAway.Direction = {0, 0, -1};
    const Case cases[] = {{"spot, rim", spotAt, true, 0xFF101010},
                          {"spot aimed away", spotAway, false, 0xFF101010},
                          {"point with specular", point, true, 0xFF202020},
                          {"point, diffuse only", point, false, 0xFF404040},
                          {"point four units away", distant, true, 0xFF101010},
                          {"beyond range", farAway, true, 0xFF303030},
                          {"directional", directional, false, 0xFF000000}};
    // A small triangle around pixel (40, 24): its vertices' colours differ little, and the pixel's
    // expected colour is the interpolation of the vertex colours at its centre.
    const V3 n = normalized(V3{0.2f, 0.1f, -1});
    const V3 corners[3] = {{pixelX(36), pixelY(20), 0.5f}, {pixelX(46), pixelY(22), 0.6f}, {pixelX(38), pixelY(30), 0.7f}};
    std::vector<NormalVertex> triangle;
    for (const V3& c : corners) {
        triangle.push_back({c.x, c.y, c.z, n.x, n.y, n.z});
    }
    // Barycentric weights of pixel (40, 24)'s centre.
    const float px = pixelX(40), py = pixelY(24);
    const V3 a = corners[0], b = corners[1], c = corners[2];
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    const float wb = ((px - a.x) * (c.y - a.y) - (c.x - a.x) * (py - a.y)) / area;
    const float wc = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / area;
    const float wa = 1 - wb - wc;
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->LightEnable(0, TRUE);
    for (const Case& k : cases) {
        device->SetLight(0, &k.light);
        device->SetRenderState(D3DRS_SPECULARENABLE, k.specular);
        device->SetRenderState(D3DRS_AMBIENT, k.ambient);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
        draw(D3DFVF_XYZ | D3DFVF_NORMAL, triangle, D3DPT_TRIANGLELIST, 1);
        Rgb expected{0, 0, 0};
        const float weights[3] = {wa, wb, wc};
        for (int i = 0; i < 3; ++i) {
            const Lit v = lightVertex(corners[i], n, material, k.ambient, k.light, k.specular);
            expected.r += (v.diffuse.r + v.specular.r) * weights[i];
            expected.g += (v.diffuse.g + v.specular.g) * weights[i];
            expected.b += (v.diffuse.b + v.specular.b) * weights[i];
        }
        EXPECT_TRUE(sameColor(color(40, 24), packed(expected)))
            << k.name << ": " << std::hex << color(40, 24) << " expected " << packed(expected);
    }
    // Lighting off: the vertex colour, or white without one.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    draw(D3DFVF_XYZ | D3DFVF_NORMAL, triangle, D3DPT_TRIANGLELIST, 1);
    EXPECT_TRUE(sameColor(color(40, 24), 0xFFFFFFFF));
    // Lighting on with no light and a format without normals: ambient x material ambient + emissive.
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->LightEnable(0, FALSE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF808080);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    draw(kColorFormat, rectangle(-1, 1, 1, -1, 0.5f, 0xFF00FF00), D3DPT_TRIANGLELIST, 2);
    const float g = 128 / 255.0f;
    EXPECT_TRUE(sameColor(color(5, 5), packed({0.05f + 0.5f * g, 0.5f * g, 0.1f + g})));
}

// D3DRS_SPECULARENABLE only adds the specular colour to the fixed-function pixel: lit vertices
// carry it whatever that state says, and a pixel program reads it in v1.
TEST_F(DeviceTest, SpecularReachesAPixelProgramWhateverSpecularEnableSays)
{
    SetUpDevice();
    D3DMATERIAL8 material{};
    material.Diffuse = {0.2f, 0.2f, 0.2f, 1};
    material.Specular = {1.0f, 0.5f, 0.25f, 1};
    material.Power = 4;
    device->SetMaterial(&material);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {0.8f, 0.8f, 0.8f, 1};
    light.Direction = {0.3f, 0.2f, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_LOCALVIEWER, FALSE);  // the same highlight at every vertex
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    const V3 n = normalized(V3{0.1f, 0.1f, -1});
    const V3 toLight = normalized(V3{-0.3f, -0.2f, -1});
    const float highlight = std::pow(dot(n, normalized(toLight + V3{0, 0, -1})), material.Power);
    const Rgb specular{0.8f * highlight, 0.4f * highlight, 0.2f * highlight};
    const float diffuse = 0.2f * dot(n, toLight);
    std::vector<NormalVertex> quad;
    for (const V3& c : {V3{-1, 1, 0.5f}, V3{1, 1, 0.5f}, V3{-1, -1, 0.5f}, V3{1, -1, 0.5f}}) {
        quad.push_back({c.x, c.y, c.z, n.x, n.y, n.z});
    }
    Code pixelCode("ps.1.1\nmov r0, v1\n");
    DWORD pixelProgram = 0;
    ASSERT_EQ(device->CreatePixelShader(pixelCode.tokens(), &pixelProgram), D3D_OK);
    device->SetPixelShader(pixelProgram);
    draw(D3DFVF_XYZ | D3DFVF_NORMAL, quad, D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(20, 20), packed(specular))) << std::hex << color(20, 20) << " expected " << packed(specular);
    // The fixed-function pixel leaves it out, and adds it once the state says so.
    device->SetPixelShader(0);
    draw(D3DFVF_XYZ | D3DFVF_NORMAL, quad, D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(20, 20), packed({diffuse, diffuse, diffuse}))) << std::hex << color(20, 20);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    draw(D3DFVF_XYZ | D3DFVF_NORMAL, quad, D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(20, 20), packed({diffuse + specular.r, diffuse + specular.g, diffuse + specular.b})))
        << std::hex << color(20, 20);
    device->DeletePixelShader(pixelProgram);
}

// Normals go through the transpose of the inverse of the whole world-view matrix, as Direct3D
// takes it, so a world matrix that is not affine bends them by its last column too; a matrix
// without an inverse leaves them as they are.
TEST_F(DeviceTest, NormalsFollowTheInverseOfTheWholeWorldMatrix)
{
    SetUpDevice();
    D3DMATERIAL8 material{};
    material.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&material);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};  // towards +z: N.L is the normal's -z once normalized
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    const V3 n{0.6f, 0.0f, -0.8f};
    struct Case {
        const char* name;
        D3DMATRIX world;
        float z;         // of the quad, so that it lands inside the depth range
        float lambert;  // N.L expected
    };
    const Case cases[] = {
        // Scaled along x: the normal leans away from x, (0.3, 0, -0.8) normalized.
        {"non-uniform scale", {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, 0.5f, 0.93633f},
        // z flattened away: no inverse, the normal as given.
        {"no inverse", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0.5f, 1}}}, 0.5f, 0.8f},
        // w' = 1 - z and z' = z - 0.5: the inverse's upper 3x3 is diag(1, 1, 2), the normal
        // becomes (0.6, 0, -1.6), normalized.
        {"not affine", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -1}, {0, 0, -0.5f, 1}}}, 0.7f, 0.93633f},
    };
    for (const Case& c : cases) {
        device->SetTransform(D3DTS_WORLD, &c.world);
        std::vector<NormalVertex> quad;
        for (const V3& p : {V3{-0.25f, 0.25f, c.z}, V3{0.25f, 0.25f, c.z}, V3{-0.25f, -0.25f, c.z}, V3{0.25f, -0.25f, c.z}}) {
            quad.push_back({p.x, p.y, p.z, n.x, n.y, n.z});
        }
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
        draw(D3DFVF_XYZ | D3DFVF_NORMAL, quad, D3DPT_TRIANGLESTRIP, 2);
        const DWORD expected = packed({c.lambert, c.lambert, c.lambert});
        EXPECT_TRUE(sameColor(color(32, 32), expected)) << c.name << ": " << std::hex << color(32, 32) << " expected "
                                                        << expected;
    }
}

}  // namespace
}  // namespace devicetest
