// Transforms and depth values, vertex formats and strides, primitive types, culling and fill.
#include "device_fixture.h"

#include <cmath>
#include <cstring>

namespace devicetest {
namespace {

D3DMATRIX identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

D3DMATRIX product(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k) {
                r.m[i][j] += a.m[i][k] * b.m[k][j];
            }
        }
    }
    return r;
}

// Direct3D's left-handed perspective: depth 0 at the near plane, 1 at the far plane.
D3DMATRIX perspective(float fovY, float aspect, float zn, float zf)
{
    const float h = 1.0f / std::tan(fovY / 2), w = h / aspect;
    D3DMATRIX m{};
    m.m[0][0] = w;
    m.m[1][1] = h;
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

TEST_F(DeviceTest, TransformsRowVectorsThroughWorldViewProjection)
{
    SetUpDevice();
    D3DMATRIX world = identity(), view = identity();
    world.m[3][0] = 0.5f;  // translate x by 0.5, then the camera moves the scene 4 units away
    view.m[3][2] = 4.0f;
    const D3DMATRIX projection = perspective(1.0f, 1.0f, 1.0f, 10.0f);
    ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    // A triangle whose far-left corner is at object (-0.5, 0.5, z): after the world move, x = 0.
    const float z = 1.0f;
    draw(kColorFormat, std::vector<ColorVertex>{{-0.5f, 0.5f, z, 0xFFFFFFFF}, {0.5f, -0.5f, z, 0xFFFFFFFF},
                                                {-0.5f, -0.5f, z, 0xFFFFFFFF}},
         D3DPT_TRIANGLELIST, 1);
    const D3DMATRIX all = product(product(world, view), projection);
    auto clip = [&](float x, float y, float zz, int column) {
        return x * all.m[0][column] + y * all.m[1][column] + zz * all.m[2][column] + all.m[3][column];
    };
    const std::vector<float> depth = depths();
    const std::vector<DWORD> c = colors();
    // Expected position of the bottom-left corner on screen and depth everywhere (a plane
    // parallel to the screen): z / w of Direct3D.
    const float w = clip(-0.5f, -0.5f, z, 3);
    const float expectedDepth = clip(-0.5f, -0.5f, z, 2) / w;
    const float screenX = (clip(-0.5f, -0.5f, z, 0) / w + 1) * kSize / 2;  // left edge column
    const float screenY = (1 - clip(-0.5f, -0.5f, z, 1) / w) * kSize / 2;  // bottom edge row
    const int insideX = static_cast<int>(screenX) + 2, insideY = static_cast<int>(screenY) - 2;
    ASSERT_GE(insideX, 0);
    ASSERT_LT(insideY, kSize);
    EXPECT_TRUE(sameColor(c[insideY * kSize + insideX], 0xFFFFFFFF));
    EXPECT_TRUE(sameColor(c[insideY * kSize + static_cast<int>(screenX) - 2], 0xFF000000));  // left of the edge
    EXPECT_TRUE(sameColor(c[(static_cast<int>(screenY) + 2) * kSize + insideX], 0xFF000000));  // below
    EXPECT_NEAR(depth[insideY * kSize + insideX], expectedDepth, 1e-4f);
    EXPECT_NEAR(depth[0], 1.0f, 1e-6f);
}

TEST_F(DeviceTest, ReadsEveryVertexFormatWithItsStride)
{
    SetUpDevice();
    // 0x2: position only, drawn white (no lighting, no colour).
    struct P {
        float x, y, z;
    };
    draw(D3DFVF_XYZ, std::vector<P>{{-1, 1, 0.5f}, {0, 1, 0.5f}, {-1, 0, 0.5f}}, D3DPT_TRIANGLELIST, 1);
    EXPECT_TRUE(sameColor(color(2, 2), 0xFFFFFFFF));
    // 0x42 with D3DCOLOR's byte order: 0xAARRGGBB.
    draw(kColorFormat, std::vector<ColorVertex>{{0, 1, 0.5f, 0xFF123456}, {1, 1, 0.5f, 0xFF123456}, {0, 0, 0.5f, 0xFF123456}},
         D3DPT_TRIANGLELIST, 1);
    EXPECT_TRUE(sameColor(color(34, 2), 0xFF123456));
    // 0x12: position and normal; lighting off leaves white.
    struct PN {
        float x, y, z, nx, ny, nz;
    };
    draw(D3DFVF_XYZ | D3DFVF_NORMAL, std::vector<PN>{{-1, 0, 0.5f, 0, 0, -1}, {0, 0, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}},
         D3DPT_TRIANGLELIST, 1);
    EXPECT_TRUE(sameColor(color(2, 34), 0xFFFFFFFF));
    // 0x140312 (the model's 56-byte vertex: position, normal, uv, two 3-float sets) with a
    // diffuse-free pipeline: a texture-less stage 0 keeps white; what counts is the stride.
    struct Model {
        float x, y, z, nx, ny, nz, u, v, t[3], b[3];
    };
    static_assert(sizeof(Model) == 56);
    const DWORD modelFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE2(0) |
                              D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE3(2);
    EXPECT_EQ(modelFormat, 0x140312u);
    draw(modelFormat,
         std::vector<Model>{{0, 0, 0.5f, 0, 0, -1, 0, 0, {}, {}}, {1, 0, 0.5f, 0, 0, -1, 1, 0, {}, {}},
                            {0, -1, 0.5f, 0, 0, -1, 0, 1, {}, {}}},
         D3DPT_TRIANGLELIST, 1);
    EXPECT_TRUE(sameColor(color(34, 34), 0xFFFFFFFF));
    EXPECT_TRUE(sameColor(color(62, 62), 0xFF000000));  // beyond the triangle's diagonal
}

TEST_F(DeviceTest, PretransformedVerticesAreScreenPixels)
{
    SetUpDevice();
    struct Screen {
        float x, y, z, rhw;
        DWORD color;
    };
    // Pixel edges 8 and 24 across, 4 and 12 down (y grows downwards), depth 0.25.
    const DWORD c = 0xFF10E010;
    draw(D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
         std::vector<Screen>{{8, 4, 0.25f, 1, c}, {24, 4, 0.25f, 1, c}, {8, 12, 0.25f, 1, c}, {24, 12, 0.25f, 1, c}},
         D3DPT_TRIANGLESTRIP, 2);
    const std::vector<DWORD> pixels = colors();
    int lit = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
            lit += inside;
            EXPECT_EQ(sameColor(pixels[y * kSize + x], c), inside) << x << ", " << y;
        }
    }
    EXPECT_EQ(lit, 128);
    EXPECT_NEAR(depths()[5 * kSize + 9], 0.25f, 1e-5f);
}

