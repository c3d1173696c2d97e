// The device's frame calls, state storage, capabilities and creation rules.
#include "device_fixture.h"

#include "platform/d3d8_stats.h"

namespace devicetest {
namespace {

TEST_F(DeviceTest, ClearsColorDepthAndStencil)
{
    ASSERT_EQ(createDevice(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF336699, 0.25f, 128),
              D3D_OK);
    const D3DRECT corner = {0, 0, 8, 4};  // top-left 8 x 4 pixels
    ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFFFF0000, 1.0f, 7), D3D_OK);
    const std::vector<DWORD> c = colors();
    const std::vector<float> z = depths();
    const std::vector<BYTE> s = stencils();
    EXPECT_TRUE(sameColor(c[0], 0xFFFF0000, 0));
    EXPECT_TRUE(sameColor(c[3 * kSize + 7], 0xFFFF0000, 0));
    EXPECT_TRUE(sameColor(c[4 * kSize + 7], 0xFF336699, 0));
    EXPECT_TRUE(sameColor(c[3 * kSize + 8], 0xFF336699, 0));
    EXPECT_EQ(s[0], 7);
    EXPECT_EQ(s[kSize * kSize - 1], 128);
    EXPECT_NEAR(z[0], 0.25f, 1e-6f);
    EXPECT_NEAR(z[kSize * kSize - 1], 0.25f, 1e-6f);
}

// Direct3D's runtime goes by the rectangle pointer: without one the count is not read and the
// whole target is cleared; with one and a count of 0 nothing is.
TEST_F(DeviceTest, ClearGoesByTheRectanglePointer)
{
    ASSERT_EQ(createDevice(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF336699, 1.0f, 5), D3D_OK);
    const D3DRECT corner = {0, 0, 8, 4};
    EXPECT_EQ(device->Clear(0, &corner, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFFFF0000, 1.0f, 9), D3D_OK);
    EXPECT_TRUE(sameColor(color(0, 0), 0xFF336699, 0)) << std::hex << color(0, 0);
    EXPECT_EQ(stencils()[0], 5);
    EXPECT_EQ(device->Clear(3, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF00FF00, 1.0f, 7), D3D_OK);
    const std::vector<DWORD> c = colors();
    const std::vector<BYTE> s = stencils();
    EXPECT_TRUE(sameColor(c[0], 0xFF00FF00, 0)) << std::hex << c[0];
    EXPECT_TRUE(sameColor(c[kSize * kSize - 1], 0xFF00FF00, 0)) << std::hex << c[kSize * kSize - 1];
    EXPECT_EQ(s[kSize * kSize - 1], 7);
}

TEST_F(DeviceTest, StoresStatesAsSet)
{
    ASSERT_EQ(createDevice(), D3D_OK);
    DWORD value = 0;
    struct Default {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    for (const Default& d : {Default{D3DRS_ZENABLE, D3DZB_TRUE}, {D3DRS_CULLMODE, D3DCULL_CCW},
                             {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_LIGHTING, TRUE},
                             {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_STENCILMASK, 0xFFFFFFFF}}) {
        ASSERT_EQ(device->GetRenderState(d.state, &value), D3D_OK);
        EXPECT_EQ(value, d.value) << "state " << d.state;
    }
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILREF, 128), D3D_OK);
    ASSERT_EQ(device->GetRenderState(D3DRS_STENCILREF, &value), D3D_OK);
    EXPECT_EQ(value, 128u);
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(100000), 1), D3DERR_INVALIDCALL);

    ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
    ASSERT_EQ(device->GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));
    ASSERT_EQ(device->SetTextureStageState(2, D3DTSS_MAXANISOTROPY, 4), D3D_OK);
    ASSERT_EQ(device->GetTextureStageState(2, D3DTSS_MAXANISOTROPY, &value), D3D_OK);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE), D3DERR_INVALIDCALL);

    D3DMATRIX m{}, read{};
    for (int i = 0; i < 16; ++i) {
        m.m[i / 4][i % 4] = static_cast<float>(i + 1);
    }
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
        ASSERT_EQ(device->SetTransform(t, &m), D3D_OK);
        ASSERT_EQ(device->GetTransform(t, &read), D3D_OK);
        EXPECT_EQ(std::memcmp(&m, &read, sizeof m), 0);
    }

    D3DMATERIAL8 material{{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, {}, {}, 12.0f}, readMaterial{};
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
    ASSERT_EQ(device->GetMaterial(&readMaterial), D3D_OK);
    EXPECT_EQ(std::memcmp(&material, &readMaterial, sizeof material), 0);

    D3DLIGHT8 light{}, readLight{};
    light.Type = D3DLIGHT_POINT;
    light.Position = {1, 2, 3};
    light.Range = 10;
    EXPECT_EQ(device->GetLight(3, &readLight), D3DERR_INVALIDCALL);  // never set
    ASSERT_EQ(device->SetLight(3, &light), D3D_OK);
    ASSERT_EQ(device->GetLight(3, &readLight), D3D_OK);
    EXPECT_EQ(std::memcmp(&light, &readLight, sizeof light), 0);
    EXPECT_EQ(device->LightEnable(3, TRUE), D3D_OK);
    light.Type = static_cast<D3DLIGHTTYPE>(9);
    EXPECT_EQ(device->SetLight(4, &light), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, FrameCallsKeepTheirOrder)
{
    ASSERT_EQ(createDevice(), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);  // inside a scene
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

}  // namespace
}  // namespace devicetest

namespace devicetest {
namespace {

TEST_F(DeviceTest, LosesTheDeviceWithItsWindow)
{
    ASSERT_EQ(createDevice(), D3D_OK);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture), D3D_OK);
    ASSERT_TRUE(DestroyWindow(window));
    window = nullptr;
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DDISPLAYMODE mode{};
    EXPECT_LT(device->GetDisplayMode(&mode), 0);
    texture->Release();
    device->Release();  // nothing left to draw in; releasing must still be safe
    device = nullptr;
}

}  // namespace
}  // namespace devicetest
