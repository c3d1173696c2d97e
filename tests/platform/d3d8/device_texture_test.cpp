// Textures made with CreateTexture and LockRect in each accepted format, texture stages (ops,
// arguments and modifiers, DOT3, chaining), samplers and cube-map lookups.
#include "device_fixture.h"

#include <algorithm>
#include <cmath>

namespace devicetest {
namespace {

struct TexturedVertex {  // 0x142
    float x, y, z;
    DWORD color;
    float u, v;
};
constexpr DWORD kTexturedFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

std::vector<TexturedVertex> texturedScreen(DWORD color, float uMax = 1, float vMax = 1, float extent = 1)
{
    return {{-extent, extent, 0.5f, color, 0, 0},    {extent, extent, 0.5f, color, uMax, 0},
            {-extent, -extent, 0.5f, color, 0, vMax}, {extent, -extent, 0.5f, color, uMax, vMax}};
}

// An A8R8G8B8 texture of the given texels (rows top first) per level.
IDirect3DTexture8* makeTexture(IDirect3DDevice8* device, UINT width, UINT height,
                               const std::vector<std::vector<DWORD>>& levels)
{
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, static_cast<UINT>(levels.size()), 0, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &texture),
              D3D_OK);
    for (UINT level = 0; level < levels.size(); ++level) {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        const UINT w = std::max(1u, width >> level), h = std::max(1u, height >> level);
        for (UINT y = 0; y < h; ++y) {
            std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &levels[level][y * w], w * 4);
        }
        EXPECT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    return texture;
}

float channel(DWORD c, int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; }

DWORD pack(float r, float g, float b)
{
    auto byte = [](float v) { return static_cast<DWORD>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
    return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

TEST_F(DeviceTest, UploadsEveryFormatWithTheTopRowAtVZero)
{
    SetUpDevice();
    struct Case {
        D3DFORMAT format;
        std::vector<BYTE> top, bottom;  // one texel each, in the format's memory layout
        DWORD topColor, bottomColor;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {0x30, 0x20, 0x10, 0xFF}, {0xC0, 0xB0, 0xA0, 0xFF}, 0xFF102030, 0xFFA0B0C0},
        {D3DFMT_X8R8G8B8, {0x30, 0x20, 0x10, 0x00}, {0x00, 0x00, 0xFF, 0x00}, 0xFF102030, 0xFFFF0000},
        {D3DFMT_R8G8B8, {0x30, 0x20, 0x10}, {0x00, 0xFF, 0x00}, 0xFF102030, 0xFF00FF00},
        {D3DFMT_R5G6B5, {0x00, 0xF8}, {0x1F, 0x00}, 0xFFFF0000, 0xFF0000FF},
        {static_cast<D3DFORMAT>(3), {0x30, 0x20, 0x10, 0xFF}, {0xC0, 0xB0, 0xA0, 0xFF}, 0xFF102030, 0xFFA0B0C0},
    };
    for (const Case& c : cases) {
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(1, 2, 1, 0, c.format, D3DPOOL_DEFAULT, &texture), D3D_OK) << c.format;
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(static_cast<size_t>(locked.Pitch), c.top.size());
        std::memcpy(locked.pBits, c.top.data(), c.top.size());
        std::memcpy(static_cast<BYTE*>(locked.pBits) + locked.Pitch, c.bottom.data(), c.bottom.size());
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        device->SetTexture(0, texture);
        draw(kTexturedFormat, texturedScreen(0xFFFFFFFF), D3DPT_TRIANGLESTRIP, 2);
        EXPECT_TRUE(sameColor(color(10, 10), c.topColor, 4)) << "format " << c.format << std::hex << " " << color(10, 10);
        EXPECT_TRUE(sameColor(color(10, 50), c.bottomColor, 4)) << "format " << c.format;
        device->SetTexture(0, nullptr);
        texture->Release();
    }
}

