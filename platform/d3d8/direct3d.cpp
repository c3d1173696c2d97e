// The Direct3D object: the desktop display mode, the capabilities the stand-in really has
// (lowered by the KALVEX_* variables for testing lesser devices), and device creation.
#include "platform/d3d8/device.h"
#include "platform/environment.h"
#include "platform/win32/sdl.h"

#include "platform/gl/api.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kx::d3d {
namespace {

// KALVEX_PIXEL_SHADER_VERSION: "0" for none, or "major.minor" no higher than what we translate.
DWORD pixelShaderVersion()
{
    constexpr DWORD highest = D3DPS_VERSION(1, 3);
    const char* value = std::getenv("KALVEX_PIXEL_SHADER_VERSION");
    if (value == nullptr || *value == '\0') {
        return highest;
    }
    unsigned major = 0, minor = 0;
    const int read = std::sscanf(value, "%u.%u", &major, &minor);
    if (read < 1 || major == 0) {
        return 0;
    }
    const DWORD asked = D3DPS_VERSION(major, minor);
    return asked < highest ? asked : highest;
}

// Published filter, stencil and raster capability bits the caps report.
constexpr DWORD kFilterMinPoint = 0x00000100, kFilterMinLinear = 0x00000200, kFilterMinAnisotropic = 0x00000400;
constexpr DWORD kFilterMipPoint = 0x00010000, kFilterMipLinear = 0x00020000;
constexpr DWORD kFilterMagPoint = 0x01000000, kFilterMagLinear = 0x02000000, kFilterMagAnisotropic = 0x04000000;
constexpr DWORD kAllStencilOps = 0xFF;
constexpr DWORD kTextureCapsPow2Free = 0;

class Direct3D final : public RefCounted<IDirect3D8> {
public:
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice8** device) override;

private:
    ~Direct3D() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    SDL_DisplayMode desktop{};
    if (mode == nullptr || static_cast<int>(adapter) >= SDL_GetNumVideoDisplays() ||
        SDL_GetDesktopDisplayMode(static_cast<int>(adapter), &desktop) != 0) {
        return D3DERR_INVALIDCALL;
    }
    *mode = {static_cast<UINT>(desktop.w), static_cast<UINT>(desktop.h), static_cast<UINT>(desktop.refresh_rate),
             SDL_BITSPERPIXEL(desktop.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8};
    return D3D_OK;
}

}  // namespace

void fillDeviceCaps(D3DCAPS8* caps, bool* anisotropy)
{
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    GLfloat maxAnisotropy = 1.0f;
    *anisotropy = kx::gl::hasExtension("GL_EXT_texture_filter_anisotropic") ||
                  kx::gl::hasExtension("GL_ARB_texture_filter_anisotropic");
    if (*anisotropy) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
    }
    const bool reportAnisotropy = *anisotropy && maxAnisotropy > 1.0f && !environmentFlag("KALVEX_NO_ANISOTROPY");
    *caps = D3DCAPS8{};
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = D3DADAPTER_DEFAULT;
    caps->RasterCaps = D3DPRASTERCAPS_ZBIAS | (reportAnisotropy ? D3DPRASTERCAPS_ANISOTROPY : 0);
    caps->TextureCaps = kTextureCapsPow2Free | (environmentFlag("KALVEX_NO_CUBE_TEXTURES") ? 0 : D3DPTEXTURECAPS_CUBEMAP);
    caps->TextureFilterCaps = kFilterMinPoint | kFilterMinLinear | kFilterMipPoint | kFilterMipLinear |
                              kFilterMagPoint | kFilterMagLinear |
                              (reportAnisotropy ? kFilterMinAnisotropic | kFilterMagAnisotropic : 0);
    caps->MaxTextureWidth = caps->MaxTextureHeight = std::min<DWORD>(static_cast<DWORD>(std::max(maxTexture, 1)), kMaxTextureEdge);
    caps->MaxAnisotropy = reportAnisotropy ? static_cast<DWORD>(maxAnisotropy) : 1;
    // Two-sided stencil (glStencilOpSeparate) is core GL 2.0; KALVEX_NO_TWO_SIDED_STENCIL=1
    // reports a device without it.
    caps->StencilCaps = kAllStencilOps | (environmentFlag("KALVEX_NO_TWO_SIDED_STENCIL") ? 0 : D3DSTENCILCAPS_TWOSIDED);
    caps->MaxTextureBlendStages = kStages;
    caps->MaxSimultaneousTextures = kStages;
    caps->MaxActiveLights = kMaxLights;
    caps->MaxPrimitiveCount = kMaxPrimitiveCount;
    caps->MaxVertexIndex = kMaxVertexIndex;
    caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps->MaxVertexShaderConst = kVertexConstantCount;
    caps->PixelShaderVersion = pixelShaderVersion();
    caps->MaxPixelShaderValue = caps->PixelShaderVersion != 0 ? 1.0f : 0.0f;
}

namespace {

// A full-screen back buffer is a display mode of the adapter. Modes the display does not list are
// shown in the closest one it has, so any size up to the largest mode is taken.
bool fitsADisplayMode(UINT width, UINT height)
{
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && width <= static_cast<UINT>(mode.w) &&
            height <= static_cast<UINT>(mode.h)) {
            return true;
        }
    }
    return false;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice8** device)
{
    if (device == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *device = nullptr;
    const DWORD processing = behaviorFlags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    if (parameters == nullptr || adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL ||
        (processing != D3DCREATE_HARDWARE_VERTEXPROCESSING && processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING)) {
        return D3DERR_INVALIDCALL;
    }
    if (processing == D3DCREATE_HARDWARE_VERTEXPROCESSING && environmentFlag("KALVEX_NO_HARDWARE_VP")) {
        return D3DERR_NOTAVAILABLE;
    }
    if (parameters->EnableAutoDepthStencil && parameters->AutoDepthStencilFormat != D3DFMT_D24S8 &&
        parameters->AutoDepthStencilFormat != D3DFMT_D16) {
        return D3DERR_INVALIDCALL;
    }
    if (!parameters->Windowed && !fitsADisplayMode(parameters->BackBufferWidth, parameters->BackBufferHeight)) {
        return D3DERR_INVALIDCALL;
    }
    DeviceSettings settings;
    settings.handle = parameters->hDeviceWindow != nullptr ? parameters->hDeviceWindow : focusWindow;
    settings.window = sdlWindowOf(settings.handle);
    if (settings.window == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    settings.parameters = *parameters;
    auto* created = new Device();
    if (!created->create(settings)) {
        created->Release();
        return D3DERR_NOTAVAILABLE;
    }
    // The back buffer size chosen for zero sizes goes back to the caller, as Direct3D does.
    parameters->BackBufferWidth = static_cast<UINT>(created->width());
    parameters->BackBufferHeight = static_cast<UINT>(created->height());
    *device = created;
    return D3D_OK;
}

}  // namespace
}  // namespace kx::d3d

IDirect3D8* Direct3DCreate8(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return nullptr;
    }
    if (!kx::gl::contextAvailable()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return new kx::d3d::Direct3D();
}
