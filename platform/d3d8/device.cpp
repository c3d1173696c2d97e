// The device's context, frame buffers, frame calls and resource creation.
#include "platform/d3d8/device.h"

#include "platform/gl/debug_output.h"
#include "platform/environment.h"
#include "platform/win32/page.h"
#include "platform/win32/sdl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kx::d3d {

namespace {

bool debugRequested() { return environmentFlag("KALVEX_GL_DEBUG"); }

// What the window system calls when DestroyWindow takes a window; `context` is the device.
void windowDestroyedCallback(HWND window, void* context) { static_cast<Device*>(context)->windowDestroyed(window); }

}  // namespace

void Device::windowDestroyed(HWND window)
{
    if (window == handle_) {
        windowDestroyed_ = true;
    }
}

bool Device::create(const DeviceSettings& settings)
{
    handle_ = settings.handle;
    window_ = settings.window;
    windowDestroyed_ = window_ == nullptr;
    addWindowDestroyedCallback(windowDestroyedCallback, this);
    batching_ = !kx::environmentFlag("KALVEX_NO_BATCHING");
    // A buffer or texture about to change sends the batch that may read it.
    gl_.setWriteListener([](void* device) { static_cast<Device*>(device)->flushBatch(); }, this);
    parameters_ = settings.parameters;
    kx::gl::requestContext(debugRequested());
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    context_ = SDL_GL_CreateContext(window_);
    if (context_ == nullptr) {
        std::fprintf(stderr, "Direct3D device: no OpenGL 3.3 core context: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_MakeCurrent(window_, context_);
    std::string insufficient;
    if (!kx::gl::contextSufficient(&insufficient)) {
        std::fprintf(stderr, "Direct3D device: %s\n", insufficient.c_str());
        return false;
    }
    if (debugRequested()) {
        gl::enableGlDebugOutput();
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
    // The type is unsigned: a count beyond the device's, however large, takes the device's largest.
    samples_ = static_cast<int>(std::min<DWORD>(parameters_.MultiSampleType, static_cast<DWORD>(std::max(maxSamples, 0))));
    if (samples_ == 1) {
        samples_ = 2;  // one sample is no multisampling in GL; the next count is
    }
    hasDepthStencil_ = parameters_.EnableAutoDepthStencil != 0;

    // The window's own buffers can be the back buffer (and the device makes no frames of its
    // own) while the window is as large as it.
    windowBuffersFit_ = kx::gl::drawsIntoWindow() && parameters_.SwapEffect == D3DSWAPEFFECT_DISCARD &&
                        samples_ == 0 && windowBuffersFit();
    direct_ = windowBuffersFit_ && windowSizeFits();
    if (!direct_ && !makeFrames()) {
        return false;
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxCubeSize_);
    // No larger than the capabilities say, whatever GL allows beyond.
    maxTextureSize_ = std::min(maxTextureSize_, static_cast<GLint>(kMaxTextureEdge));
    maxCubeSize_ = std::min(maxCubeSize_, static_cast<GLint>(kMaxTextureEdge));

    gl_.reset(anisotropy);
    restartsAtLargestIndex_ = kx::gl::restartsAtLargestIndex();
    // Nothing presented yet: both frames start black, as a new window's front buffer would.
    if (!direct_) {
        for (GLuint frame : frames_) {
            gl_.bindDrawFramebuffer(frame);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    drawn_ = 0;
    gl_.bindFramebuffer(backFramebuffer());
    glViewport(0, 0, width_, height_);
    kx::gl::provokeWithFirstVertex();  // flat shading takes a triangle's first vertex

    // Direct3D 8 presents windowed frames without waiting; full screen follows the interval.
    const UINT interval = parameters_.FullScreen_PresentationInterval;
    const int swap = interval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : (parameters_.Windowed && interval == 0 ? 0 : 1);
    kx::gl::swapInterval(swap);

    setDefaultStates();
    return true;
}


Device::~Device()
{
    gl_.setWriteListener(nullptr, nullptr);  // resources may outlive the device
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
    if (indices_ != nullptr) {
        indices_->Release();
        indices_ = nullptr;
    }
    releaseGl();
    removeWindowDestroyedCallback(windowDestroyedCallback, this);
}

bool Device::makeFrames()
{
    // Both frames, and with multisampling the resolve target, each complete on its own.
    auto renderbuffer = [&](GLuint* name, int samples, GLenum format) {
        glGenRenderbuffers(1, name);
        glBindRenderbuffer(GL_RENDERBUFFER, *name);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width_, height_);
    };
    auto framebuffer = [&](GLuint* name, GLuint color, GLuint depthStencil) {
        glGenFramebuffers(1, name);
        gl_.bindFramebuffer(*name);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        if (depthStencil != 0) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
        }
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    };
    renderbuffer(&depthStencil_, samples_, GL_DEPTH24_STENCIL8);
    bool complete = true;
    for (int frame = 0; frame < 2; ++frame) {
        renderbuffer(&frameColors_[frame], samples_, GL_RGBA8);
        complete = framebuffer(&frames_[frame], frameColors_[frame], depthStencil_) && complete;
    }
    if (samples_ > 0) {
        renderbuffer(&resolvedColor_, 0, GL_RGBA8);
        complete = framebuffer(&resolved_, resolvedColor_, 0) && complete;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!complete) {
        std::fprintf(stderr, "Direct3D device: the frame buffers are incomplete\n");
    }
    return complete;
}

void Device::freeFrames()
{
    if (frames_[0] == 0 && frames_[1] == 0 && resolved_ == 0) {
        return;
    }
    gl_.bindFramebuffer(0);  // a deleted frame buffer must not stay bound in the cache
    glDeleteFramebuffers(2, frames_);
    glDeleteRenderbuffers(2, frameColors_);
    glDeleteRenderbuffers(1, &depthStencil_);
    frames_[0] = frames_[1] = frameColors_[0] = frameColors_[1] = depthStencil_ = 0;
    if (resolved_ != 0) {
        glDeleteFramebuffers(1, &resolved_);
        glDeleteRenderbuffers(1, &resolvedColor_);
        resolved_ = resolvedColor_ = 0;
    }
}

void Device::followWindowSize()
{
    if (!windowBuffersFit_ || windowSizeFits() == direct_) {
        return;
    }
    if (direct_) {
        // The window changed size under the picture: frames of the back buffer's size again,
        // the one presented holding the picture the window shows.
        if (!makeFrames()) {
            freeFrames();
            return;  // drawing goes on into the window
        }
        direct_ = false;
        drawn_ = 0;
        int drawableWidth = 0, drawableHeight = 0;
        SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
        const GLint width = std::min(width_, drawableWidth), height = std::min(height_, drawableHeight);
        gl_.bindReadFramebuffer(0);
        gl_.bindDrawFramebuffer(frames_[1]);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        // The window holds the picture just presented, copied there whole.
        freeFrames();
        direct_ = true;
        drawn_ = 0;
        kx::gl::windowPresented();
        clearedSincePresent_ = false;
        drawsAtPresent_ = glDraws_;
    }
    gl_.bindFramebuffer(backFramebuffer());
}

void Device::releaseGl()
{
    if (context_ == nullptr) {
        return;
    }
    if (!windowAlive()) {
        // The window took its drawable with it; deleting the context frees every object.
        gl_.abandon();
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
        for (auto& [variant, shader] : record.shadersByVariant) {
            glDeleteShader(shader);
        }
        --liveCounts().programs;
    }
    if (batchBuffer_ != 0) {
        glDeleteBuffers(1, &batchBuffer_);
        gl_.forgetBuffer(batchBuffer_);
    }
    freeFrames();
    gl_.release();
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
}

bool Device::restartAtLargestIndex()
{
    if (!restartsAtLargestIndex_) {
        if (!kx::gl::hasExtension("GL_ARB_ES3_compatibility")) {
            return false;
        }
        glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
        restartsAtLargestIndex_ = true;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Frame

bool Device::windowSizeFits() const
{
    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
    return drawableWidth == width_ && drawableHeight == height_;
}

bool Device::windowBuffersFit()
{
    GLint depth = 0, stencil = 0, samples = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);  // before the state cache is reset, which binds it again
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    glGetIntegerv(GL_SAMPLES, &samples);
    return depth >= 24 && stencil == 8 && samples == 0;
}

GLuint Device::pictureOf(int frame)
{
    if (direct_) {
        return 0;  // only the frame being drawn can be asked for: the window holds it
    }
    if (samples_ == 0) {
        return frames_[frame];
    }
    gl_.bindReadFramebuffer(frames_[frame]);
    gl_.bindDrawFramebuffer(resolved_);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl_.bindDrawFramebuffer(backFramebuffer());
    return resolved_;
}

bool Device::windowAlive() const { return handle_ != nullptr && !windowDestroyed_; }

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
        // Full screen the window covers the display: in the mode of the back buffer's size when
        // the display has one, in its own mode with the picture fitted when it has none. Either
        // way the window's size is the display's, as Present and GetFrontBuffer see it.
        int drawableWidth = 0, drawableHeight = 0;
        SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
        if (drawableWidth > 0 && drawableHeight > 0) {
            mode->Width = static_cast<UINT>(drawableWidth);
            mode->Height = static_cast<UINT>(drawableHeight);
        }
    }
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if ((flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 ||
        ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && !hasDepthStencil_)) {
        return D3DERR_INVALIDCALL;
    }
    // Direct3D's runtime reads the pointer first: no rectangles clear the whole target whatever
    // the count says, and rectangles with a count of 0 clear nothing.
    if (rects != nullptr && count == 0) {
        return D3D_OK;
    }
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask == 0) {
        return D3D_OK;
    }
    flushBatch();
    clearedSincePresent_ = true;
    float rgba[4];
    colorToFloats(color, rgba);
    // Values of buffers not cleared stay as GL has them.
    gl_.clearValues((flags & D3DCLEAR_TARGET) ? rgba : gl_.clearColor(),
                    (flags & D3DCLEAR_ZBUFFER) ? std::clamp(z, 0.0f, 1.0f) : gl_.clearDepth(),
                    (flags & D3DCLEAR_STENCIL) ? static_cast<GLint>(stencil & 0xFF) : gl_.clearStencil());
    gl_.bindDrawFramebuffer(backFramebuffer());
    if (rects == nullptr) {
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
    flushBatch();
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
    flushBatch();
    if (direct_) {
        SDL_GL_SwapWindow(window_);
        if constexpr (win32::kInPage) {
            framePresented();
        }
        presentedOnce_ = true;
        kx::gl::windowPresented();
        clearedSincePresent_ = false;
        drawsAtPresent_ = glDraws_;
        followWindowSize();
        return D3D_OK;
    }
    // One copy to the window: the drawn frame itself, or its multisample resolve. GL resolves
    // only between rectangles of one size, so a window of another size gets the resolved
    // picture scaled.
    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
    const bool sameSize = drawableWidth == width_ && drawableHeight == height_;
    gl_.bindReadFramebuffer(samples_ > 0 && !sameSize ? pictureOf(drawn_) : backFramebuffer());
    gl_.bindDrawFramebuffer(0);
    GLint left = 0, bottom = 0, right = drawableWidth, top = drawableHeight;
    if (!sameSize && !parameters_.Windowed) {
        // Full screen on a display that kept another mode: the whole picture, scaled to fit with
        // its aspect kept and centred, black bars beside it (the window system maps the cursor
        // onto the same rectangle).
        GLint fitWidth = drawableWidth, fitHeight = drawableHeight;
        if (static_cast<long long>(drawableWidth) * height_ <= static_cast<long long>(drawableHeight) * width_) {
            fitHeight = static_cast<GLint>(static_cast<long long>(drawableWidth) * height_ / width_);
        } else {
            fitWidth = static_cast<GLint>(static_cast<long long>(drawableHeight) * width_ / height_);
        }
        left = (drawableWidth - fitWidth) / 2;
        right = left + fitWidth;
        top = drawableHeight - (drawableHeight - fitHeight) / 2;
        bottom = top - fitHeight;
        glClearColor(0, 0, 0, 1);
        gl_.prepareClear(GL_COLOR_BUFFER_BIT, nullptr);
        glClear(GL_COLOR_BUFFER_BIT);
        gl_.restoreAfterClear();
    }
    glBlitFramebuffer(0, 0, width_, height_, left, bottom, right, top, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(window_);
    if constexpr (win32::kInPage) {
        framePresented();
    }
    presentedOnce_ = true;
    // The frame just presented is kept for GetFrontBuffer; drawing goes on in the other one. A
    // copying swap promises the back buffer's contents, so it gets the picture back.
    const int presented = drawn_;
    drawn_ = 1 - drawn_;
    if (parameters_.SwapEffect == D3DSWAPEFFECT_COPY) {
        gl_.bindReadFramebuffer(frames_[presented]);
        gl_.bindDrawFramebuffer(backFramebuffer());
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    gl_.bindFramebuffer(backFramebuffer());
    followWindowSize();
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
    *buffer = new VertexBuffer(length, usage, fvf, pool, sharedGl_);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** buffer)
{
    if (buffer == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = nullptr;
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) {
        return D3DERR_INVALIDCALL;
    }
    constexpr UINT kLargest = 256u << 20;
    if (length < (format == D3DFMT_INDEX32 ? 4u : 2u) || length > kLargest) {
        return length > kLargest ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_INVALIDCALL;
    }
    *buffer = new IndexBuffer(length, usage, format, pool, sharedGl_, restartsAtLargestIndex_);
    return D3D_OK;
}

HRESULT Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    if (type != D3DQUERYTYPE_OCCLUSION || !kx::gl::countsSamples()) {
        return D3DERR_NOTAVAILABLE;
    }
    if (query != nullptr) {
        *query = new OcclusionQuery(this);
    }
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
    if (!created->create(width, height, levels, usage, format, pool, static_cast<UINT>(maxTextureSize_), sharedGl_)) {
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
    if (!created->create(edgeLength, levels, usage, format, pool, static_cast<UINT>(maxCubeSize_), sharedGl_)) {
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

}  // namespace kx::d3d
