// Index buffers as Direct3D 8 defines them: 16- and 32-bit indices, the base vertex index given
// with SetIndices and added to every index, the start index and primitive count of the draw, the
// checks that keep a draw inside its buffers, the device's reference to the buffer it holds, and
// the same indexed draw through a vertex program.
#include "device_fixture.h"

#include "platform/d3d8_stats.h"
#include "platform/d3dx8.h"

#include <cstdint>
#include <iterator>

namespace devicetest {
namespace {

static_assert(D3DFMT_INDEX16 == 101 && D3DFMT_INDEX32 == 102 && D3DRTYPE_INDEXBUFFER == 7, "Direct3D 8's values");

// Three rectangles side by side, six list vertices each: red on the left third, green in the
// middle, blue on the right. Vertex 6k + i is corner i of rectangle k.
constexpr DWORD kThirds[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
std::vector<ColorVertex> thirds()
{
    std::vector<ColorVertex> all;
    for (int k = 0; k < 3; ++k) {
        const float x0 = -1.0f + 2.0f * static_cast<float>(k) / 3.0f, x1 = x0 + 2.0f / 3.0f;
        for (const ColorVertex& v : rectangle(x0, -1, x1, 1, 0.5f, kThirds[k])) {
            all.push_back(v);
        }
    }
    return all;
}
// A pixel of each third inside the lower left triangle (corners 0, 1, 2) of its rectangle.
constexpr int kColumns[3] = {5, 26, 48};
constexpr int kRow = 48;

class IndexTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        SetUpDevice();
        const std::vector<ColorVertex> v = thirds();
        const UINT bytes = static_cast<UINT>(v.size() * sizeof(ColorVertex));
        ASSERT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kColorFormat, D3DPOOL_DEFAULT, &vertices), D3D_OK);
        BYTE* data = nullptr;
        ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, v.data(), bytes);
        ASSERT_EQ(vertices->Unlock(), D3D_OK);
        ASSERT_EQ(device->SetStreamSource(0, vertices, sizeof(ColorVertex)), D3D_OK);
        ASSERT_EQ(device->SetVertexShader(kColorFormat), D3D_OK);
    }

    void TearDown() override
    {
        if (device != nullptr) {
            device->SetStreamSource(0, nullptr, 0);
            device->SetIndices(nullptr, 0);
        }
        if (vertices != nullptr) {
            vertices->Release();
        }
        DeviceTest::TearDown();
    }

    // An index buffer of the format holding `indices`.
    IDirect3DIndexBuffer8* makeIndices(D3DFORMAT format, const std::vector<UINT>& indices, DWORD usage = 0)
    {
        const UINT size = format == D3DFMT_INDEX32 ? 4 : 2;
        IDirect3DIndexBuffer8* buffer = nullptr;
        EXPECT_EQ(device->CreateIndexBuffer(static_cast<UINT>(indices.size()) * size, usage, format, D3DPOOL_DEFAULT,
                                            &buffer),
                  D3D_OK);
        if (buffer != nullptr) {
            write(buffer, format, 0, indices);
        }
        return buffer;
    }

    static void write(IDirect3DIndexBuffer8* buffer, D3DFORMAT format, UINT first, const std::vector<UINT>& indices)
    {
        const UINT size = format == D3DFMT_INDEX32 ? 4 : 2;
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(first * size, static_cast<UINT>(indices.size()) * size, &data, 0), D3D_OK);
        for (size_t i = 0; i < indices.size(); ++i) {
            if (format == D3DFMT_INDEX32) {
                const std::uint32_t value = indices[i];
                std::memcpy(data + i * 4, &value, 4);
            } else {
                const auto value = static_cast<std::uint16_t>(indices[i]);
                std::memcpy(data + i * 2, &value, 2);
            }
        }
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
    }

    // Which thirds are drawn in their colour (bit k), the others black.
    unsigned drawnThirds()
    {
        const std::vector<DWORD> c = colors();
        unsigned drawn = 0;
        for (int k = 0; k < 3; ++k) {
            const DWORD pixel = c[kRow * kSize + kColumns[k]];
            if (sameColor(pixel, kThirds[k])) {
                drawn |= 1u << k;
            } else {
                EXPECT_TRUE(sameColor(pixel, 0xFF000000)) << "third " << k << ": " << std::hex << pixel;
            }
        }
        return drawn;
    }

    void clear() { device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0); }

    IDirect3DVertexBuffer8* vertices = nullptr;
};

