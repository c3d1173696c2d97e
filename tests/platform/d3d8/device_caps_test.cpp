// Capabilities, the variables that lower them, creation rules, the front buffer and live counts.
#include "device_fixture.h"

#include "platform/d3d8_stats.h"
#include "platform/d3dx8.h"
#include "platform/win32/sdl.h"

#include <SDL.h>

namespace devicetest {
namespace {

TEST_F(DeviceTest, ReportsWhatTheStandInDoes)
{
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);  // the Xvfb screen of the test runs
    EXPECT_EQ(mode.Height, 768u);
    EXPECT_EQ(direct3d->GetAdapterDisplayMode(5, &mode), D3DERR_INVALIDCALL);
    ASSERT_EQ(createDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING), D3D_OK);
    D3DCAPS8 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 3));
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
    EXPECT_NE(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP, 0u);
    EXPECT_NE(caps.RasterCaps & D3DPRASTERCAPS_ZBIAS, 0u);
    EXPECT_GE(caps.MaxSimultaneousTextures, 4u);
    EXPECT_EQ(caps.MaxTextureWidth, 4096u);
    EXPECT_EQ(caps.MaxTextureHeight, 4096u);
    EXPECT_EQ(caps.StencilCaps, 0xFFu | D3DSTENCILCAPS_TWOSIDED) << "every operation, both faces apart";
    if (caps.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) {
        EXPECT_GT(caps.MaxAnisotropy, 1u);
    }
    ASSERT_EQ(device->GetDisplayMode(&mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
}

TEST_F(DeviceTest, EnvironmentLowersTheCapabilities)
{
    struct Case {
        const char* variable;
        const char* value;
        bool (*lowered)(const D3DCAPS8&);
    };
    const Case cases[] = {
        {"KALVEX_PIXEL_SHADER_VERSION", "0", [](const D3DCAPS8& c) { return c.PixelShaderVersion == 0; }},
        {"KALVEX_PIXEL_SHADER_VERSION", "1.1",
         [](const D3DCAPS8& c) { return c.PixelShaderVersion == D3DPS_VERSION(1, 1); }},
        {"KALVEX_NO_CUBE_TEXTURES", "1", [](const D3DCAPS8& c) { return (c.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) == 0; }},
        {"KALVEX_NO_ANISOTROPY", "1",
         [](const D3DCAPS8& c) { return (c.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) == 0 && c.MaxAnisotropy == 1; }},
        {"KALVEX_NO_TWO_SIDED_STENCIL", "1",
         [](const D3DCAPS8& c) { return c.StencilCaps == 0xFFu; }},
    };
    for (const Case& c : cases) {
        setenv(c.variable, c.value, 1);
        ASSERT_EQ(createDevice(), D3D_OK);
        unsetenv(c.variable);
        D3DCAPS8 caps{};
        ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
        EXPECT_TRUE(c.lowered(caps)) << c.variable << "=" << c.value;
        if (std::string(c.variable) == "KALVEX_NO_CUBE_TEXTURES") {
            IDirect3DCubeTexture8* cube = nullptr;
            EXPECT_LT(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube), 0);
        }
        if (caps.PixelShaderVersion == 0) {
            ID3DXBuffer* code = nullptr;
            const char text[] = "ps.1.1\nmov r0, v0\n";
            ASSERT_EQ(D3DXAssembleShader(text, sizeof text - 1, 0, nullptr, &code, nullptr), D3D_OK);
            DWORD handle = 0;
            EXPECT_LT(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &handle), 0);
            code->Release();
        }
        device->Release();
        device = nullptr;
    }
    setenv("KALVEX_NO_HARDWARE_VP", "1", 1);
    EXPECT_EQ(createDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(createDevice(D3DCREATE_SOFTWARE_VERTEXPROCESSING), D3D_OK);
    unsetenv("KALVEX_NO_HARDWARE_VP");
}

TEST_F(DeviceTest, RefusesBadCreation)
{
    D3DPRESENT_PARAMETERS p = parameters();
    EXPECT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, 0, &p, &device), D3DERR_INVALIDCALL);
    p.hDeviceWindow = nullptr;
    EXPECT_LT(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                     &p, &device),
              0);
    p = parameters(100000, 64);
    EXPECT_LT(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                     &p, &device),
              0);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(Direct3DCreate8(123), nullptr);
    // Zero sizes take the window's client size and are written back.
    p = parameters(0, 0);
    ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                     &p, &device),
              D3D_OK);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(p.BackBufferWidth, static_cast<UINT>(client.right));
    EXPECT_EQ(p.BackBufferHeight, static_cast<UINT>(client.bottom));
}

