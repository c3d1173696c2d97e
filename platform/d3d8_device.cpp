// The device's context, frame buffers, frame calls and state setters. Setters only record the
// value and mark what it shapes; draws (d3d8_draw.cpp) turn the marks into GL calls.
#include "platform/d3d8_device.h"
#include "platform/win32_sdl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kx::d3d {

namespace {

constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

bool debugRequested()
{
    const char* value = std::getenv("KALVEX_GL_DEBUG");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Render states that change the generated vertex or pixel stage, or GL's fixed state groups.
bool shapesVertexStage(D3DRENDERSTATETYPE state)
{
    switch (state) {
    case D3DRS_LIGHTING:
    case D3DRS_SPECULARENABLE:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_COLORVERTEX:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
        return true;
    default:
        return false;
    }
}

bool shapesPixelStage(D3DRENDERSTATETYPE state)
{
    return state == D3DRS_SPECULARENABLE || state == D3DRS_ALPHATESTENABLE || state == D3DRS_ALPHAFUNC;
}

}  // namespace

bool Device::create(const DeviceSettings& settings)
{
    handle_ = settings.handle;
    window_ = settings.window;
    parameters_ = settings.parameters;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debugRequested() ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    context_ = SDL_GL_CreateContext(window_);
    if (context_ == nullptr) {
        std::fprintf(stderr, "Direct3D device: no OpenGL 3.3 core context: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_MakeCurrent(window_, context_);
    if (epoxy_gl_version() < 33) {
        std::fprintf(stderr, "Direct3D device: OpenGL %d.%d is below 3.3\n", epoxy_gl_version() / 10,
                     epoxy_gl_version() % 10);
        return false;
    }
    if (debugRequested()) {
        enableGlDebugOutput();
    }
    bool anisotropy = false;
    fillDeviceCaps(&caps_, &anisotropy);

    // Zero sizes mean the window's client size, as for a windowed Direct3D device.
    int clientWidth = 0, clientHeight = 0;
    SDL_GetWindowSize(window_, &clientWidth, &clientHeight);
    width_ = parameters_.BackBufferWidth != 0 ? static_cast<int>(parameters_.BackBufferWidth) : clientWidth;
    height_ = parameters_.BackBufferHeight != 0 ? static_cast<int>(parameters_.BackBufferHeight) : clientHeight;
    GLint maxSize = 0, maxSamples = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    if (width_ <= 0 || height_ <= 0 || width_ > maxSize || height_ > maxSize) {
        std::fprintf(stderr, "Direct3D device: back buffer %dx%d is not possible\n", width_, height_);
        return false;
    }
    samples_ = std::min(static_cast<int>(parameters_.MultiSampleType), static_cast<int>(maxSamples));
    if (samples_ == 1) {
        samples_ = 2;  // one sample is no multisampling in GL; the next count is
    }
    hasDepthStencil_ = parameters_.EnableAutoDepthStencil != 0;

    glGenFramebuffers(1, &backFramebuffer_);
    glGenRenderbuffers(1, &backColor_);
    glGenRenderbuffers(1, &backDepthStencil_);
    glBindFramebuffer(GL_FRAMEBUFFER, backFramebuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, backColor_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, width_, height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColor_);
    glBindRenderbuffer(GL_RENDERBUFFER, backDepthStencil_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH24_STENCIL8, width_, height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, backDepthStencil_);
    const bool backComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    // The presented picture, single-sampled: the resolve target and what GetFrontBuffer reads.
    glGenFramebuffers(1, &presentedFramebuffer_);
    glGenRenderbuffers(1, &presentedColor_);
    glBindFramebuffer(GL_FRAMEBUFFER, presentedFramebuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, presentedColor_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, presentedColor_);
    const bool presentedComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!backComplete || !presentedComplete) {
        std::fprintf(stderr, "Direct3D device: the frame buffers are incomplete\n");
        return false;
    }
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    gl_.reset(anisotropy);
    gl_.bindDrawFramebuffer(backFramebuffer_);
    gl_.bindReadFramebuffer(backFramebuffer_);
    glViewport(0, 0, width_, height_);

    // Direct3D 8 presents windowed frames without waiting; full screen follows the interval.
    const UINT interval = parameters_.FullScreen_PresentationInterval;
    const int swap = interval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : (parameters_.Windowed && interval == 0 ? 0 : 1);
    SDL_GL_SetSwapInterval(swap);

    setDefaultStates();
    return true;
}

void Device::setDefaultStates()
{
    std::fill(std::begin(renderStates_), std::end(renderStates_), 0u);
    DWORD* r = renderStates_;
    r[D3DRS_ZENABLE] = hasDepthStencil_ ? D3DZB_TRUE : D3DZB_FALSE;
    r[D3DRS_FILLMODE] = D3DFILL_SOLID;
    r[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    r[D3DRS_ZWRITEENABLE] = TRUE;
    r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    r[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    r[D3DRS_CULLMODE] = D3DCULL_CCW;
    r[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    r[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_STENCILFAIL] = r[D3DRS_STENCILZFAIL] = r[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    r[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_STENCILMASK] = r[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    r[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    r[D3DRS_LIGHTING] = TRUE;
    r[D3DRS_COLORVERTEX] = TRUE;
    r[D3DRS_LOCALVIEWER] = TRUE;
    r[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    r[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    r[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    r[D3DRS_COLORWRITEENABLE] = 0xF;
    r[D3DRS_BLENDOP] = 1;  // D3DBLENDOP_ADD
    for (int stage = 0; stage < kStages; ++stage) {
        DWORD* s = stageStates_[stage];
        std::fill(s, s + kStageStateCount, 0u);
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        s[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
        s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = s[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DTSS_MAGFILTER] = s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        s[D3DTSS_MAXANISOTROPY] = 1;
        textureTransforms_[stage] = kIdentity;
    }
    world_ = view_ = projection_ = kIdentity;
    material_ = D3DMATERIAL8{};
}

Device::~Device()
{
    for (IDirect3DBaseTexture8*& texture : textures_) {
        if (texture != nullptr) {
            texture->Release();
            texture = nullptr;
        }
    }
    for (VertexBuffer*& stream : streams_) {
        if (stream != nullptr) {
            stream->Release();
            stream = nullptr;
        }
    }
    releaseGl();
}

void Device::releaseGl()
{
    if (context_ == nullptr) {
        return;
    }
    if (!windowAlive()) {
        // The window took its drawable with it; deleting the context frees every object.
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
        return;
    }
    SDL_GL_MakeCurrent(window_, context_);
    for (auto& [pair, linked] : linked_) {
        glDeleteProgram(linked.program);
    }
    for (auto& [key, shader] : vertexStages_) {
        glDeleteShader(shader);
    }
    for (auto& [key, shader] : pixelStages_) {
        glDeleteShader(shader);
    }
    for (auto& [handle, record] : vertexPrograms_) {
        glDeleteShader(record.shader);
        --liveCounts().programs;
    }
    for (auto& [handle, record] : pixelPrograms_) {
        for (auto& [mask, shader] : record.shadersByCubeMask) {
            glDeleteShader(shader);
        }
        --liveCounts().programs;
    }
    gl_.release();
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteFramebuffers(1, &backFramebuffer_);
    glDeleteFramebuffers(1, &presentedFramebuffer_);
    glDeleteRenderbuffers(1, &backColor_);
    glDeleteRenderbuffers(1, &backDepthStencil_);
    glDeleteRenderbuffers(1, &presentedColor_);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Frame

bool Device::windowAlive() const { return handle_ != nullptr && sdlWindowOf(handle_) == window_; }

HRESULT Device::TestCooperativeLevel()
{
    // The window going away is the stand-in's only way to lose the device.
    return windowAlive() ? D3D_OK : D3DERR_DEVICELOST;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* caps)
{
    if (caps == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *caps = caps_;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    if (mode == nullptr || !windowAlive()) {
        return D3DERR_INVALIDCALL;
    }
    SDL_DisplayMode current{};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    if (SDL_GetCurrentDisplayMode(display, &current) != 0) {
        return D3DERR_INVALIDCALL;
    }
    *mode = {static_cast<UINT>(current.w), static_cast<UINT>(current.h), static_cast<UINT>(current.refresh_rate),
             SDL_BITSPERPIXEL(current.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8};
    if (!parameters_.Windowed) {
        mode->Width = static_cast<UINT>(width_);
        mode->Height = static_cast<UINT>(height_);
    }
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if ((flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 ||
        ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && !hasDepthStencil_) || (count > 0 && rects == nullptr)) {
        return D3DERR_INVALIDCALL;
    }
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>(color >> 24) / 255.0f);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
    }
    if (flags & D3DCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
    }
    if (mask == 0) {
        return D3D_OK;
    }
    gl_.bindDrawFramebuffer(backFramebuffer_);
    if (count == 0) {
        gl_.prepareClear(mask, nullptr);
        glClear(mask);
    } else {
        for (DWORD i = 0; i < count; ++i) {
            // Rectangles count rows from the top; GL's scissor from the bottom.
            const LONG x1 = std::clamp<LONG>(rects[i].x1, 0, width_), x2 = std::clamp<LONG>(rects[i].x2, 0, width_);
            const LONG y1 = std::clamp<LONG>(rects[i].y1, 0, height_), y2 = std::clamp<LONG>(rects[i].y2, 0, height_);
            if (x2 <= x1 || y2 <= y1) {
                continue;
            }
            const GLint scissor[4] = {x1, height_ - y2, x2 - x1, y2 - y1};
            gl_.prepareClear(mask, scissor);
            glClear(mask);
        }
    }
    gl_.restoreAfterClear();
    return D3D_OK;
}

HRESULT Device::BeginScene()
{
    if (inScene_) {
        return D3DERR_INVALIDCALL;
    }
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    if (!inScene_) {
        return D3DERR_INVALIDCALL;
    }
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND, const RGNDATA*)
{
    if (inScene_) {
        return D3DERR_INVALIDCALL;
    }
    if (!windowAlive()) {
        return D3DERR_DEVICELOST;
    }
    // Resolve into the presented picture, then scale that to the window's drawable size.
    gl_.bindReadFramebuffer(backFramebuffer_);
    gl_.bindDrawFramebuffer(presentedFramebuffer_);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
    gl_.bindReadFramebuffer(presentedFramebuffer_);
    gl_.bindDrawFramebuffer(0);
    const bool sameSize = drawableWidth == width_ && drawableHeight == height_;
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, drawableWidth, drawableHeight, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(window_);
    presentedOnce_ = true;
    gl_.bindDrawFramebuffer(backFramebuffer_);
    gl_.bindReadFramebuffer(backFramebuffer_);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Resources

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8** buffer)
{
    if (buffer == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = nullptr;
    constexpr UINT kLargest = 256u << 20;  // far beyond anything the program draws
    if (length == 0 || length > kLargest) {
        return length == 0 ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY;
    }
    *buffer = new VertexBuffer(length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** texture)
{
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    auto* created = new Texture();
    if (!created->create(width, height, levels, usage, format, pool)) {
        created->Release();
        return D3DERR_INVALIDCALL;
    }
    *texture = created;
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture8** texture)
{
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    if ((caps_.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) == 0) {
        return D3DERR_NOTAVAILABLE;
    }
    auto* created = new CubeTexture();
    if (!created->create(edgeLength, levels, usage, format, pool)) {
        created->Release();
        return D3DERR_INVALIDCALL;
    }
    *texture = created;
    return D3D_OK;
}

HRESULT Device::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface)
{
    if (surface == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *surface = nullptr;
    constexpr UINT kLargest = 16384;
    if (width == 0 || height == 0 || width > kLargest || height > kLargest || bytesPerTexel(format) == 0) {
        return D3DERR_INVALIDCALL;
    }
    *surface = new ImageSurface(width, height, format);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// State

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (static_cast<DWORD>(state) >= kRenderStateCount) {
        return D3DERR_INVALIDCALL;
    }
    DWORD& stored = renderStates_[state];
    if (stored == value) {
        return D3D_OK;
    }
    stored = value;
    renderStateDirty_ = true;
    vertexStageDirty_ = vertexStageDirty_ || shapesVertexStage(state);
    pixelStageDirty_ = pixelStageDirty_ || shapesPixelStage(state);
    if (state == D3DRS_AMBIENT) {
        ++lightingVersion_;
    } else if (state == D3DRS_TEXTUREFACTOR || state == D3DRS_ALPHAREF) {
        ++factorVersion_;
    }
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (value == nullptr || static_cast<DWORD>(state) >= kRenderStateCount) {
        return D3DERR_INVALIDCALL;
    }
    *value = renderStates_[state];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kStages || static_cast<DWORD>(type) >= kStageStateCount) {
        return D3DERR_INVALIDCALL;
    }
    DWORD& stored = stageStates_[stage][type];
    if (stored == value) {
        return D3D_OK;
    }
    stored = value;
    switch (type) {
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV:
    case D3DTSS_ADDRESSW:
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER:
    case D3DTSS_MIPFILTER:
    case D3DTSS_MAXANISOTROPY:
        samplersDirty_ = true;
        break;
    case D3DTSS_TEXCOORDINDEX:
        vertexStageDirty_ = true;
        break;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
        ++bumpVersion_;
        break;
    default:
        pixelStageDirty_ = true;
        break;
    }
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (value == nullptr || stage >= kStages || static_cast<DWORD>(type) >= kStageStateCount) {
        return D3DERR_INVALIDCALL;
    }
    *value = stageStates_[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (matrix == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    switch (state) {
    case D3DTS_WORLD:
        world_ = *matrix;
        break;
    case D3DTS_VIEW:
        view_ = *matrix;
        ++lightingVersion_;  // lights live in camera space
        break;
    case D3DTS_PROJECTION:
        projection_ = *matrix;
        break;
    default:
        if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kStages) {
            textureTransforms_[state - D3DTS_TEXTURE0] = *matrix;
            return D3D_OK;
        }
        return D3DERR_INVALIDCALL;
    }
    ++transformVersion_;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    if (matrix == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    switch (state) {
    case D3DTS_WORLD:
        *matrix = world_;
        return D3D_OK;
    case D3DTS_VIEW:
        *matrix = view_;
        return D3D_OK;
    case D3DTS_PROJECTION:
        *matrix = projection_;
        return D3D_OK;
    default:
        if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kStages) {
            *matrix = textureTransforms_[state - D3DTS_TEXTURE0];
            return D3D_OK;
        }
        return D3DERR_INVALIDCALL;
    }
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* material)
{
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    material_ = *material;
    ++lightingVersion_;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* material)
{
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *material = material_;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light)
{
    if (light == nullptr || index >= kMaxLightIndex ||
        (light->Type != D3DLIGHT_POINT && light->Type != D3DLIGHT_SPOT && light->Type != D3DLIGHT_DIRECTIONAL) ||
        light->Range < 0.0f) {
        return D3DERR_INVALIDCALL;
    }
    if (index >= lights_.size()) {
        lights_.resize(index + 1);
    }
    LightRecord& record = lights_[index];
    if (record.enabled && record.light.Type != light->Type) {
        vertexStageDirty_ = true;
    }
    record.light = *light;
    record.set = true;
    ++lightingVersion_;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* light)
{
    if (light == nullptr || index >= lights_.size() || !lights_[index].set) {
        return D3DERR_INVALIDCALL;
    }
    *light = lights_[index].light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable)
{
    if (index >= kMaxLightIndex) {
        return D3DERR_INVALIDCALL;
    }
    if (index >= lights_.size()) {
        lights_.resize(index + 1);
    }
    LightRecord& record = lights_[index];
    if (!record.set) {
        // Enabling a light never set gives Direct3D's default: white, directional, along +z.
        record.light = D3DLIGHT8{};
        record.light.Type = D3DLIGHT_DIRECTIONAL;
        record.light.Diffuse = {1, 1, 1, 0};
        record.light.Direction = {0, 0, 1};
        record.set = true;
    }
    const bool on = enable != 0;
    if (record.enabled == on) {
        return D3D_OK;
    }
    if (on) {
        const auto enabled = std::count_if(lights_.begin(), lights_.end(), [](const LightRecord& l) { return l.enabled; });
        if (enabled >= kMaxLights) {
            return D3DERR_INVALIDCALL;
        }
    }
    record.enabled = on;
    vertexStageDirty_ = true;
    ++lightingVersion_;
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    if (stage >= kStages) {
        return D3DERR_INVALIDCALL;
    }
    if (textures_[stage] == texture) {
        return D3D_OK;
    }
    TextureBinding binding;
    if (!textureBindingOf(texture, &binding)) {
        return D3DERR_INVALIDCALL;
    }
    if (texture != nullptr) {
        texture->AddRef();
    }
    if (textures_[stage] != nullptr) {
        textures_[stage]->Release();
    }
    textures_[stage] = texture;
    // The kind of texture (none, 2D, cube) shapes the pixel stage; the name only the binding.
    const bool kindChanged = (bindings_[stage].texture == 0) != (binding.texture == 0) ||
                             bindings_[stage].target != binding.target;
    pixelStageDirty_ = pixelStageDirty_ || kindChanged;
    bindings_[stage] = binding;
    texturesDirty_ = true;
    samplersDirty_ = true;  // whether mip filtering applies depends on the levels
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    if (stream >= kStreams || (buffer != nullptr && stride == 0) || stride > 1024) {
        return D3DERR_INVALIDCALL;
    }
    auto* ours = static_cast<VertexBuffer*>(buffer);
    if (streams_[stream] == ours && strides_[stream] == stride) {
        return D3D_OK;
    }
    if (ours != nullptr) {
        ours->AddRef();
    }
    if (streams_[stream] != nullptr) {
        streams_[stream]->Release();
    }
    streams_[stream] = ours;
    strides_[stream] = stride;
    attributesDirty_ = true;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle)
{
    if (handle == vertexShader_) {
        return D3D_OK;
    }
    if (!isVertexFormat(handle) && vertexPrograms_.find(handle) == vertexPrograms_.end()) {
        return D3DERR_INVALIDCALL;
    }
    if (isVertexFormat(handle)) {
        VertexLayout layout;
        if (!layoutOfFormat(handle, &layout)) {
            return D3DERR_INVALIDCALL;
        }
        layout_ = layout;
    }
    vertexShader_ = handle;
    vertexStageDirty_ = true;
    attributesDirty_ = true;
    return D3D_OK;
}

}  // namespace kx::d3d