// Vertex fetched = index + BaseVertexIndex; MinIndex and NumVertices count from the base.
TEST_F(IndexTest, AddsTheBaseVertexIndexToEveryIndexInBothFormats)
{
    struct Case {
        D3DFORMAT format;
        std::vector<UINT> indices;
        UINT base, minIndex, numVertices, startIndex, primitives;
        D3DPRIMITIVETYPE type;
        unsigned drawn;
    };
    const std::vector<Case> cases = {
        {D3DFMT_INDEX16, {0, 1, 2, 3, 4, 5}, 0, 0, 6, 0, 2, D3DPT_TRIANGLELIST, 0b001},
        {D3DFMT_INDEX16, {0, 1, 2, 3, 4, 5}, 6, 0, 6, 0, 2, D3DPT_TRIANGLELIST, 0b010},
        {D3DFMT_INDEX32, {0, 1, 2, 3, 4, 5}, 12, 0, 6, 0, 2, D3DPT_TRIANGLELIST, 0b100},
        // Indices 6..11 from base 6 reach the third rectangle; MinIndex says so.
        {D3DFMT_INDEX32, {6, 7, 8, 9, 10, 11}, 6, 6, 6, 0, 2, D3DPT_TRIANGLELIST, 0b100},
        // The start index skips the first rectangle's indices.
        {D3DFMT_INDEX16, {0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17}, 0, 0, 18, 6, 2, D3DPT_TRIANGLELIST, 0b100},
        // A strip over a rectangle's corners 0, 1, 2, 4 (bottom left, bottom right, top left, top right).
        {D3DFMT_INDEX16, {0, 1, 2, 4}, 6, 0, 5, 0, 2, D3DPT_TRIANGLESTRIP, 0b010},
        {D3DFMT_INDEX32, {0, 1, 2, 4}, 12, 0, 5, 0, 2, D3DPT_TRIANGLESTRIP, 0b100},
        // One triangle only: the lower left half of the middle rectangle.
        {D3DFMT_INDEX16, {0, 1, 2, 3, 4, 5}, 6, 0, 6, 0, 1, D3DPT_TRIANGLELIST, 0b010},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(n);
        IDirect3DIndexBuffer8* buffer = makeIndices(c.format, c.indices);
        ASSERT_NE(buffer, nullptr);
        D3DINDEXBUFFER_DESC desc{};
        ASSERT_EQ(buffer->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.Type, D3DRTYPE_INDEXBUFFER);
        EXPECT_EQ(desc.Size, c.indices.size() * (c.format == D3DFMT_INDEX32 ? 4 : 2));
        clear();
        ASSERT_EQ(device->SetIndices(buffer, c.base), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawIndexedPrimitive(c.type, c.minIndex, c.numVertices, c.startIndex, c.primitives), D3D_OK);
        device->EndScene();
        EXPECT_EQ(drawnThirds(), c.drawn);
        device->SetIndices(nullptr, 0);
        buffer->Release();
    }
}

// Draws that would read past the index buffer or the streams, or that have nothing to read,
// fail and draw nothing; a draw inside them still works afterwards.
TEST_F(IndexTest, RefusesDrawsOutsideItsBuffers)
{
    IDirect3DIndexBuffer8* buffer = makeIndices(D3DFMT_INDEX16, {0, 1, 2, 3, 4, 5});
    ASSERT_NE(buffer, nullptr);
    IDirect3DIndexBuffer8* far = makeIndices(D3DFMT_INDEX32, {0, 1, 2, 3, 4, 40000});
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2), D3DERR_INVALIDCALL) << "no indices set";
    struct Case {
        IDirect3DIndexBuffer8* indices;
        UINT base, minIndex, numVertices, startIndex, primitives;
        D3DPRIMITIVETYPE type;
        const char* why;
    };
    const Case cases[] = {
        {buffer, 0, 0, 6, 1, 2, D3DPT_TRIANGLELIST, "start index + count past the buffer"},
        {buffer, 0, 0, 6, 0, 3, D3DPT_TRIANGLELIST, "more primitives than indices"},
        {buffer, 13, 0, 6, 0, 2, D3DPT_TRIANGLELIST, "base + indices past the stream"},
        {buffer, 0, 0, 19, 0, 2, D3DPT_TRIANGLELIST, "vertex range past the stream"},
        {buffer, 0, 0, 0, 0, 2, D3DPT_TRIANGLELIST, "no vertices"},
        {buffer, 0, 0, 6, 0, 0, D3DPT_TRIANGLELIST, "no primitives"},
        {buffer, 0xFFFFFFFFu, 0, 6, 0, 2, D3DPT_TRIANGLELIST, "base beyond every index"},
        {far, 0, 0, 6, 0, 2, D3DPT_TRIANGLELIST, "an index past the stream"},
        {buffer, 0, 0, 6, 0, 2, static_cast<D3DPRIMITIVETYPE>(9), "no such primitive type"},
    };
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(device->SetIndices(c.indices, c.base), D3D_OK);
        EXPECT_EQ(device->DrawIndexedPrimitive(c.type, c.minIndex, c.numVertices, c.startIndex, c.primitives),
                  D3DERR_INVALIDCALL);
    }
    EXPECT_EQ(drawnThirds(), 0u);
    // The far index lies outside the draw's range: only the indices read count.
    ASSERT_EQ(device->SetIndices(far, 6), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 1), D3D_OK);
    ASSERT_EQ(device->SetIndices(buffer, 12), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2), D3D_OK);
    device->EndScene();
    EXPECT_EQ(drawnThirds(), 0b110u);
    IDirect3DIndexBuffer8* none = nullptr;
    EXPECT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateIndexBuffer(3, 0, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
    device->SetIndices(nullptr, 0);
    far->Release();
    buffer->Release();
}

