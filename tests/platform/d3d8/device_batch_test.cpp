// Draws collected into batches: each scene is drawn by a device that batches and by one made with
// KALVEX_NO_BATCHING=1, and the two pictures and GL draw counts are compared. Where GL computes
// the same positions (draws sharing one world transform) or the processor's are exact (integer
// translations of integer corners, as the text overlay has them) the pictures must be
// bit-identical; where the processor's product rounds otherwise (rotations, fractions) they may
// differ by at most 1 level on at most 0.1 % of the pixels.
#include "device_fixture.h"

#include "platform/d3dx8.h"

#include <cmath>
#include <functional>

namespace devicetest {
namespace {

D3DMATRIX translation(float x, float y, float z = 0.0f)
{
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

// Row-vector turns: about z (in the picture's plane) and about y, with a scale along x and y first.
D3DMATRIX turnZ(float angle, float scaleX = 1.0f, float scaleY = 1.0f)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {{{c * scaleX, s * scaleX, 0, 0}, {-s * scaleY, c * scaleY, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}
D3DMATRIX turnY(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

// A square of `edge` units with its lower left corner at the origin, four strip corners in the
// font's order: (0, 0), (0, e), (e, 0), (e, e).
std::vector<ColorVertex> stripSquare(float edge, DWORD color)
{
    return {{0, 0, 0.5f, color}, {0, edge, 0.5f, color}, {edge, 0, 0.5f, color}, {edge, edge, 0.5f, color}};
}

struct NormalVertex {  // 0x52
    float x, y, z, nx, ny, nz;
    DWORD color;
};
constexpr DWORD kNormalFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

struct Result {
    std::vector<DWORD> colors;
    long draws = 0;
};

class BatchTest : public DeviceTest {
protected:
    // Draws `scene` on a fresh device, batching or not, and reads the picture back.
    Result render(bool batching, const std::function<void()>& scene)
    {
        if (device != nullptr) {
            device->Release();
            device = nullptr;
        }
        if (!batching) {
            setenv("KALVEX_NO_BATCHING", "1", 1);
        }
        SetUpDevice();
        unsetenv("KALVEX_NO_BATCHING");
        // Pixel units with y up, as the text overlay sets its projection.
        D3DXMATRIX ortho;
        D3DXMatrixOrthoOffCenterLH(&ortho, 0, kSize, 0, kSize, -1, 1);
        device->SetTransform(D3DTS_PROJECTION, &ortho);
        const long before = kx::testing::glDrawCount(device);
        device->BeginScene();
        scene();
        device->EndScene();
        Result result;
        result.draws = kx::testing::glDrawCount(device) - before;
        result.colors = colors();
        return result;
    }

    // The scene both ways: the draw counts expected of each, and the pictures compared; the
    // pixels the scene lit.
    int compare(const std::function<void()>& scene, long batchedDraws, long unbatchedDraws, bool exact)
    {
        const Result plain = render(false, scene);
        const Result batched = render(true, scene);
        EXPECT_EQ(plain.draws, unbatchedDraws);
        EXPECT_EQ(batched.draws, batchedDraws);
        EXPECT_EQ(plain.colors.size(), batched.colors.size());
        if (plain.colors.size() != batched.colors.size()) {
            return 0;
        }
        int differing = 0, lit = 0;
        for (size_t i = 0; i < plain.colors.size(); ++i) {
            lit += (plain.colors[i] & 0xFFFFFF) != 0 ? 1 : 0;
            if (plain.colors[i] != batched.colors[i]) {
                ++differing;
                EXPECT_FALSE(exact) << "pixel " << i % kSize << ", " << i / kSize << ": " << std::hex
                                    << plain.colors[i] << " unbatched, " << batched.colors[i] << " batched";
                EXPECT_TRUE(sameColor(plain.colors[i], batched.colors[i], 1)) << "pixel " << i;
            }
        }
        EXPECT_LE(differing, static_cast<int>(plain.colors.size() / 1000));
        return lit;
    }

    // A vertex buffer holding `vertices`, set as stream 0 with its format.
    template <class Vertex>
    IDirect3DVertexBuffer8* stream(DWORD fvf, const std::vector<Vertex>& vertices, DWORD usage = D3DUSAGE_WRITEONLY)
    {
        IDirect3DVertexBuffer8* buffer = nullptr;
        const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(Vertex));
        EXPECT_EQ(device->CreateVertexBuffer(bytes, usage, fvf, D3DPOOL_DEFAULT, &buffer), D3D_OK);
        BYTE* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices.data(), bytes);
        buffer->Unlock();
        device->SetStreamSource(0, buffer, sizeof(Vertex));
        device->SetVertexShader(fvf);
        held.push_back(buffer);
        return buffer;
    }

    // Lighting on with a material reflecting ambient light fully: vertices without normals take
    // the ambient colour, as the overlay's text does.
    void ambientLighting(DWORD ambient)
    {
        D3DMATERIAL8 material{};
        material.Diffuse = material.Ambient = {1, 1, 1, 1};
        device->SetMaterial(&material);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_AMBIENT, ambient);
    }

    void TearDown() override
    {
        if (device != nullptr) {
            device->SetStreamSource(0, nullptr, 0);
        }
        for (IDirect3DVertexBuffer8* buffer : held) {
            buffer->Release();
        }
        DeviceTest::TearDown();
    }

    std::vector<IDirect3DVertexBuffer8*> held;
};

// Text-like strips at whole-unit places under each cull mode, and a colour change that ends one
// batch and starts the next: one GL draw per colour, the same pixels.
TEST_F(BatchTest, TextLikeStripsAreOneDrawPerStateWithTheSamePixels)
{
    // Culled faces tell a list wound the wrong way: one of the two cull modes draws nothing.
    int litUnder[4] = {};
    for (const DWORD cull : {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW}) {
        SCOPED_TRACE(cull);
        const auto scene = [&] {
            stream(kColorFormat, stripSquare(5, 0xFFFFFFFF));
            device->SetRenderState(D3DRS_CULLMODE, cull);
            for (int line = 0; line < 3; ++line) {
                ambientLighting(0x00402010u * static_cast<DWORD>(line + 1));
                for (int k = 0; k < 12; ++k) {
                    const D3DMATRIX place = translation(static_cast<float>(5 * k - 2), static_cast<float>(60 - 20 * line));
                    device->SetTransform(D3DTS_WORLD, &place);
                    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
                }
            }
        };
        litUnder[cull] = compare(scene, 3, 36, true);
    }
    EXPECT_GT(litUnder[D3DCULL_NONE], 0);
    EXPECT_EQ(litUnder[D3DCULL_NONE], litUnder[D3DCULL_CW] + litUnder[D3DCULL_CCW]);
}

// Rotated, scaled and fractional places; lists, fans and line strips (turned into lists).
TEST_F(BatchTest, TurnedAndFractionalPlacesStayWithinALevel)
{
    const std::vector<ColorVertex> shapes = {
        // list triangle
        {0, 0, 0.5f, 0xFFFF0000}, {6, 0, 0.5f, 0xFF00FF00}, {0, 6, 0.5f, 0xFF0000FF},
        // fan of three triangles
        {0, 0, 0.5f, 0xFFFFFF00}, {5, 0, 0.5f, 0xFFFFFF00}, {6, 4, 0.5f, 0xFF00FFFF}, {3, 7, 0.5f, 0xFF00FFFF},
        {0, 5, 0.5f, 0xFFFF00FF},
        // line strip of three lines
        {0, 0, 0.5f, 0xFFFFFFFF}, {7, 1, 0.5f, 0xFFFFFFFF}, {2, 6, 0.5f, 0xFFFFFFFF}, {7, 7, 0.5f, 0xFFFFFFFF},
    };
    struct Shape {
        D3DPRIMITIVETYPE type;
        UINT start, primitives;
    };
    for (const Shape shape : {Shape{D3DPT_TRIANGLELIST, 0, 1}, Shape{D3DPT_TRIANGLEFAN, 3, 3},
                              Shape{D3DPT_LINESTRIP, 8, 3}}) {
        SCOPED_TRACE(shape.type);
        const auto scene = [&] {
            stream(kColorFormat, shapes);
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);  // the shapes face the viewer
            for (int k = 0; k < 30; ++k) {
                D3DMATRIX world = turnZ(0.37f * static_cast<float>(k), 1.0f + 0.05f * static_cast<float>(k % 4), 1.1f);
                world.m[3][0] = 6.3f + 10.7f * static_cast<float>(k % 6);
                world.m[3][1] = 5.9f + 11.3f * static_cast<float>(k / 6);
                world.m[3][2] = 0.01f * static_cast<float>(k);
                device->SetTransform(D3DTS_WORLD, &world);
                device->DrawPrimitive(shape.type, shape.start, shape.primitives);
            }
        };
        EXPECT_GT(compare(scene, 1, 30, false), 0);
    }
    // Draws that share one world transform, however turned, keep it: GL computes the positions
    // exactly as draw by draw (as shadow volumes need against the surfaces they start on).
    const auto shared = [&] {
        stream(kColorFormat, shapes);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        D3DMATRIX world = turnZ(0.61f, 4.3f, 3.7f);
        world.m[3][0] = 30.3f, world.m[3][1] = 20.7f;
        device->SetTransform(D3DTS_WORLD, &world);
        for (UINT first : {0u, 3u}) {
            device->DrawPrimitive(first == 0 ? D3DPT_TRIANGLELIST : D3DPT_TRIANGLEFAN, first, first == 0 ? 1 : 3);
        }
    };
    EXPECT_GT(compare(shared, 1, 2, true), 0);
}

// Normals turned by the world transform under lighting keep every draw apart; with lighting off
// the normals are not read and the draws batch.
TEST_F(BatchTest, LitNormalsAreNeverBatched)
{
    const std::vector<NormalVertex> square = {{0, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF}, {0, 7, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                                              {7, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF}, {7, 7, 0.5f, 0, 0, -1, 0xFFFFFFFF}};
    for (const BOOL lighting : {TRUE, FALSE}) {
        SCOPED_TRACE(lighting);
        const auto scene = [&] {
            stream(kNormalFormat, square);
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            ambientLighting(0x00202020);
            D3DLIGHT8 light{};
            light.Type = D3DLIGHT_DIRECTIONAL;
            light.Diffuse = {1, 0.5f, 0.25f, 1};
            light.Direction = {0.3f, 0.2f, 1};
            device->SetLight(0, &light);
            device->LightEnable(0, TRUE);
            device->SetRenderState(D3DRS_LIGHTING, lighting);
            for (int k = 0; k < 8; ++k) {
                D3DMATRIX turn = turnY(0.15f * static_cast<float>(k));
                turn.m[3][0] = 8.0f * static_cast<float>(k);
                turn.m[3][1] = 20;
                device->SetTransform(D3DTS_WORLD, &turn);
                device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            }
        };
        EXPECT_GT(compare(scene, lighting ? 8 : 1, 8, lighting != FALSE), 0);
    }
}

// What the held-back draws read stays as it was when they were made: a lock of their buffer
// sends them first, a single draw goes with its own world transform, and a query counts them.
TEST_F(BatchTest, HeldDrawsSeeTheirOwnBufferTransformAndQuery)
{
    const auto rewritten = [&] {
        IDirect3DVertexBuffer8* buffer = stream(kColorFormat, stripSquare(9, 0xFFFF0000), D3DUSAGE_DYNAMIC);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        for (int k = 0; k < 3; ++k) {
            const D3DMATRIX place = translation(static_cast<float>(10 * k), 5);
            device->SetTransform(D3DTS_WORLD, &place);
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
        const std::vector<ColorVertex> green = stripSquare(9, 0xFF00FF00);
        std::memcpy(data, green.data(), green.size() * sizeof(ColorVertex));
        buffer->Unlock();
        for (int k = 0; k < 3; ++k) {
            const D3DMATRIX place = translation(static_cast<float>(10 * k), 30);
            device->SetTransform(D3DTS_WORLD, &place);
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
    };
    EXPECT_GT(compare(rewritten, 2, 6, true), 0);

    const auto single = [&] {
        stream(kColorFormat, stripSquare(9, 0xFF00FFFF));
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        const D3DMATRIX drawn = translation(20, 20), after = translation(40, 40);
        device->SetTransform(D3DTS_WORLD, &drawn);
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        device->SetTransform(D3DTS_WORLD, &after);
    };
    EXPECT_GT(compare(single, 1, 1, true), 0);

    device->Release();  // the last comparison's device
    device = nullptr;
    ASSERT_EQ(createDevice(), D3D_OK);  // asks whether this GL counts samples at all
    if (device->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr) != D3D_OK) {
        GTEST_SKIP() << "no occlusion queries";
    }
    DWORD counted[2] = {};
    for (const bool batching : {false, true}) {
        render(batching, [&] {
            stream(kColorFormat, stripSquare(4, 0xFFFFFFFF));
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            IDirect3DQuery9* query = nullptr;
            ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
            query->Issue(D3DISSUE_BEGIN);
            for (int k = 0; k < 5; ++k) {
                const D3DMATRIX place = translation(static_cast<float>(6 * k), 0);
                device->SetTransform(D3DTS_WORLD, &place);
                device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            }
            query->Issue(D3DISSUE_END);
            const D3DMATRIX outside = translation(50, 50);  // drawn after the end: not counted
            device->SetTransform(D3DTS_WORLD, &outside);
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            while (query->GetData(&counted[batching ? 1 : 0], sizeof(DWORD), D3DGETDATA_FLUSH) == S_FALSE) {
            }
            query->Release();
        });
    }
    EXPECT_EQ(counted[0], 5u * 16u);
    EXPECT_EQ(counted[1], counted[0]);
}

}  // namespace
}  // namespace devicetest
