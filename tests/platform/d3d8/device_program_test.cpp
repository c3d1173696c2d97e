// Vertex and pixel programs through the device: declarations bind attributes, translated stages
// link with generated fixed-function stages either way, constants reach both, cube textures
// reach a program's sampler, and bad code or declarations fail creation.
#include "device_fixture.h"

#include "platform/d3d8_stats.h"
#include "platform/d3dx8.h"

#include <cmath>
#include <string>

namespace devicetest {
namespace {

const DWORD kPositionDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_D3DCOLOR),
                                      D3DVSD_END()};

TEST_F(DeviceTest, ProgramStagesPairWithFixedFunctionStages)
{
    SetUpDevice();
    const kx::LiveObjects before = kx::liveObjects();
    // Vertex program: position as given, colour from c4 scaled by the vertex colour's green.
    Code vertexCode("vs.1.1\nmov oPos, v0\nmul oD0, c4, v1.y\n");
    DWORD vertexProgram = 0;
    ASSERT_EQ(device->CreateVertexShader(kPositionDeclaration, vertexCode.tokens(), &vertexProgram, 0), D3D_OK);
    EXPECT_EQ(vertexProgram & 1, 1u) << "program handles are odd";
    const float c4[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    ASSERT_EQ(device->SetVertexShaderConstant(4, c4, 1), D3D_OK);
    EXPECT_EQ(device->SetVertexShaderConstant(95, c4, 2), D3DERR_INVALIDCALL);
    IDirect3DVertexBuffer8* buffer = nullptr;
    const std::vector<ColorVertex> quad = rectangle(-1, 1, 1, -1, 0.25f, 0xFF00FF00);
    ASSERT_EQ(device->CreateVertexBuffer(static_cast<UINT>(quad.size() * sizeof(ColorVertex)), 0, 0, D3DPOOL_DEFAULT, &buffer),
              D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quad.data(), quad.size() * sizeof(ColorVertex));
    buffer->Unlock();
    device->SetStreamSource(0, buffer, sizeof(ColorVertex));
    ASSERT_EQ(device->SetVertexShader(vertexProgram), D3D_OK);
    // With the fixed-function pixel stage (stage 0 modulates a missing texture, white, by diffuse).
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    EXPECT_TRUE(sameColor(color(7, 7), 0xFF336699)) << std::hex << color(7, 7);
    EXPECT_NEAR(depths()[7 * kSize + 7], 0.25f, 1e-5f);  // Direct3D's depth from the program's oPos

    // With a pixel program reading c0 and the interpolated colour.
    Code pixelCode("ps.1.1\nmul r0, v0, c0\n");
    DWORD pixelProgram = 0;
    ASSERT_EQ(device->CreatePixelShader(pixelCode.tokens(), &pixelProgram), D3D_OK);
    const float c0[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    ASSERT_EQ(device->SetPixelShaderConstant(0, c0, 1), D3D_OK);
    EXPECT_EQ(device->SetPixelShaderConstant(8, c0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetPixelShader(pixelProgram), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    EXPECT_TRUE(sameColor(color(7, 7), 0xFF333300)) << std::hex << color(7, 7);

    // The same pixel program behind the fixed-function vertex stage (vertex colour green).
    ASSERT_EQ(device->SetVertexShader(kColorFormat), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    EXPECT_TRUE(sameColor(color(7, 7), 0xFF008000)) << std::hex << color(7, 7);
    EXPECT_EQ(kx::liveObjects().programs, before.programs + 2);

    // Deleting the bound programs falls back to fixed function.
    ASSERT_EQ(device->DeletePixelShader(pixelProgram), D3D_OK);
    ASSERT_EQ(device->DeleteVertexShader(vertexProgram), D3D_OK);
    EXPECT_EQ(device->DeleteVertexShader(vertexProgram), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetPixelShader(pixelProgram), D3DERR_INVALIDCALL);
    EXPECT_EQ(kx::liveObjects().programs, before.programs);
    ASSERT_EQ(device->SetVertexShader(kColorFormat), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    EXPECT_TRUE(sameColor(color(7, 7), 0xFF00FF00));
    device->SetStreamSource(0, nullptr, 0);
    buffer->Release();
}

// The scalar instructions read the w of their swizzled source, as Direct3D 8 defines them: the
// component a replicate swizzle names (the last letter of a shorter one), w when none is written.
TEST_F(DeviceTest, ScalarInstructionsReadTheSwizzlesLastComponent)
{
    SetUpDevice();
    const float constants[3][4] = {{1.0f, 4.0f, 0.5f, 2.0f}, {-1.0f, -2.0f, -3.0f, -0.5f}, {1.0f, 1.5f, 1.25f, 1.75f}};
    ASSERT_EQ(device->SetVertexShaderConstant(4, constants, 3), D3D_OK);  // c4, c5, c6
    struct Case {
        const char* instruction;
        float red, green, blue;
    };
    const float halfRoot = 0.70711f;
    const Case cases[] = {
        {"rcp r0, c4.y", 0.25f, 0.25f, 0.25f},
        {"rcp r0, c4.zy", 0.25f, 0.25f, 0.25f},
        {"rcp r0, c4", 0.5f, 0.5f, 0.5f},
        {"rsq r0, c4.y", 0.5f, 0.5f, 0.5f},
        {"rsq r0, c4", halfRoot, halfRoot, halfRoot},
        {"exp r0, c5.y", 0.25f, 0.25f, 0.25f},
        {"exp r0, c5", halfRoot, halfRoot, halfRoot},
        {"log r0, c6.y", 0.58496f, 0.58496f, 0.58496f},
        {"log r0, c6", 0.80735f, 0.80735f, 0.80735f},
        {"expp r0, c5.y", 0.25f, 0.0f, 0.25f},
        {"expp r0, c5", 0.5f, 0.5f, halfRoot},
        {"logp r0, c6.z", 0.0f, 1.0f, 0.32193f},
        {"logp r0, c6", 0.0f, 1.0f, 0.80735f},
    };
    const std::vector<ColorVertex> quad = rectangle(-1, 1, 1, -1, 0.5f, 0xFFFFFFFF);
    for (const Case& c : cases) {
        Code code(std::string("vs.1.1\nmov oPos, v0\n") + c.instruction + "\nmov oD0, r0\n");
        DWORD program = 0;
        ASSERT_EQ(device->CreateVertexShader(kPositionDeclaration, code.tokens(), &program, 0), D3D_OK) << c.instruction;
        IDirect3DVertexBuffer8* buffer = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(static_cast<UINT>(quad.size() * sizeof(ColorVertex)), 0, 0, D3DPOOL_DEFAULT,
                                             &buffer),
                  D3D_OK);
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, quad.data(), quad.size() * sizeof(ColorVertex));
        buffer->Unlock();
        device->SetStreamSource(0, buffer, sizeof(ColorVertex));
        device->SetVertexShader(program);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        const DWORD expected = 0xFF000000u | static_cast<DWORD>(std::lround(c.red * 255)) << 16 |
                               static_cast<DWORD>(std::lround(c.green * 255)) << 8 |
                               static_cast<DWORD>(std::lround(c.blue * 255));
        EXPECT_TRUE(sameColor(color(7, 7), expected)) << c.instruction << ": " << std::hex << color(7, 7);
        device->SetVertexShader(kColorFormat);
        device->SetStreamSource(0, nullptr, 0);
        buffer->Release();
        device->DeleteVertexShader(program);
    }
}

// The alpha test (D3DRS_ALPHATESTENABLE, ALPHAFUNC, ALPHAREF) judges a pixel program's colour
// as it judges the fixed-function one.
TEST_F(DeviceTest, AlphaTestJudgesAPixelProgramsColor)
{
    SetUpDevice();
    Code pixelCode("ps.1.1\nmov r0, v0\n");
    DWORD pixelProgram = 0;
    ASSERT_EQ(device->CreatePixelShader(pixelCode.tokens(), &pixelProgram), D3D_OK);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    struct Case {
        DWORD func, reference;
        bool drawn;
    };
    const Case cases[] = {{D3DCMP_GREATER, 0x80, false}, {D3DCMP_GREATER, 0x3F, true}, {D3DCMP_EQUAL, 0x40, true},
                          {D3DCMP_LESS, 0x40, false},   {D3DCMP_NEVER, 0x00, false}, {D3DCMP_ALWAYS, 0xFF, true}};
    for (DWORD program : {pixelProgram, DWORD{0}}) {
        device->SetPixelShader(program);
        for (const Case& c : cases) {
            device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
            device->SetRenderState(D3DRS_ALPHAREF, c.reference);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
            draw(kColorFormat, rectangle(-1, 1, 1, -1, 0.5f, 0x4000FF00), D3DPT_TRIANGLELIST, 2);
            EXPECT_TRUE(sameColor(color(7, 7), c.drawn ? 0xFF00FF00 : 0xFF000000))
                << (program != 0 ? "program" : "fixed function") << ", function " << c.func << ", reference "
                << c.reference << ": " << std::hex << color(7, 7);
        }
    }
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->DeletePixelShader(pixelProgram);
}

TEST_F(DeviceTest, PixelProgramSamplesTheBoundCubeTexture)
{
    SetUpDevice();
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube), D3D_OK);
    const DWORD faces[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0), D3D_OK);
        std::memcpy(locked.pBits, &faces[face], 4);
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    // The vertex program sends c5 as texture coordinates; the pixel program samples stage 0.
    Code vertexCode("vs.1.1\nmov oPos, v0\nmov oT0, c5\n");
    Code pixelCode("ps.1.1\ntex t0\nmov r0, t0\n");
    DWORD vertexProgram = 0, pixelProgram = 0;
    ASSERT_EQ(device->CreateVertexShader(kPositionDeclaration, vertexCode.tokens(), &vertexProgram, 0), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(pixelCode.tokens(), &pixelProgram), D3D_OK);
    device->SetVertexShader(vertexProgram);
    device->SetPixelShader(pixelProgram);
    device->SetTexture(0, cube);
    struct Case {
        float direction[4];
        DWORD expected;
    };
    const Case cases[] = {{{1, 0.1f, 0.2f, 0}, faces[0]}, {{-1, 0.1f, 0.2f, 0}, faces[1]}, {{0.1f, 1, 0.2f, 0}, faces[2]},
                          {{0.1f, -1, 0.2f, 0}, faces[3]}, {{0.1f, 0.2f, 1, 0}, faces[4]}, {{0.1f, 0.2f, -1, 0}, faces[5]}};
    IDirect3DVertexBuffer8* buffer = nullptr;
    const std::vector<ColorVertex> quad = rectangle(-1, 1, 1, -1, 0.5f, 0xFFFFFFFF);
    ASSERT_EQ(device->CreateVertexBuffer(static_cast<UINT>(quad.size() * sizeof(ColorVertex)), 0, 0, D3DPOOL_DEFAULT, &buffer),
              D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quad.data(), quad.size() * sizeof(ColorVertex));
    buffer->Unlock();
    device->SetStreamSource(0, buffer, sizeof(ColorVertex));
    for (const Case& c : cases) {
        device->SetVertexShaderConstant(5, c.direction, 1);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        EXPECT_TRUE(sameColor(color(7, 7), c.expected)) << std::hex << color(7, 7) << " expected " << c.expected;
    }
    device->SetStreamSource(0, nullptr, 0);
    device->SetTexture(0, nullptr);
    buffer->Release();
    cube->Release();
    device->SetVertexShader(kColorFormat);
    device->SetPixelShader(0);
    device->DeleteVertexShader(vertexProgram);
    device->DeletePixelShader(pixelProgram);
}

TEST_F(DeviceTest, RefusesBadProgramsAndDeclarations)
{
    SetUpDevice();
    Code vertexCode("vs.1.1\nmov oPos, v0\n");
    Code pixelCode("ps.1.1\nmov r0, v0\n");
    DWORD handle = 1234;
    const DWORD unknownToken[] = {D3DVSD_STREAM(0), 0xA0000000u, D3DVSD_END()};
    EXPECT_LT(device->CreateVertexShader(unknownToken, vertexCode.tokens(), &handle, 0), 0);
    EXPECT_EQ(handle, 0u);
    const DWORD badStream[] = {D3DVSD_STREAM(9), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
    EXPECT_LT(device->CreateVertexShader(badStream, vertexCode.tokens(), &handle, 0), 0);
    const DWORD garbage[] = {0x12345678u, 0, 0xFFFFu};
    EXPECT_LT(device->CreateVertexShader(kPositionDeclaration, garbage, &handle, 0), 0);
    EXPECT_LT(device->CreateVertexShader(kPositionDeclaration, pixelCode.tokens(), &handle, 0), 0);
    EXPECT_LT(device->CreatePixelShader(vertexCode.tokens(), &handle), 0);
    EXPECT_LT(device->CreatePixelShader(garbage, &handle), 0);
    EXPECT_EQ(device->SetVertexShader(0x10001), D3DERR_INVALIDCALL);  // an odd handle never created
}

}  // namespace
}  // namespace devicetest