TEST_F(DeviceTest, RefusesBadTexturesAndLocks)
{
    SetUpDevice();
    IDirect3DTexture8* texture = nullptr;
    EXPECT_LT(device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture), 0);
    EXPECT_EQ(texture, nullptr);
    EXPECT_LT(device->CreateTexture(1u << 20, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture), 0);
    // Beyond the reported largest texture, though GL itself would allow it.
    EXPECT_LT(device->CreateTexture(4, 8192, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture), 0);
    EXPECT_EQ(texture, nullptr);
    EXPECT_LT(device->CreateTexture(4, 4, 1, 0, static_cast<D3DFORMAT>(77), D3DPOOL_DEFAULT, &texture), 0);
    IDirect3DCubeTexture8* cube = nullptr;
    EXPECT_LT(device->CreateCubeTexture(0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube), 0);
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_R8G8B8, D3DPOOL_DEFAULT, &texture), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
    D3DLOCKED_RECT locked{};
    const RECT outside{0, 0, 9, 4};
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->LockRect(4, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);  // not locked
    const RECT inside{2, 1, 4, 3};
    ASSERT_EQ(texture->LockRect(0, &locked, &inside, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 24);
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    texture->Release();
    IDirect3DVertexBuffer8* buffer = nullptr;
    EXPECT_LT(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &buffer), 0);
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer), D3D_OK);
    BYTE* data = nullptr;
    EXPECT_EQ(buffer->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(buffer->Lock(16, 48, &data, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
    buffer->Release();
}

TEST_F(DeviceTest, TextureStagesCombineTheirArguments)
{
    SetUpDevice();
    const DWORD t = 0x80C06020, d = 0x40806040, f = 0xFF204080;  // texture, diffuse, factor
    IDirect3DTexture8* texture = makeTexture(device, 1, 1, {{t}});
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, f);
    auto c = [](DWORD v, int shift) { return channel(v, shift); };
    struct Case {
        DWORD op, arg1, arg2;
        float (*expected)(float t, float d, float f);
    };
    const Case cases[] = {
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](float t, float, float) { return t; }},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](float, float d, float) { return d; }},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](float t, float d, float) { return t * d; }},
        {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](float t, float d, float) { return 2 * t * d; }},
        {D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](float t, float d, float) { return 4 * t * d; }},
        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](float t, float d, float) { return t + d; }},
        {D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_TFACTOR, [](float t, float, float f) { return (1 - t) * f; }},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE,
         [](float, float, float) { return 0x80 / 255.0f; }},
        {D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, [](float, float d, float) { return d; }},  // stage 0: diffuse
    };
    for (const Case& k : cases) {
        device->SetTextureStageState(0, D3DTSS_COLOROP, k.op);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, k.arg1);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, k.arg2);
        draw(kTexturedFormat, texturedScreen(d), D3DPT_TRIANGLESTRIP, 2);
        const DWORD expected = pack(k.expected(c(t, 16), c(d, 16), c(f, 16)), k.expected(c(t, 8), c(d, 8), c(f, 8)),
                                    k.expected(c(t, 0), c(d, 0), c(f, 0)));
        EXPECT_TRUE(sameColor(color(5, 5), expected)) << "op " << k.op << std::hex << " got " << color(5, 5)
                                                      << " expected " << expected;
    }
    // Stage 1 chains on stage 0's result; a disabled stage 1 ends the chain; a stage without a
    // texture passes the diffuse colour on.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_SELECTARG1);  // beyond the disabled stage: ignored
    device->SetTextureStageState(3, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    draw(kTexturedFormat, texturedScreen(d), D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(5, 5), pack(c(t, 16) * c(f, 16), c(t, 8) * c(f, 8), c(t, 0) * c(f, 0))));
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    draw(kTexturedFormat, texturedScreen(d), D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(5, 5), d));
    texture->Release();
}