TEST_F(DeviceTest, DrawsEveryPrimitiveTypeFromTheStartVertex)
{
    struct Case {
        D3DPRIMITIVETYPE type;
        UINT primitives;
        int litPixels;  // expected count of non-black pixels
    };
    // Vertices 1.. form a 16 x 16 square; one triangle of it leaves the diagonal's pixels, whose
    // centres lie on its lower-right edge, to the other. Vertex 0 is junk, skipped by start 1.
    const float a = pixelX(24) - 0.5f / 32, b = pixelX(40) - 0.5f / 32;  // pixel edges 24 and 40
    const float top = -a, bottom = -b;
    const DWORD w = 0xFFFFFFFF;
    const std::vector<ColorVertex> list = {{5, 5, 0.5f, w},      {a, top, 0.5f, w},    {b, top, 0.5f, w},
                                           {a, bottom, 0.5f, w}, {b, top, 0.5f, w},    {b, bottom, 0.5f, w},
                                           {a, bottom, 0.5f, w}};
    const std::vector<ColorVertex> strip = {{5, 5, 0.5f, w}, {a, top, 0.5f, w}, {b, top, 0.5f, w},
                                            {a, bottom, 0.5f, w}, {b, bottom, 0.5f, w}};
    const std::vector<ColorVertex> fan = {{5, 5, 0.5f, w}, {a, top, 0.5f, w}, {b, top, 0.5f, w},
                                          {b, bottom, 0.5f, w}, {a, bottom, 0.5f, w}};
    SetUpDevice();
    for (const auto& [vertices, c] : {std::pair{list, Case{D3DPT_TRIANGLELIST, 2, 256}},
                                      std::pair{strip, Case{D3DPT_TRIANGLESTRIP, 2, 256}},
                                      std::pair{fan, Case{D3DPT_TRIANGLEFAN, 2, 256}},
                                      std::pair{list, Case{D3DPT_TRIANGLELIST, 1, 120}}}) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        draw(kColorFormat, vertices, c.type, c.primitives, 1);
        int lit = 0;
        for (DWORD pixel : colors()) {
            lit += (pixel & 0xFFFFFF) != 0;
        }
        EXPECT_EQ(lit, c.litPixels) << "type " << c.type;
    }
    // Points and lines light single pixels at the vertices' centres.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    draw(kColorFormat, std::vector<ColorVertex>{{pixelX(3), pixelY(5), 0.5f, w}, {pixelX(10), pixelY(5), 0.5f, w}},
         D3DPT_POINTLIST, 2);
    EXPECT_TRUE(sameColor(color(3, 5), w));
    EXPECT_TRUE(sameColor(color(10, 5), w));
    draw(kColorFormat, std::vector<ColorVertex>{{pixelX(0), pixelY(20), 0.5f, w}, {pixelX(50), pixelY(20), 0.5f, w},
                                                {pixelX(50), pixelY(40), 0.5f, w}},
         D3DPT_LINESTRIP, 2);
    EXPECT_TRUE(sameColor(color(30, 20), w));
    EXPECT_TRUE(sameColor(color(50, 30), w));
    // A draw beyond the buffer's end fails.
    IDirect3DVertexBuffer8* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(3 * sizeof(ColorVertex), 0, kColorFormat, D3DPOOL_DEFAULT, &buffer), D3D_OK);
    device->SetStreamSource(0, buffer, sizeof(ColorVertex));
    device->SetVertexShader(kColorFormat);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), D3DERR_INVALIDCALL);
    device->SetStreamSource(0, nullptr, 0);
    buffer->Release();
}

