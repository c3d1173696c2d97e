// Compare-then-send GL state cache of the device.
#include "platform/gl/state_cache.h"

namespace kx::d3d {

void GlStateCache::reset(bool anisotropyAvailable)
{
    anisotropy_ = anisotropyAvailable;
    if (samplerObjects_[0] == 0) {
        glGenSamplers(kSamplerUnits, samplerObjects_);
    }
    sendDepthStencil(depthStencil_ = DepthStencilState{});
    sendBlend(blend_ = BlendState{});
    sendRaster(raster_ = RasterState{});
    for (int unit = 0; unit < kSamplerUnits; ++unit) {
        glBindSampler(static_cast<GLuint>(unit), samplerObjects_[unit]);
        sendSampler(unit, samplers_[unit] = SamplerState{});
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        texture2d_[unit] = textureCube_[unit] = 0;
    }
    glActiveTexture(GL_TEXTURE0);
    activeUnit_ = 0;
    glUseProgram(program_ = 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_ = 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_ = 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DITHER);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
}

void GlStateCache::release()
{
    if (samplerObjects_[0] != 0) {
        glDeleteSamplers(kSamplerUnits, samplerObjects_);
        for (GLuint& sampler : samplerObjects_) {
            sampler = 0;
        }
    }
}

static void enable(GLenum capability, bool on)
{
    if (on) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

// Both faces with one call where they agree, one call per face where two-sided stencil differs.
void sendStencilFunctions(const DepthStencilState& s)
{
    if (s.stencilFunc == s.backStencilFunc) {
        glStencilFunc(s.stencilFunc, s.stencilRef, s.stencilReadMask);
    } else {
        glStencilFuncSeparate(GL_FRONT, s.stencilFunc, s.stencilRef, s.stencilReadMask);
        glStencilFuncSeparate(GL_BACK, s.backStencilFunc, s.stencilRef, s.stencilReadMask);
    }
}

void sendStencilOperations(const DepthStencilState& s)
{
    if (s.stencilFail == s.backStencilFail && s.stencilDepthFail == s.backStencilDepthFail &&
        s.stencilPass == s.backStencilPass) {
        glStencilOp(s.stencilFail, s.stencilDepthFail, s.stencilPass);
    } else {
        glStencilOpSeparate(GL_FRONT, s.stencilFail, s.stencilDepthFail, s.stencilPass);
        glStencilOpSeparate(GL_BACK, s.backStencilFail, s.backStencilDepthFail, s.backStencilPass);
    }
}

void GlStateCache::sendDepthStencil(const DepthStencilState& s)
{
    enable(GL_DEPTH_TEST, s.depthTest);
    glDepthFunc(s.depthFunc);
    glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
    enable(GL_STENCIL_TEST, s.stencilTest);
    sendStencilFunctions(s);
    glStencilMask(s.stencilWriteMask);
    sendStencilOperations(s);
}

void GlStateCache::sendBlend(const BlendState& s)
{
    enable(GL_BLEND, s.enabled);
    glBlendFunc(s.source, s.destination);
    glBlendEquation(s.equation);
    glColorMask((s.colorMask & 1) != 0, (s.colorMask & 2) != 0, (s.colorMask & 4) != 0, (s.colorMask & 8) != 0);
}

void GlStateCache::sendRaster(const RasterState& s)
{
    enable(GL_CULL_FACE, s.cull);
    glCullFace(s.cullFace);
    glFrontFace(GL_CCW);
    glPolygonMode(GL_FRONT_AND_BACK, s.polygonMode);
    const bool offset = s.depthOffset != 0.0f;
    enable(GL_POLYGON_OFFSET_FILL, offset);
    enable(GL_POLYGON_OFFSET_LINE, offset);
    enable(GL_POLYGON_OFFSET_POINT, offset);
    glPolygonOffset(0.0f, -s.depthOffset);
    enable(GL_MULTISAMPLE, s.multisample);
}

void GlStateCache::sendSampler(int unit, const SamplerState& s)
{
    const GLuint sampler = samplerObjects_[unit];
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(s.minFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(s.magFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(s.wrapS));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(s.wrapT));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(s.wrapT));
    if (anisotropy_) {
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, s.anisotropy);
    }
}

void GlStateCache::apply(const DepthStencilState& s)
{
    const DepthStencilState& c = depthStencil_;
    if (s == c) {
        return;
    }
    if (s.depthTest != c.depthTest) {
        enable(GL_DEPTH_TEST, s.depthTest);
    }
    if (s.depthFunc != c.depthFunc) {
        glDepthFunc(s.depthFunc);
    }
    if (s.depthWrite != c.depthWrite) {
        glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
    }
    if (s.stencilTest != c.stencilTest) {
        enable(GL_STENCIL_TEST, s.stencilTest);
    }
    if (s.stencilFunc != c.stencilFunc || s.backStencilFunc != c.backStencilFunc || s.stencilRef != c.stencilRef ||
        s.stencilReadMask != c.stencilReadMask) {
        sendStencilFunctions(s);
    }
    if (s.stencilWriteMask != c.stencilWriteMask) {
        glStencilMask(s.stencilWriteMask);
    }
    if (s.stencilFail != c.stencilFail || s.stencilDepthFail != c.stencilDepthFail || s.stencilPass != c.stencilPass ||
        s.backStencilFail != c.backStencilFail || s.backStencilDepthFail != c.backStencilDepthFail ||
        s.backStencilPass != c.backStencilPass) {
        sendStencilOperations(s);
    }
    depthStencil_ = s;
}