// The device holds a reference to the buffer it draws from; GetIndices hands out another one; the
// live counts see index buffers; rewriting part of the indices between draws reaches the next one
// and leaves the draw's vertex array as it was.
TEST_F(IndexTest, HoldsItsBufferAndSeesItsUpdates)
{
    const int buffersBefore = kx::liveObjects().buffers;
    IDirect3DIndexBuffer8* buffer = makeIndices(D3DFMT_INDEX16, {0, 1, 2, 3, 4, 5}, D3DUSAGE_DYNAMIC);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(kx::liveObjects().buffers, buffersBefore + 1);
    ASSERT_EQ(device->SetIndices(buffer, 6), D3D_OK);
    EXPECT_EQ(buffer->Release(), 1u) << "the device keeps its own reference";
    IDirect3DIndexBuffer8* held = nullptr;
    UINT base = 0;
    ASSERT_EQ(device->GetIndices(&held, &base), D3D_OK);
    EXPECT_EQ(held, buffer);
    EXPECT_EQ(base, 6u);
    held->Release();
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2), D3D_OK);
    EXPECT_EQ(drawnThirds(), 0b010u);
    // The second triangle rewritten to indices 12..14: from base 6 they reach past the stream,
    // refused. Then both rewritten to the lower left triangles of the first two rectangles.
    write(buffer, D3DFMT_INDEX16, 3, {12, 13, 14});
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 15, 0, 2), D3DERR_INVALIDCALL);
    write(buffer, D3DFMT_INDEX16, 0, {0, 1, 2, 6, 7, 8});
    // From base 6 they now reach vertex 14 at most, though 14 was the largest index before.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 9, 0, 2), D3D_OK);
    clear();
    ASSERT_EQ(device->SetIndices(buffer, 0), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 9, 0, 2), D3D_OK);
    // An unindexed draw after the upload still reads its own vertex array.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 12, 2), D3D_OK);
    device->EndScene();
    EXPECT_EQ(drawnThirds(), 0b111u);
    ASSERT_EQ(device->SetIndices(nullptr, 0), D3D_OK);
    ASSERT_EQ(device->GetIndices(&held, &base), D3D_OK);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(kx::liveObjects().buffers, buffersBefore) << "the device let its reference go";
}

