// A device in the page drawing through 16-bit index 65535, which WebGL2 takes for a primitive
// restart and Direct3D 8 for a vertex like any other. ./web.sh builds it beside the site (not in
// it); tests/web/browser_test.py loads it and reads the lines it prints: for each draw, which
// thirds of the back buffer it coloured ("index draw <name>: <bits>"), then "index draws done".
#include "support/window_and_device.h"

#include "platform/d3d8.h"
#include "platform/d3d8_testing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr DWORD kFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;
struct Vertex {
    float x, y, z;
    DWORD color;
};
// Three rectangles side by side, six list vertices each (red, green, blue from the left); vertex
// 6k + i is corner i of rectangle k, and corners 0, 1, 2 its lower left triangle.
constexpr DWORD kThirds[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
// The thirds at vertex 0 and again from kHigh on: from base 0 the red lower left triangle there
// is 65533, 65534, 65535, from base 6 the green one.
constexpr UINT kHigh = 65533;
constexpr UINT kVertices = kHigh + 18;
constexpr int kColumns[3] = {5, 26, 48};
constexpr int kRow = 48;

std::vector<Vertex> vertices()
{
    std::vector<Vertex> all(kVertices, Vertex{0, 0, 0.5f, 0xFF000000});
    for (UINT start : {0u, kHigh}) {
        for (int k = 0; k < 3; ++k) {
            const float x0 = -1.0f + 2.0f * static_cast<float>(k) / 3.0f, x1 = x0 + 2.0f / 3.0f;
            const Vertex corners[6] = {{x0, -1, 0.5f, kThirds[k]}, {x1, -1, 0.5f, kThirds[k]}, {x0, 1, 0.5f, kThirds[k]},
                                       {x1, -1, 0.5f, kThirds[k]}, {x1, 1, 0.5f, kThirds[k]}, {x0, 1, 0.5f, kThirds[k]}};
            for (int i = 0; i < 6; ++i) {
                all[start + 6 * k + i] = corners[i];
            }
        }
    }
    return all;
}

// Which thirds the back buffer shows in their colour (bit k); 8 when it cannot be read.
unsigned drawnThirds(IDirect3DDevice8* device)
{
    std::vector<DWORD> argb;
    if (!kx::testing::readBackBuffer(device, &argb, nullptr, nullptr)) {
        return 8;
    }
    unsigned drawn = 0;
    for (int k = 0; k < 3; ++k) {
        if ((argb[static_cast<size_t>(kRow) * kSize + kColumns[k]] & 0xFFFFFF) == (kThirds[k] & 0xFFFFFF)) {
            drawn |= 1u << k;
        }
    }
    return drawn;
}

bool writeIndices(IDirect3DIndexBuffer8* buffer, UINT first, const std::vector<std::uint16_t>& indices, DWORD flags)
{
    BYTE* data = nullptr;
    if (FAILED(buffer->Lock(first * 2, static_cast<UINT>(indices.size() * 2), &data, flags))) {
        return false;
    }
    std::memcpy(data, indices.data(), indices.size() * 2);
    return SUCCEEDED(buffer->Unlock());
}

}  // namespace

int main()
{
    HWND window = test::createQuietWindow("index draws", kSize, kSize);
    IDirect3D8* direct3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    if (!test::createWindowedDevice(window, kSize, kSize, &direct3d, &device, D3DCREATE_SOFTWARE_VERTEXPROCESSING)) {
        std::puts("index draws: no device");
        test::releaseWindowAndDevice(&window, &direct3d, &device);
        return 1;
    }
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const std::vector<Vertex> all = vertices();
    IDirect3DVertexBuffer8* stream = nullptr;
    BYTE* data = nullptr;
    const UINT bytes = static_cast<UINT>(all.size() * sizeof(Vertex));
    device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kFormat, D3DPOOL_DEFAULT, &stream);
    if (stream == nullptr || FAILED(stream->Lock(0, 0, &data, 0))) {
        std::puts("index draws: no vertex buffer");
        return 1;
    }
    std::memcpy(data, all.data(), bytes);
    stream->Unlock();
    device->SetStreamSource(0, stream, sizeof(Vertex));
    device->SetVertexShader(kFormat);

    auto draw = [&](const char* name, IDirect3DIndexBuffer8* buffer, UINT base, UINT startIndex, UINT primitives) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetIndices(buffer, base);
        device->BeginScene();
        const HRESULT result =
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kVertices - base, startIndex, primitives);
        device->EndScene();
        std::printf("index draw %s: %u\n", name, FAILED(result) ? 16u : drawnThirds(device));
    };
    auto indexBuffer = [&](const std::vector<std::uint16_t>& indices, DWORD usage) {
        IDirect3DIndexBuffer8* buffer = nullptr;
        device->CreateIndexBuffer(static_cast<UINT>(indices.size() * 2), usage, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                  &buffer);
        if (buffer != nullptr && !writeIndices(buffer, 0, indices, 0)) {
            buffer->Release();
            buffer = nullptr;
        }
        return buffer;
    };

    IDirect3DIndexBuffer8* high = indexBuffer({0, 1, 2, 65533, 65534, 65535}, 0);
    IDirect3DIndexBuffer8* growing = indexBuffer({6, 7, 8, 6, 7, 8}, D3DUSAGE_DYNAMIC);
    if (high == nullptr || growing == nullptr) {
        std::puts("index draws: no index buffer");
        return 1;
    }
    draw("base-0", high, 0, 3, 1);
    draw("base-6", high, 6, 3, 1);
    draw("both-from-base-12", high, 12, 0, 2);
    draw("before-65535", growing, 0, 0, 2);
    writeIndices(growing, 3, {65533, 65534, 65535}, 0);
    draw("65535-written", growing, 0, 0, 2);
    writeIndices(growing, 0, {12, 13, 14}, D3DLOCK_NOOVERWRITE);
    draw("rewritten-after", growing, 0, 0, 2);
    std::puts("index draws done");

    device->SetIndices(nullptr, 0);
    device->SetStreamSource(0, nullptr, 0);
    growing->Release();
    high->Release();
    stream->Release();
    test::releaseWindowAndDevice(&window, &direct3d, &device);
    return 0;
}