// Buffers kept across draws and buffers made anew draw what they hold now: drawn in turn, after
// a new upload, and after a release that lets GL give the name to the next buffer.
TEST_F(DeviceTest, EveryBufferDrawsWhatItHoldsNow)
{
    SetUpDevice();
    auto filled = [&](DWORD color) {
        const std::vector<ColorVertex> vertices = rectangle(-1, 1, 1, -1, 0.5f, color);
        IDirect3DVertexBuffer8* buffer = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(static_cast<UINT>(vertices.size() * sizeof(ColorVertex)), 0, kColorFormat,
                                             D3DPOOL_DEFAULT, &buffer),
                  D3D_OK);
        BYTE* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(ColorVertex));
        EXPECT_EQ(buffer->Unlock(), D3D_OK);
        return buffer;
    };
    auto drawn = [&](IDirect3DVertexBuffer8* buffer) {
        device->SetStreamSource(0, buffer, sizeof(ColorVertex));
        device->SetVertexShader(kColorFormat);
        device->BeginScene();
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        device->EndScene();
        return color(5, 5);
    };
    IDirect3DVertexBuffer8* red = filled(0xFFFF0000);
    IDirect3DVertexBuffer8* green = filled(0xFF00FF00);
    for (int turn = 0; turn < 2; ++turn) {
        EXPECT_TRUE(sameColor(drawn(red), 0xFFFF0000)) << turn;
        EXPECT_TRUE(sameColor(drawn(green), 0xFF00FF00)) << turn;
    }
    BYTE* data = nullptr;
    ASSERT_EQ(red->Lock(0, 0, &data, 0), D3D_OK);
    for (int v = 0; v < 6; ++v) {
        reinterpret_cast<ColorVertex*>(data)[v].color = 0xFFFFFF00;
    }
    ASSERT_EQ(red->Unlock(), D3D_OK);
    EXPECT_TRUE(sameColor(drawn(red), 0xFFFFFF00));
    // The same layout over another stride reads every second vertex: the lower left half.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    device->SetStreamSource(0, green, 2 * sizeof(ColorVertex));
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    device->EndScene();
    EXPECT_TRUE(sameColor(color(5, 58), 0xFF00FF00));
    EXPECT_TRUE(sameColor(color(58, 5), 0xFF000000));
    EXPECT_TRUE(sameColor(drawn(green), 0xFF00FF00));
    device->SetStreamSource(0, nullptr, 0);
    red->Release();
    green->Release();
    IDirect3DVertexBuffer8* blue = filled(0xFF0000FF);
    EXPECT_TRUE(sameColor(drawn(blue), 0xFF0000FF)) << "a released buffer's vertex array stood for the new buffer";
    device->SetStreamSource(0, nullptr, 0);
    blue->Release();
}

