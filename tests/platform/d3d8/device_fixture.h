// A real device in a small window for the render tests: 64 x 64 back buffer, D24S8, GL debug
// output on (any GL error fails the test), and helpers to draw vertex arrays and read back.
#pragma once

#include "support/window_and_device.h"
#include "platform/d3d8.h"
#include "platform/d3d8_testing.h"
#include "platform/d3dx8.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace devicetest {

constexpr int kSize = 64;

// Window and Direct3D object for one test; the device is made by `createDevice`.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display";
        }
        setenv("KALVEX_GL_DEBUG", "1", 1);
        // Mesa hands out the names of deleted objects again only when asked to, as other drivers
        // do by themselves: a device that keeps a deleted name bound must show it here too.
        setenv("force_gl_names_reuse", "true", 1);
        window = test::createQuietWindow("device test", kSize + 16, kSize + 40);
        ASSERT_NE(window, nullptr);
        direct3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(direct3d, nullptr);
        errorsBefore = kx::testing::glErrorCount();
    }

    void TearDown() override
    {
        if (device != nullptr) {
            EXPECT_EQ(kx::testing::glErrorCount(), errorsBefore) << "the driver reported GL errors";
        }
        test::releaseWindowAndDevice(&window, &direct3d, &device);
    }

    D3DPRESENT_PARAMETERS parameters(UINT width = kSize, UINT height = kSize)
    {
        return test::windowedPresentParameters(window, width, height);
    }

    HRESULT createDevice(DWORD flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING)
    {
        D3DPRESENT_PARAMETERS p = parameters();
        return direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, flags, &p, &device);
    }

    // Creates the device with identity transforms, lighting and culling off, cleared to black,
    // depth 1 and stencil 0.
    void SetUpDevice()
    {
        ASSERT_EQ(createDevice(), D3D_OK);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0),
                  D3D_OK);
    }

    // Draws `vertices` (a vector of vertex records) of the given format in one call.
    template <class Vertex>
    void draw(DWORD fvf, const std::vector<Vertex>& vertices, D3DPRIMITIVETYPE type, UINT primitives,
              UINT start = 0)
    {
        IDirect3DVertexBuffer8* buffer = nullptr;
        const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(Vertex));
        ASSERT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &buffer), D3D_OK);
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices.data(), bytes);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
        ASSERT_EQ(device->SetStreamSource(0, buffer, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(device->SetVertexShader(fvf), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitive(type, start, primitives), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        device->SetStreamSource(0, nullptr, 0);
        buffer->Release();
    }

    std::vector<DWORD> colors()
    {
        std::vector<DWORD> argb;
        EXPECT_TRUE(kx::testing::readBackBuffer(device, &argb, nullptr, nullptr));
        return argb;
    }
    DWORD color(int x, int y) { return colors()[static_cast<size_t>(y) * kSize + x]; }
    std::vector<float> depths()
    {
        std::vector<float> depth;
        EXPECT_TRUE(kx::testing::readBackBuffer(device, nullptr, &depth, nullptr));
        return depth;
    }
    std::vector<BYTE> stencils()
    {
        std::vector<BYTE> stencil;
        EXPECT_TRUE(kx::testing::readBackBuffer(device, nullptr, nullptr, &stencil));
        return stencil;
    }

    HWND window = nullptr;
    IDirect3D8* direct3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    int errorsBefore = 0;
};

// Assembled code of a program text, owned by the test.
struct Code {
    explicit Code(const std::string& text)
    {
        ID3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), 0, nullptr, &buffer, &errors), D3D_OK)
            << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors != nullptr) {
            errors->Release();
        }
    }
    ~Code()
    {
        if (buffer != nullptr) {
            buffer->Release();
        }
    }
    const DWORD* tokens() const { return static_cast<const DWORD*>(buffer->GetBufferPointer()); }
    ID3DXBuffer* buffer = nullptr;
};

// Colour channels within `tolerance` of each other (alpha ignored).
inline bool sameColor(DWORD a, DWORD b, int tolerance = 2)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(x - y) > tolerance) {
            return false;
        }
    }
    return true;
}

// Clip-space x, y of pixel (column, row)'s centre with identity transforms.
inline float pixelX(float column) { return (column + 0.5f) / (kSize / 2.0f) - 1.0f; }
inline float pixelY(float row) { return 1.0f - (row + 0.5f) / (kSize / 2.0f); }

struct ColorVertex {  // 0x42
    float x, y, z;
    DWORD color;
};
constexpr DWORD kColorFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// A rectangle of two triangles (list) from (x0, y0) to (x1, y1) in clip space at depth z.
inline std::vector<ColorVertex> rectangle(float x0, float y0, float x1, float y1, float z, DWORD color)
{
    return {{x0, y0, z, color}, {x1, y0, z, color}, {x0, y1, z, color},
            {x1, y0, z, color}, {x1, y1, z, color}, {x0, y1, z, color}};
}

}  // namespace devicetest