namespace devicetest {
namespace {

// The lit pass of the demo draws with a vertex program over the depth the fixed-function ambient
// pass wrote, with LESSEQUAL: both stages must arrive at the same depth for every pixel.
TEST_F(DeviceTest, ProgramAndFixedFunctionAgreeOnDepth)
{
    SetUpDevice();
    D3DMATRIX world = {{{0.9f, 0.1f, 0.3f, 0}, {-0.2f, 0.8f, 0.1f, 0}, {0.3f, -0.1f, 0.7f, 0}, {0.1f, -0.2f, 3.3f, 1}}};
    // Direct3D's left-handed perspective (fov 1 radian, square, 0.1 .. 100).
    const float h = 1.0f / std::tan(0.5f), zf = 100, zn = 0.1f;
    D3DMATRIX projection = {{{h, 0, 0, 0}, {0, h, 0, 0}, {0, 0, zf / (zf - zn), 1}, {0, 0, -zn * zf / (zf - zn), 0}}};
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    // The demo's product: world x projection (view is the identity), sent transposed.
    D3DMATRIX all{}, transposed{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            all.m[i][j] = world.m[i][0] * projection.m[0][j] + world.m[i][1] * projection.m[1][j] +
                          world.m[i][2] * projection.m[2][j] + world.m[i][3] * projection.m[3][j];
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            transposed.m[i][j] = all.m[j][i];
        }
    }
    std::vector<ColorVertex> triangles;
    for (int i = 0; i < 12; ++i) {  // a fan of slanted triangles at odd depths
        const float a = static_cast<float>(i) * 0.52f, b = a + 0.52f;
        triangles.push_back({0.05f, -0.03f, 0.4f, 0xFF0000FF});
        triangles.push_back({std::cos(a) * 1.3f, std::sin(a) * 1.3f, 1.7f + 0.3f * std::sin(3 * a), 0xFF0000FF});
        triangles.push_back({std::cos(b) * 1.3f, std::sin(b) * 1.3f, 1.7f + 0.3f * std::sin(3 * b), 0xFF0000FF});
    }
    draw(kColorFormat, triangles, D3DPT_TRIANGLELIST, 12);
    const std::vector<DWORD> before = colors();