// A dynamic buffer refilled as a stream: D3DLOCK_DISCARD gets fresh storage and D3DLOCK_NOOVERWRITE
// writes a range no draw reads, so neither waits for the draws already given; every draw still
// shows what its range held when it was given. On a buffer that is not dynamic both promises are
// ignored, as Direct3D ignores them.
TEST_F(DeviceTest, DynamicLocksWaitForNoDraw)
{
    SetUpDevice();
    const UINT rectangleBytes = 6 * sizeof(ColorVertex);
    auto fill = [&](IDirect3DVertexBuffer8* buffer, UINT first, float x0, float x1, DWORD color, DWORD flags) {
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(first * sizeof(ColorVertex), rectangleBytes, &data, flags), D3D_OK);
        const std::vector<ColorVertex> vertices = rectangle(x0, 1, x1, -1, 0.5f, color);
        std::memcpy(data, vertices.data(), rectangleBytes);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
    };
    auto drawFrom = [&](IDirect3DVertexBuffer8* buffer, UINT first) {
        device->SetStreamSource(0, buffer, sizeof(ColorVertex));
        device->SetVertexShader(kColorFormat);
        device->BeginScene();
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, first, 2), D3D_OK);
        device->EndScene();
    };
    IDirect3DVertexBuffer8* stream = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(2 * rectangleBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kColorFormat,
                                         D3DPOOL_DEFAULT, &stream),
              D3D_OK);
    const unsigned long ordered = kx::testing::orderedBufferUploads();
    fill(stream, 0, -1, 0, 0xFFFF0000, D3DLOCK_DISCARD);  // left half red
    drawFrom(stream, 0);
    fill(stream, 6, 0, 1, 0xFF00FF00, D3DLOCK_NOOVERWRITE);  // right half green, beside the red
    drawFrom(stream, 6);
    EXPECT_EQ(kx::testing::orderedBufferUploads(), ordered) << "a dynamic lock waited for the draws";
    EXPECT_TRUE(sameColor(color(10, 32), 0xFFFF0000)) << std::hex << color(10, 32);
    EXPECT_TRUE(sameColor(color(50, 32), 0xFF00FF00)) << std::hex << color(50, 32);
    // Discarded again while those draws may still read the old storage: they keep it.
    fill(stream, 0, -1, 0, 0xFF0000FF, D3DLOCK_DISCARD);
    drawFrom(stream, 0);
    EXPECT_EQ(kx::testing::orderedBufferUploads(), ordered);
    EXPECT_TRUE(sameColor(color(10, 32), 0xFF0000FF)) << std::hex << color(10, 32);
    EXPECT_TRUE(sameColor(color(50, 32), 0xFF00FF00)) << std::hex << color(50, 32);

    IDirect3DVertexBuffer8* fixed = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(2 * rectangleBytes, D3DUSAGE_WRITEONLY, kColorFormat, D3DPOOL_DEFAULT, &fixed),
              D3D_OK);
    fill(fixed, 0, -1, 1, 0xFFFFFF00, D3DLOCK_NOOVERWRITE);
    EXPECT_EQ(kx::testing::orderedBufferUploads(), ordered + 1);
    drawFrom(fixed, 0);
    EXPECT_TRUE(sameColor(color(50, 32), 0xFFFFFF00));
    device->SetStreamSource(0, nullptr, 0);
    stream->Release();
    fixed->Release();
}