// A stage without a texture: Direct3D processes neither it nor any later stage when its first
// colour argument is the texture, and its texture arguments otherwise read what reaches the
// stage (the diffuse colour at stage 0), in colour and in alpha. So untextured draws keep the
// vertex's colour and alpha through the default stage operations.
TEST_F(DeviceTest, StagesWithoutATexturePassOnWhatReachesThem)
{
    SetUpDevice();
    const DWORD d = 0x40806040, t = 0xC0204080, f = 0x80FF0000;  // diffuse, texture, factor
    device->SetRenderState(D3DRS_TEXTUREFACTOR, f);
    auto drawn = [&]() {
        draw(kTexturedFormat, texturedScreen(d), D3DPT_TRIANGLESTRIP, 2);
        return color(5, 5);
    };
    // The default operations: MODULATE(texture, current), SELECTARG1(texture).
    DWORD c = drawn();
    EXPECT_TRUE(sameColor(c, d)) << std::hex << c;
    EXPECT_EQ(c >> 24, d >> 24) << "vertex alpha lost: " << std::hex << c;
    // The first argument elsewhere, the stage runs and its texture alpha reads the diffuse alpha.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    c = drawn();
    EXPECT_TRUE(sameColor(c, 0x40800000)) << std::hex << c;
    EXPECT_EQ(c >> 24, d >> 24) << std::hex << c;
    // A textured stage 0, then an untextured stage 1 reading its texture first: stage 1 and the
    // stage after it are skipped, and stage 0's result is the pixel.
    IDirect3DTexture8* texture = makeTexture(device, 1, 1, {{t}});
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    c = drawn();
    EXPECT_TRUE(sameColor(c, t)) << std::hex << c;
    EXPECT_EQ(c >> 24, t >> 24) << std::hex << c;
    // Reading its texture second, stage 1 runs and that argument is stage 0's result.
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    c = drawn();
    EXPECT_TRUE(sameColor(c, 0xC0200000)) << std::hex << c;
    EXPECT_EQ(c >> 24, f >> 24) << std::hex << c;
    device->SetTexture(0, nullptr);
    texture->Release();
}

// A stage's texture is what draws sample, whatever happened to other textures in between:
// uploads to another texture, a released texture whose name GL hands out again, and draws by
// a program that samples nothing.
TEST_F(DeviceTest, StagesSampleTheirTextureAcrossUploadsReleasesAndPrograms)
{
    SetUpDevice();
    auto drawnColor = [&]() {
        draw(kTexturedFormat, texturedScreen(0xFFFFFFFF), D3DPT_TRIANGLESTRIP, 2);
        return color(5, 5);
    };
    IDirect3DTexture8* red = makeTexture(device, 1, 1, {{0xFFFF0000}});
    device->SetTexture(0, red);
    EXPECT_TRUE(sameColor(drawnColor(), 0xFFFF0000));
    IDirect3DTexture8* green = makeTexture(device, 2, 2, {{0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00}});
    EXPECT_TRUE(sameColor(drawnColor(), 0xFFFF0000)) << "an upload to another texture moved the stage's";
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(red->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<DWORD*>(locked.pBits) = 0xFFFF00FF;
    ASSERT_EQ(red->UnlockRect(0), D3D_OK);
    EXPECT_TRUE(sameColor(drawnColor(), 0xFFFF00FF));

    // A texture uploaded again after a draw, still on the unit uploads use: its texels go to it,
    // not to the texture the draw left on the active unit.
    IDirect3DTexture8* drawn = makeTexture(device, 1, 1, {{0xFF808000}});
    IDirect3DTexture8* spare = makeTexture(device, 1, 1, {{0xFF404040}});
    device->SetTexture(0, drawn);  // bound by the draw, on the stage's unit
    EXPECT_TRUE(sameColor(drawnColor(), 0xFF808000));
    ASSERT_EQ(spare->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<DWORD*>(locked.pBits) = 0xFF00FFFF;
    ASSERT_EQ(spare->UnlockRect(0), D3D_OK);
    EXPECT_TRUE(sameColor(drawnColor(), 0xFF808000)) << "an upload went to the drawn texture";
    device->SetTexture(0, spare);
    EXPECT_TRUE(sameColor(drawnColor(), 0xFF00FFFF));
    device->SetTexture(0, red);
    spare->Release();
    drawn->Release();

    device->SetTexture(0, nullptr);
    red->Release();
    IDirect3DTexture8* blue = makeTexture(device, 1, 1, {{0xFF0000FF}});
    device->SetTexture(0, blue);
    EXPECT_TRUE(sameColor(drawnColor(), 0xFF0000FF)) << "a released texture's name stood for the new one";

    // Set while the program samples nothing, the texture is there when one samples it again.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTexture(0, green);
    draw(kTexturedFormat, texturedScreen(0xFF808080), D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(5, 5), 0xFF808080));
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    EXPECT_TRUE(sameColor(drawnColor(), 0xFF00FF00));

    // Set on a stage the program does not sample, the texture is there when the next program
    // samples that stage, though no texture was set in between: blue on stage 1 is sampled, then
    // green takes its place while only stage 0 is sampled, then stage 1 is sampled again.
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTexture(1, blue);
    EXPECT_TRUE(sameColor(drawnColor(), 0xFF0000FF));
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTexture(1, green);
    EXPECT_TRUE(sameColor(drawnColor(), 0xFFFFFFFF));
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    EXPECT_TRUE(sameColor(drawnColor(), 0xFF00FF00)) << "a program's new unit kept a stale texture";
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    device->SetTexture(1, nullptr);
    green->Release();
    blue->Release();
}

TEST_F(DeviceTest, DotProduct3AndThenModulate)
{
    SetUpDevice();
    // A normal-map texel and a light vector in the diffuse colour, both encoded as 0.5 + v / 2.
    auto encode = [](float x, float y, float z) {
        auto byte = [](float v) { return static_cast<DWORD>((v * 0.5f + 0.5f) * 255 + 0.5f); };
        return 0xFF000000u | (byte(x) << 16) | (byte(y) << 8) | byte(z);
    };
    const DWORD normal = encode(0.0f, 0.6f, 0.8f), light = encode(0.48f, 0.6f, 0.64f);
    const DWORD base = 0xFF80C0FF;  // stage 1's colour texture
    IDirect3DTexture8* normalMap = makeTexture(device, 1, 1, {{normal}});
    IDirect3DTexture8* colorMap = makeTexture(device, 1, 1, {{base}});
    device->SetTexture(0, normalMap);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    draw(kTexturedFormat, texturedScreen(light), D3DPT_TRIANGLESTRIP, 2);
    // Direct3D's definition: 4 * sum((a - 0.5)(b - 0.5)), saturated, in every channel.
    float dotValue = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        dotValue += (channel(normal, shift) - 0.5f) * (channel(light, shift) - 0.5f);
    }
    dotValue = std::clamp(4 * dotValue, 0.0f, 1.0f);
    EXPECT_NEAR(dotValue, 0.0f * 0.48f + 0.6f * 0.6f + 0.8f * 0.64f, 0.02f);
    EXPECT_TRUE(sameColor(color(5, 5), pack(dotValue, dotValue, dotValue)));
    // Stage 1 modulates the replicated dot product with the colour texture.
    struct Textured2 {
        float x, y, z;
        DWORD color;
        float u0, v0, u1, v1;
    };
    device->SetTexture(1, colorMap);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    draw(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2,
         std::vector<Textured2>{{-1, 1, 0.5f, light, 0, 0, 0, 0}, {1, 1, 0.5f, light, 1, 0, 1, 0},
                                {-1, -1, 0.5f, light, 0, 1, 0, 1}, {1, -1, 0.5f, light, 1, 1, 1, 1}},
         D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(5, 5), pack(dotValue * channel(base, 16), dotValue * channel(base, 8), dotValue)));
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    normalMap->Release();
    colorMap->Release();
}