void GlStateCache::apply(const BlendState& s)
{
    const BlendState& c = blend_;
    if (s == c) {
        return;
    }
    if (s.enabled != c.enabled) {
        enable(GL_BLEND, s.enabled);
    }
    if (s.source != c.source || s.destination != c.destination) {
        glBlendFunc(s.source, s.destination);
    }
    if (s.equation != c.equation) {
        glBlendEquation(s.equation);
    }
    if (s.colorMask != c.colorMask) {
        glColorMask((s.colorMask & 1) != 0, (s.colorMask & 2) != 0, (s.colorMask & 4) != 0,
                    (s.colorMask & 8) != 0);
    }
    blend_ = s;
}

void GlStateCache::apply(const RasterState& s)
{
    const RasterState& c = raster_;
    if (s == c) {
        return;
    }
    if (s.cull != c.cull) {
        enable(GL_CULL_FACE, s.cull);
    }
    if (s.cullFace != c.cullFace) {
        glCullFace(s.cullFace);
    }
    if (s.polygonMode != c.polygonMode) {
        glPolygonMode(GL_FRONT_AND_BACK, s.polygonMode);
    }
    if (s.depthOffset != c.depthOffset) {
        const bool offset = s.depthOffset != 0.0f;
        enable(GL_POLYGON_OFFSET_FILL, offset);
        enable(GL_POLYGON_OFFSET_LINE, offset);
        enable(GL_POLYGON_OFFSET_POINT, offset);
        glPolygonOffset(0.0f, -s.depthOffset);
    }
    if (s.multisample != c.multisample) {
        enable(GL_MULTISAMPLE, s.multisample);
    }
    raster_ = s;
}

void GlStateCache::apply(int unit, const SamplerState& s)
{
    SamplerState& c = samplers_[unit];
    if (s == c) {
        return;
    }
    const GLuint sampler = samplerObjects_[unit];
    if (s.minFilter != c.minFilter) {
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(s.minFilter));
    }
    if (s.magFilter != c.magFilter) {
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(s.magFilter));
    }
    if (s.wrapS != c.wrapS) {
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(s.wrapS));
    }
    if (s.wrapT != c.wrapT) {
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(s.wrapT));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(s.wrapT));
    }
    if (s.anisotropy != c.anisotropy && anisotropy_) {
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, s.anisotropy);
    }
    c = s;
}

void GlStateCache::activeUnit(int unit)
{
    if (unit != activeUnit_) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        activeUnit_ = unit;
    }
}

void GlStateCache::bindTexture(int unit, GLenum target, GLuint texture)
{
    GLuint& wanted = target == GL_TEXTURE_CUBE_MAP ? textureCube_[unit] : texture2d_[unit];
    GLuint& other = target == GL_TEXTURE_CUBE_MAP ? texture2d_[unit] : textureCube_[unit];
    const GLenum otherTarget = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
    if (wanted == texture && other == 0) {
        return;
    }
    activeUnit(unit);
    if (other != 0) {
        glBindTexture(otherTarget, 0);
        other = 0;
    }
    if (wanted != texture) {
        glBindTexture(target, texture);
        wanted = texture;
    }
}

void GlStateCache::useProgram(GLuint program)
{
    if (program != program_) {
        glUseProgram(program);
        program_ = program;
    }
}

void GlStateCache::bindDrawFramebuffer(GLuint framebuffer)
{
    if (framebuffer != drawFramebuffer_) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        drawFramebuffer_ = framebuffer;
    }
}

void GlStateCache::bindReadFramebuffer(GLuint framebuffer)
{
    if (framebuffer != readFramebuffer_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        readFramebuffer_ = framebuffer;
    }
}

// Clear writes whole values whatever the masks of the drawing state say, and only inside the
// rectangle given; the masks go back to the cached values afterwards.
void GlStateCache::prepareClear(unsigned flags, const GLint* scissor)
{
    if (flags & GL_COLOR_BUFFER_BIT) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (flags & GL_DEPTH_BUFFER_BIT) {
        glDepthMask(GL_TRUE);
    }
    if (flags & GL_STENCIL_BUFFER_BIT) {
        glStencilMask(0xFF);
    }
    if (scissor != nullptr) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    }
}

void GlStateCache::restoreAfterClear()
{
    const BlendState& b = blend_;
    glColorMask((b.colorMask & 1) != 0, (b.colorMask & 2) != 0, (b.colorMask & 4) != 0, (b.colorMask & 8) != 0);
    glDepthMask(depthStencil_.depthWrite ? GL_TRUE : GL_FALSE);
    glStencilMask(depthStencil_.stencilWriteMask);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace kx::d3d
