// The device's cache of OpenGL state: one value struct per state group, compared as a whole with
// what GL last received so that only changes reach the driver. Every struct's zero value is not
// meaningful; `GlStateCache::reset` puts cache and GL back in step with the defaults below.
#pragma once

#include <epoxy/gl.h>

namespace kx::d3d {

// Defaults: depth test on, LEQUAL, writes on; stencil off, ALWAYS, ref 0, masks 0xFF, KEEP x3,
// and the same function and operations for GL's back faces (Direct3D's clockwise triangles).
struct DepthStencilState {
    bool depthTest = true;
    GLenum depthFunc = GL_LEQUAL;
    bool depthWrite = true;
    bool stencilTest = false;
    GLenum stencilFunc = GL_ALWAYS;
    GLint stencilRef = 0;
    GLuint stencilReadMask = 0xFF;
    GLuint stencilWriteMask = 0xFF;
    GLenum stencilFail = GL_KEEP;
    GLenum stencilDepthFail = GL_KEEP;
    GLenum stencilPass = GL_KEEP;
    GLenum backStencilFunc = GL_ALWAYS;
    GLenum backStencilFail = GL_KEEP;
    GLenum backStencilDepthFail = GL_KEEP;
    GLenum backStencilPass = GL_KEEP;
    bool operator==(const DepthStencilState&) const = default;
};

// Defaults: blending off, ONE/ZERO, ADD, all four channels written.
struct BlendState {
    bool enabled = false;
    GLenum source = GL_ONE;
    GLenum destination = GL_ZERO;
    GLenum equation = GL_FUNC_ADD;
    unsigned colorMask = 0xF;  // bit 0 red .. bit 3 alpha
    bool operator==(const BlendState&) const = default;
};

// Defaults: counter-clockwise back faces culled (Direct3D's CCW default), filled, no offset,
// multisampling on.
struct RasterState {
    bool cull = true;
    GLenum cullFace = GL_FRONT;
    GLenum polygonMode = GL_FILL;
    float depthOffset = 0.0f;  // units towards the viewer (ZBIAS)
    bool multisample = true;   // only has an effect on a multisampled back buffer
    bool operator==(const RasterState&) const = default;
};

// Defaults: linear filtering without mips, repeat in both directions, no anisotropy.
struct SamplerState {
    GLenum minFilter = GL_LINEAR;
    GLenum magFilter = GL_LINEAR;
    GLenum wrapS = GL_REPEAT;
    GLenum wrapT = GL_REPEAT;
    float anisotropy = 1.0f;
    bool operator==(const SamplerState&) const = default;
};

constexpr int kSamplerUnits = 8;

class GlStateCache {
public:
    // Creates the sampler objects and sends every default to GL.
    void reset(bool anisotropyAvailable);
    // Deletes the sampler objects (the context must be current).
    void release();
    void apply(const DepthStencilState& state);
    void apply(const BlendState& state);
    void apply(const RasterState& state);
    void apply(int unit, const SamplerState& state);
    // Binds a texture of the given target to a unit, unbinding the other target there.
    void bindTexture(int unit, GLenum target, GLuint texture);
    void useProgram(GLuint program);
    void bindDrawFramebuffer(GLuint framebuffer);
    void bindReadFramebuffer(GLuint framebuffer);
    // Scissor off, full colour/depth/stencil masks; what Clear needs, restored by `restoreAfterClear`.
    void prepareClear(unsigned flags, const GLint* scissor);
    void restoreAfterClear();

private:
    DepthStencilState depthStencil_;
    BlendState blend_;
    RasterState raster_;
    SamplerState samplers_[kSamplerUnits];
    GLuint samplerObjects_[kSamplerUnits] = {};
    GLuint texture2d_[kSamplerUnits] = {};
    GLuint textureCube_[kSamplerUnits] = {};
    int activeUnit_ = 0;
    GLuint program_ = 0;
    GLuint drawFramebuffer_ = 0;
    GLuint readFramebuffer_ = 0;
    bool anisotropy_ = false;

    void sendDepthStencil(const DepthStencilState& state);
    void sendBlend(const BlendState& state);
    void sendRaster(const RasterState& state);
    void sendSampler(int unit, const SamplerState& state);
    void activeUnit(int unit);
};

}  // namespace kx::d3d