TEST_F(DeviceTest, SamplersFilterAddressAndPickMipLevels)
{
    SetUpDevice();
    // 2x2 texels: black, white / white, black.
    IDirect3DTexture8* checker = makeTexture(device, 2, 2, {{0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000}});
    device->SetTexture(0, checker);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Point sampling: each quarter of the screen one texel; linear: the centre blends to grey.
    draw(kTexturedFormat, texturedScreen(0xFFFFFFFF), D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(16, 16), 0xFF000000));
    EXPECT_TRUE(sameColor(color(48, 16), 0xFFFFFFFF));
    EXPECT_TRUE(sameColor(color(31, 31), 0xFF000000));
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    draw(kTexturedFormat, texturedScreen(0xFFFFFFFF), D3DPT_TRIANGLESTRIP, 2);
    const DWORD centre = color(31, 31);
    EXPECT_NEAR(static_cast<int>(centre & 0xFF), 128, 12);
    EXPECT_TRUE(sameColor(color(0, 0), 0xFF000000, 4));  // clamped at the edge: no wrap-around blend
    // Wrap repeats the texture: u, v up to 2 show the checker twice.
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    draw(kTexturedFormat, texturedScreen(0xFFFFFFFF, 2, 2), D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(8, 8), 0xFF000000));
    EXPECT_TRUE(sameColor(color(24, 8), 0xFFFFFFFF));
    EXPECT_TRUE(sameColor(color(40, 8), 0xFF000000));
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    draw(kTexturedFormat, texturedScreen(0xFFFFFFFF, 2, 2), D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(40, 8), 0xFFFFFFFF));  // clamped to the right column
    device->SetTexture(0, nullptr);
    checker->Release();

    // Mip levels: 16x16 red, 8x8 green, 4x4 blue, then white, drawn over 4x4 pixels (4x minified).
    IDirect3DTexture8* mipped = makeTexture(device, 16, 16,
                                            {std::vector<DWORD>(256, 0xFFFF0000), std::vector<DWORD>(64, 0xFF00FF00),
                                             std::vector<DWORD>(16, 0xFF0000FF), std::vector<DWORD>(4, 0xFFFFFFFF),
                                             std::vector<DWORD>(1, 0xFFFFFFFF)});
    device->SetTexture(0, mipped);
    struct Case {
        DWORD mip;
        DWORD expected;
    };
    const float quarter = 2.0f / 32.0f;  // half of 4 pixels in clip space
    for (const Case& k : {Case{D3DTEXF_NONE, 0xFFFF0000}, Case{D3DTEXF_POINT, 0xFF0000FF}}) {
        device->SetTextureStageState(0, D3DTSS_MIPFILTER, k.mip);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        std::vector<TexturedVertex> small = texturedScreen(0xFFFFFFFF, 1, 1, quarter);
        draw(kTexturedFormat, small, D3DPT_TRIANGLESTRIP, 2);
        EXPECT_TRUE(sameColor(color(32, 32), k.expected)) << "mip filter " << k.mip << std::hex << " " << color(32, 32);
    }
    // D3DTSS_MAXMIPLEVEL: the largest level mip filtering may use, so a magnified draw shows
    // that level (the last one at most); without mip filtering the top level all the same.
    struct Limit {
        DWORD mip, largest;
        DWORD expected;
    };
    for (const Limit& k : {Limit{D3DTEXF_POINT, 0, 0xFFFF0000}, Limit{D3DTEXF_POINT, 1, 0xFF00FF00},
                           Limit{D3DTEXF_LINEAR, 2, 0xFF0000FF}, Limit{D3DTEXF_POINT, 9, 0xFFFFFFFF},
                           Limit{D3DTEXF_NONE, 2, 0xFFFF0000}, Limit{D3DTEXF_POINT, 0, 0xFFFF0000}}) {
        device->SetTextureStageState(0, D3DTSS_MIPFILTER, k.mip);
        device->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, k.largest);
        draw(kTexturedFormat, texturedScreen(0xFFFFFFFF), D3DPT_TRIANGLESTRIP, 2);
        EXPECT_TRUE(sameColor(color(20, 20), k.expected))
            << "mip filter " << k.mip << ", largest level " << k.largest << std::hex << ": " << color(20, 20);
    }
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    // Anisotropic filtering samples the same texture without a GL error.
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_ANISOTROPIC);
    device->SetTextureStageState(0, D3DTSS_MAXANISOTROPY, 4);
    draw(kTexturedFormat, texturedScreen(0xFFFFFFFF), D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(20, 20), 0xFFFF0000));
    device->SetTexture(0, nullptr);
    mipped->Release();
}