    Code vertexCode("vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, c4\n");
    DWORD program = 0;
    ASSERT_EQ(device->CreateVertexShader(kPositionDeclaration, vertexCode.tokens(), &program, 0), D3D_OK);
    device->SetVertexShaderConstant(0, &transposed, 4);
    const float green[4] = {0, 1, 0, 1};
    device->SetVertexShaderConstant(4, green, 1);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    IDirect3DVertexBuffer8* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(static_cast<UINT>(triangles.size() * sizeof(ColorVertex)), 0, 0, D3DPOOL_DEFAULT,
                                         &buffer),
              D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, triangles.data(), triangles.size() * sizeof(ColorVertex));
    buffer->Unlock();
    device->SetStreamSource(0, buffer, sizeof(ColorVertex));
    device->SetVertexShader(program);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 12), D3D_OK);
    const std::vector<DWORD> after = colors();
    int drawn = 0, missed = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == 0xFF0000FF) {
            ++drawn;
            missed += after[i] != 0xFF00FF00u;
        }
    }
    EXPECT_GT(drawn, 500);
    EXPECT_EQ(missed, 0) << "of " << drawn << " pixels";
    device->SetStreamSource(0, nullptr, 0);
    device->SetVertexShader(kColorFormat);
    device->DeleteVertexShader(program);
    buffer->Release();
}

}  // namespace
}  // namespace devicetest