TEST_F(DeviceTest, MultisampledBackBufferResolvesOnPresent)
{
    D3DPRESENT_PARAMETERS p = parameters();
    p.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(4);
    ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                     &p, &device),
              D3D_OK);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    draw(kColorFormat, rectangle(-1, 1, 1, -1, 0.5f, 0xFF00FF00), D3DPT_TRIANGLELIST, 2);
    EXPECT_TRUE(sameColor(color(5, 5), 0xFF00FF00));
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, FrontBufferHoldsThePresentedPictureAtTheWindowsPlace)
{
    SetUpDevice();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2040C0, 1, 0);
    const D3DRECT corner = {0, 0, 4, 4};
    device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFFFF00, 1, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(device->GetDisplayMode(&mode), D3D_OK);
    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(device->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &surface), D3D_OK);
    ASSERT_EQ(device->GetFrontBuffer(surface), D3D_OK);
    POINT origin{0, 0};
    SDL_GetWindowPosition(sdlWindowOf(window), &origin.x, &origin.y);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](int x, int y) {
        return *reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * 4);
    };
    EXPECT_TRUE(sameColor(at(origin.x + 1, origin.y + 1), 0xFFFFFF00, 0));
    EXPECT_TRUE(sameColor(at(origin.x + 30, origin.y + 30), 0xFF2040C0, 0));
    EXPECT_TRUE(sameColor(at(origin.x + kSize - 1, origin.y + kSize - 1), 0xFF2040C0, 0));
    EXPECT_EQ(at(origin.x + 1, origin.y + 1) >> 24, 0xFFu);
    ASSERT_EQ(surface->UnlockRect(), D3D_OK);
    surface->Release();
    // Only a surface of the display mode's size in A8R8G8B8 takes the screen.
    ASSERT_EQ(device->CreateImageSurface(16, 16, D3DFMT_A8R8G8B8, &surface), D3D_OK);
    EXPECT_EQ(device->GetFrontBuffer(surface), D3DERR_INVALIDCALL);
    surface->Release();
    EXPECT_LT(device->CreateImageSurface(0, 16, D3DFMT_A8R8G8B8, &surface), 0);
}

// The front buffer is the picture last presented while the next frame is drawn, with and
// without multisampling; a copying swap leaves the back buffer as it was presented.
TEST_F(DeviceTest, FrontBufferStaysThePresentedPictureWhileTheNextIsDrawn)
{
    struct Case {
        int samples;
        D3DSWAPEFFECT swap;
    };
    for (const Case c : {Case{0, D3DSWAPEFFECT_DISCARD}, Case{4, D3DSWAPEFFECT_DISCARD}, Case{0, D3DSWAPEFFECT_COPY},
                         Case{4, D3DSWAPEFFECT_COPY}}) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, swap effect " << c.swap);
        if (device != nullptr) {
            device->Release();
            device = nullptr;
        }
        D3DPRESENT_PARAMETERS p = parameters();
        p.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(c.samples);
        p.SwapEffect = c.swap;
        ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(device->GetDisplayMode(&mode), D3D_OK);
        IDirect3DSurface8* surface = nullptr;
        ASSERT_EQ(device->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &surface), D3D_OK);
        POINT origin{0, 0};
        SDL_GetWindowPosition(sdlWindowOf(window), &origin.x, &origin.y);
        auto front = [&]() {
            EXPECT_EQ(device->GetFrontBuffer(surface), D3D_OK);
            D3DLOCKED_RECT locked{};
            EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            const DWORD at = *reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                             (origin.y + 10) * locked.Pitch + (origin.x + 10) * 4);
            surface->UnlockRect();
            return at;
        };
        for (const DWORD picture : {0xFF2040C0u, 0xFFC04020u, 0xFF20C040u}) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, picture, 1, 0);
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            EXPECT_TRUE(sameColor(front(), picture, 0));
            if (c.swap == D3DSWAPEFFECT_COPY) {
                EXPECT_TRUE(sameColor(color(10, 10), picture, 0));
            }
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0);
            EXPECT_TRUE(sameColor(front(), picture, 0)) << "drawing changed the presented picture";
        }
        surface->Release();
    }
}

TEST_F(DeviceTest, CountsLiveObjects)
{
    SetUpDevice();
    const kx::LiveObjects before = kx::liveObjects();
    EXPECT_GE(before.windows, 1);
    IDirect3DVertexBuffer8* buffer = nullptr;
    IDirect3DTexture8* texture = nullptr;
    IDirect3DCubeTexture8* cube = nullptr;
    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &buffer), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture), D3D_OK);
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_R8G8B8, D3DPOOL_DEFAULT, &cube), D3D_OK);
    ASSERT_EQ(device->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, &surface), D3D_OK);
    kx::LiveObjects now = kx::liveObjects();
    EXPECT_EQ(now.buffers, before.buffers + 1);
    EXPECT_EQ(now.textures, before.textures + 2);
    EXPECT_EQ(now.surfaces, before.surfaces + 1);
    // A texture bound to a stage lives until the stage lets it go.
    device->SetTexture(0, texture);
    texture->Release();
    EXPECT_EQ(kx::liveObjects().textures, before.textures + 2);
    device->SetTexture(0, nullptr);
    buffer->Release();
    cube->Release();
    surface->Release();
    now = kx::liveObjects();
    EXPECT_EQ(now.buffers, before.buffers);
    EXPECT_EQ(now.textures, before.textures);
    EXPECT_EQ(now.surfaces, before.surfaces);
}

}  // namespace
}  // namespace devicetest