// Texture transforms: with D3DTSS_TEXTURETRANSFORMFLAGS set, the stage's D3DTS_TEXTUREn matrix
// takes the coordinates as Direct3D extends them (u, v becomes u, v, 1, 0, so a translation sits
// in the third row), and D3DTTFF_PROJECTED divides by the last of the counted coordinates.
TEST_F(DeviceTest, TextureTransformsMoveAndProjectTheCoordinates)
{
    SetUpDevice();
    const DWORD red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;
    IDirect3DTexture8* quadrants = makeTexture(device, 2, 2, {{red, green, blue, white}});
    device->SetTexture(0, quadrants);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    struct Case {
        const char* name;
        DWORD flags;
        D3DMATRIX matrix;
        DWORD topLeft, topRight, bottomLeft, bottomRight;
    };
    const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const Case cases[] = {
        {"off: the matrix unused", D3DTTFF_DISABLE, {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, red,
         green, blue, white},
        {"u and v swapped", D3DTTFF_COUNT2, {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, red, blue,
         green, white},
        // Half a texture along u from the third row; the fourth row meets the 0 and moves nothing.
        {"moved by the third row", D3DTTFF_COUNT2, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0, 1, 0}, {0, 0.5f, 0, 1}}}, green,
         red, white, blue},
        // The third coordinate becomes 2: divided by it, u and v halve, and red fills the screen.
        {"projected by the third", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}},
         red, red, red, red},
    };
    for (const Case& c : cases) {
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
        device->SetTransform(D3DTS_TEXTURE0, &c.matrix);
        draw(kTexturedFormat, texturedScreen(0xFFFFFFFF), D3DPT_TRIANGLESTRIP, 2);
        const DWORD got[4] = {color(16, 16), color(48, 16), color(16, 48), color(48, 48)};
        const DWORD expected[4] = {c.topLeft, c.topRight, c.bottomLeft, c.bottomRight};
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(sameColor(got[i], expected[i])) << c.name << ", quarter " << i << std::hex << ": " << got[i];
        }
    }
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTransform(D3DTS_TEXTURE0, &identity);
    device->SetTexture(0, nullptr);
    quadrants->Release();
}