// Where GL restarts primitives at 16-bit index 0xFFFF (always in WebGL2; asked for here), 65535
// still names a vertex, as in Direct3D 8, which has no restart: the first unlock that writes one
// widens GL's copy of the buffer; later writes, whole indices or not, any lock kind, reach it at
// the wider offsets; the base vertex index and the start index hold as before.
TEST_F(IndexTest, Index65535IsAVertexWhereGlWouldRestartThere)
{
    if (!kx::testing::restartAtLargestIndex(device)) {
        GTEST_SKIP() << "GL cannot restart at the fixed index here";
    }
    // The thirds at vertex 0 and again at kHigh, where the lower left triangle of the red
    // rectangle is 65533, 65534, 65535 (from base 0) and the green one's from base 6.
    constexpr UINT kHigh = 65533;
    std::vector<ColorVertex> tall(kHigh + 18, ColorVertex{0, 0, 0.5f, 0xFF000000});
    const std::vector<ColorVertex> v = thirds();
    std::copy(v.begin(), v.end(), tall.begin());
    std::copy(v.begin(), v.end(), tall.begin() + kHigh);
    const UINT vertexCount = static_cast<UINT>(tall.size());
    IDirect3DVertexBuffer8* stream = nullptr;
    const UINT bytes = vertexCount * static_cast<UINT>(sizeof(ColorVertex));
    ASSERT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kColorFormat, D3DPOOL_DEFAULT, &stream), D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(stream->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, tall.data(), bytes);
    ASSERT_EQ(stream->Unlock(), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, stream, sizeof(ColorVertex)), D3D_OK);
    auto drawn = [&](IDirect3DIndexBuffer8* buffer, UINT base, UINT startIndex, UINT primitives) {
        clear();
        EXPECT_EQ(device->SetIndices(buffer, base), D3D_OK);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount - base, startIndex, primitives),
                  D3D_OK);
        device->EndScene();
        return drawnThirds();
    };

    struct Case {
        D3DFORMAT format;
        std::vector<UINT> indices;
        UINT base, startIndex, primitives;
        unsigned drawn;
    };
    const Case cases[] = {
        {D3DFMT_INDEX16, {65533, 65534, 65535}, 0, 0, 1, 0b001},
        {D3DFMT_INDEX16, {65533, 65534, 65535}, 6, 0, 1, 0b010},
        {D3DFMT_INDEX16, {65535, 65533, 65534}, 6, 0, 1, 0b010},
        // The start index counts indices, whatever GL's copy holds per index.
        {D3DFMT_INDEX16, {0, 1, 2, 65533, 65534, 65535}, 12, 3, 1, 0b100},
        {D3DFMT_INDEX16, {12, 13, 14, 65533, 65534, 65535}, 0, 0, 2, 0b101},
        {D3DFMT_INDEX16, {0, 1, 2, 65533, 65534}, 0, 0, 1, 0b001},
        {D3DFMT_INDEX32, {65533, 65534, 65535}, 12, 0, 1, 0b100},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(n);
        IDirect3DIndexBuffer8* buffer = makeIndices(c.format, c.indices);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(drawn(buffer, c.base, c.startIndex, c.primitives), c.drawn);
        device->SetIndices(nullptr, 0);
        buffer->Release();
    }

    // One dynamic buffer through its writes: green twice; the second triangle made red by the
    // first write of a 65535; the first made blue by a write the draws promised not to read.
    IDirect3DIndexBuffer8* buffer = makeIndices(D3DFMT_INDEX16, {6, 7, 8, 6, 7, 8}, D3DUSAGE_DYNAMIC);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(drawn(buffer, 0, 0, 2), 0b010u);
    write(buffer, D3DFMT_INDEX16, 3, {65533, 65534, 65535});
    EXPECT_EQ(drawn(buffer, 0, 0, 2), 0b011u);
    ASSERT_EQ(buffer->Lock(0, 6, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    const std::uint16_t blue[3] = {12, 13, 14};
    std::memcpy(data, blue, 6);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(drawn(buffer, 0, 0, 2), 0b101u);
    // One byte, the low half of index 3: 65533 becomes 65534, and the red triangle a line.
    ASSERT_EQ(buffer->Lock(6, 1, &data, 0), D3D_OK);
    data[0] = 0xFE;
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    clear();
    ASSERT_EQ(device->SetIndices(buffer, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount, 3, 1), D3D_OK);
    device->EndScene();
    EXPECT_TRUE(sameColor(color(kColumns[0], kRow), 0xFF000000)) << std::hex << color(kColumns[0], kRow);
    // Discarded and written whole: both triangles from base 6, the green rectangle's.
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    const std::uint16_t green[6] = {0, 1, 2, 65533, 65534, 65535};
    std::memcpy(data, green, 12);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(drawn(buffer, 6, 0, 2), 0b010u);
    EXPECT_EQ(drawn(buffer, 6, 3, 1), 0b010u);
    device->SetIndices(nullptr, 0);
    buffer->Release();
    device->SetStreamSource(0, nullptr, 0);
    stream->Release();
}

// The same indexed draw through a vertex program reads the declared stream from the base vertex.
TEST_F(IndexTest, DrawsIndexedThroughAVertexProgram)
{
    const DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_D3DCOLOR),
                                 D3DVSD_END()};
    const std::string text = "vs.1.1\nmov oPos, v0\nmov oD0, v1\n";
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), 0, nullptr, &code, nullptr), D3D_OK);
    DWORD program = 0;
    ASSERT_EQ(device->CreateVertexShader(declaration, static_cast<const DWORD*>(code->GetBufferPointer()), &program, 0),
              D3D_OK);
    code->Release();
    IDirect3DIndexBuffer8* buffer = makeIndices(D3DFMT_INDEX32, {0, 1, 2, 3, 4, 5});
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(device->SetVertexShader(program), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    for (UINT base : {12u, 0u}) {
        ASSERT_EQ(device->SetIndices(buffer, base), D3D_OK);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2), D3D_OK);
    }
    device->EndScene();
    EXPECT_EQ(drawnThirds(), 0b101u);
    device->SetVertexShader(kColorFormat);
    device->SetIndices(nullptr, 0);
    device->DeleteVertexShader(program);
    buffer->Release();
}

}  // namespace
}  // namespace devicetest