// D3DRS_SHADEMODE flat: each triangle takes the colours of its first vertex (in a strip the
// triangle's own first: vertex i for triangle i), with the fixed-function pixel and a program's.
TEST_F(DeviceTest, FlatShadingColoursEachTriangleFromItsFirstVertex)
{
    SetUpDevice();
    const DWORD red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;
    // A strip over the screen: triangle 0 (v0 v1 v2) on the upper left, triangle 1 (v1 v2 v3) on
    // the lower right.
    const std::vector<ColorVertex> strip = {{-1, 1, 0.5f, red}, {1, 1, 0.5f, green}, {-1, -1, 0.5f, blue},
                                            {1, -1, 0.5f, white}};
    Code pixelCode("ps.1.1\nmov r0, v0\n");
    DWORD pixelProgram = 0;
    ASSERT_EQ(device->CreatePixelShader(pixelCode.tokens(), &pixelProgram), D3D_OK);
    for (DWORD program : {DWORD{0}, pixelProgram}) {
        device->SetPixelShader(program);
        const char* what = program != 0 ? "program" : "fixed function";
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        draw(kColorFormat, strip, D3DPT_TRIANGLESTRIP, 2);
        EXPECT_TRUE(sameColor(color(10, 10), red, 0)) << what << std::hex << ": " << color(10, 10);
        EXPECT_TRUE(sameColor(color(40, 20), red, 0)) << what << std::hex << ": " << color(40, 20);
        EXPECT_TRUE(sameColor(color(53, 53), green, 0)) << what << std::hex << ": " << color(53, 53);
        EXPECT_TRUE(sameColor(color(20, 50), green, 0)) << what << std::hex << ": " << color(20, 50);
        // Gouraud again: the colours blend.
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        draw(kColorFormat, strip, D3DPT_TRIANGLESTRIP, 2);
        EXPECT_FALSE(sameColor(color(40, 20), red, 40)) << what << std::hex << ": " << color(40, 20);
    }
    device->SetPixelShader(0);
    device->DeletePixelShader(pixelProgram);
}

TEST_F(DeviceTest, CullsByTheWindingSeenOnScreen)
{
    SetUpDevice();
    const DWORD w = 0xFFFFFFFF;
    // Clockwise on a y-down screen: top-left, top-right, bottom-left.
    const std::vector<ColorVertex> clockwise = {{-1, 1, 0.5f, w}, {1, 1, 0.5f, w}, {-1, -1, 0.5f, w}};
    const std::vector<ColorVertex> counterClockwise = {{-1, 1, 0.5f, w}, {-1, -1, 0.5f, w}, {1, 1, 0.5f, w}};
    struct Case {
        DWORD cull;
        bool clockwiseDrawn, counterClockwiseDrawn;
    };
    for (const Case& c : {Case{D3DCULL_CW, false, true}, Case{D3DCULL_CCW, true, false}, Case{D3DCULL_NONE, true, true}}) {
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        for (int winding = 0; winding < 2; ++winding) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
            draw(kColorFormat, winding == 0 ? clockwise : counterClockwise, D3DPT_TRIANGLELIST, 1);
            const bool drawn = sameColor(color(5, 5), w);
            EXPECT_EQ(drawn, winding == 0 ? c.clockwiseDrawn : c.counterClockwiseDrawn)
                << "cull " << c.cull << " winding " << winding;
        }
    }
}

TEST_F(DeviceTest, WireframeDrawsOnlyTheEdges)
{
    SetUpDevice();
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    const DWORD w = 0xFFFFFFFF;
    draw(kColorFormat, rectangle(pixelX(8), pixelY(8), pixelX(56), pixelY(56), 0.5f, w), D3DPT_TRIANGLELIST, 2);
    EXPECT_TRUE(sameColor(color(30, 8), w));    // top edge
    EXPECT_TRUE(sameColor(color(8, 30), w));    // left edge
    EXPECT_TRUE(sameColor(color(20, 30), 0xFF000000));  // inside, off the diagonal
    EXPECT_TRUE(sameColor(color(40, 20), 0xFF000000));
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    draw(kColorFormat, rectangle(pixelX(8), pixelY(8), pixelX(56), pixelY(56), 0.5f, w), D3DPT_TRIANGLELIST, 2);
    EXPECT_TRUE(sameColor(color(20, 30), w));
}

}  // namespace
}  // namespace devicetest