struct V3Dir {
    float x, y, z;
};

// Direct3D's cube-face selection: the major axis picks the face; (sc, tc) become u, v with
// v = 0 at the face's top row.
void cubeTexel(float x, float y, float z, int edge, int* face, int* column, int* row)
{
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        *face = x > 0 ? 0 : 1, sc = x > 0 ? -z : z, tc = -y, ma = ax;
    } else if (ay >= az) {
        *face = y > 0 ? 2 : 3, sc = x, tc = y > 0 ? z : -z, ma = ay;
    } else {
        *face = z > 0 ? 4 : 5, sc = z > 0 ? x : -x, tc = -y, ma = az;
    }
    *column = std::min(edge - 1, static_cast<int>((sc / ma + 1) / 2 * edge));
    *row = std::min(edge - 1, static_cast<int>((tc / ma + 1) / 2 * edge));
}

TEST_F(DeviceTest, CubeLookupsFollowDirect3DsFaces)
{
    SetUpDevice();
    constexpr int kEdge = 2;
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(kEdge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube), D3D_OK);
    auto texel = [](int face, int column, int row) {
        return 0xFF000000u | static_cast<DWORD>(40 * face + 20) << 16 | static_cast<DWORD>(100 * column + 50) << 8 |
               static_cast<DWORD>(100 * row + 50);
    };
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0), D3D_OK);
        for (int row = 0; row < kEdge; ++row) {
            for (int column = 0; column < kEdge; ++column) {
                const DWORD value = texel(face, column, row);
                std::memcpy(static_cast<BYTE*>(locked.pBits) + row * locked.Pitch + column * 4, &value, 4);
            }
        }
        ASSERT_EQ(cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0), D3D_OK);
    }
    device->SetTexture(0, cube);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    struct CubeVertex {
        float x, y, z;
        float s, t, r;
    };
    const DWORD format = D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);
    // Directions towards each face's four texels (the major axis and two others at +-0.5), and
    // two diagonals.
    std::vector<V3Dir> directions;
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            for (float a : {0.5f, -0.5f}) {
                for (float b : {0.5f, -0.5f}) {
                    float d[3];
                    d[axis] = sign;
                    d[(axis + 1) % 3] = a;
                    d[(axis + 2) % 3] = b;
                    directions.push_back({d[0], d[1], d[2]});
                }
            }
        }
    }
    directions.push_back({0.9f, 0.8f, 0.7f});
    directions.push_back({-0.6f, -0.7f, -0.8f});
    for (const V3Dir& d : directions) {
        draw(format,
             std::vector<CubeVertex>{{-1, 1, 0.5f, d.x, d.y, d.z}, {1, 1, 0.5f, d.x, d.y, d.z},
                                     {-1, -1, 0.5f, d.x, d.y, d.z}, {1, -1, 0.5f, d.x, d.y, d.z}},
             D3DPT_TRIANGLESTRIP, 2);
        int face = 0, column = 0, row = 0;
        cubeTexel(d.x, d.y, d.z, kEdge, &face, &column, &row);
        EXPECT_TRUE(sameColor(color(10, 10), texel(face, column, row)))
            << "direction " << d.x << ", " << d.y << ", " << d.z << std::hex << ": " << color(10, 10) << " expected "
            << texel(face, column, row);
    }
    device->SetTexture(0, nullptr);
    cube->Release();
}

}  // namespace
}  // namespace devicetest
