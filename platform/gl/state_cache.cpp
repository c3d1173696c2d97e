// Compare-then-send GL state cache of the device.
#include "platform/gl/state_cache.h"

#include <algorithm>

namespace kx::gl {

namespace {

// Sends the binding to GL and remembers it when the cache holds another one.
template <typename Send>
void sendIfChanged(GLuint& cached, GLuint wanted, Send send)
{
    if (wanted != cached) {
        send();
        cached = wanted;
    }
}

// glColorMask of a mask whose bits 0 to 3 are red, green, blue and alpha.
void sendColorMask(unsigned mask)
{
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
}

}  // namespace

void GlStateCache::reset(bool anisotropyAvailable)
{
    anisotropy_ = anisotropyAvailable;
    if (samplerObjects_[0] == 0) {
        glGenSamplers(kSamplerUnits, samplerObjects_);
    }
    sendDepthStencil(depthStencil_ = DepthStencilState{});
    sendBlend(blend_ = BlendState{});
    sendRaster(raster_ = RasterState{});
    for (int unit = 0; unit <= kUploadUnit; ++unit) {
        if (unit < kSamplerUnits) {
            glBindSampler(static_cast<GLuint>(unit), samplerObjects_[unit]);
            sendSampler(unit, samplers_[unit] = SamplerState{});
        }
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        texture2d_[unit] = textureCube_[unit] = 0;
    }
    glActiveTexture(GL_TEXTURE0);
    activeUnit_ = 0;
    glUseProgram(program_ = 0);
    glBindBuffer(GL_ARRAY_BUFFER, arrayBuffer_ = 0);
    glBindVertexArray(vertexArray_ = 0);
    glClearColor(0, 0, 0, 0);
    kx::gl::clearDepth(1);
    glClearStencil(0);
    for (float& c : clearColor_) {
        c = 0;
    }
    clearDepth_ = 1;
    clearStencil_ = 0;
    scissor_ = false;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_ = 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_ = 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DITHER);
    kx::gl::enable(GL_TEXTURE_CUBE_MAP_SEAMLESS, true);
}

void GlStateCache::release()
{
    if (released_) {
        return;
    }
    for (const auto& [key, vertexArray] : vertexArrays_) {
        glDeleteVertexArrays(1, &vertexArray);
    }
    vertexArrays_.clear();
    if (uploadVertexArray_ != 0) {
        glDeleteVertexArrays(1, &uploadVertexArray_);
        uploadVertexArray_ = 0;
    }
    if (edgeBuffer_ != 0) {
        glDeleteBuffers(1, &edgeBuffer_);
        edgeBuffer_ = 0;
        edgeBufferBytes_ = 0;
    }
    if (samplerObjects_[0] != 0) {
        glDeleteSamplers(kSamplerUnits, samplerObjects_);
        for (GLuint& sampler : samplerObjects_) {
            sampler = 0;
        }
    }
    released_ = true;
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
    sendColorMask(s.colorMask);
}

void GlStateCache::sendRaster(const RasterState& s)
{
    enable(GL_CULL_FACE, s.cull);
    glCullFace(s.cullFace);
    glFrontFace(GL_CCW);
    kx::gl::polygonMode(s.polygonMode);
    // Offsetting stays on: an offset of zero units moves nothing, and a change of ZBIAS is then
    // one call.
    enable(GL_POLYGON_OFFSET_FILL, true);
    enable(GL_POLYGON_OFFSET_LINE, true);
    enable(GL_POLYGON_OFFSET_POINT, true);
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

// A disabled test's or blend's parameters are read by no one: they stay as GL has them, so
// switching a test off and on again with the same parameters sends only the switch. Clear,
// which writes whatever the test says, fixes its masks itself.
void GlStateCache::apply(const DepthStencilState& wanted)
{
    const DepthStencilState& c = depthStencil_;
    DepthStencilState s = wanted;
    if (!s.depthTest) {
        s.depthFunc = c.depthFunc;
        s.depthWrite = c.depthWrite;
    }
    if (!s.stencilTest) {
        s.stencilFunc = c.stencilFunc;
        s.stencilRef = c.stencilRef;
        s.stencilReadMask = c.stencilReadMask;
        s.stencilWriteMask = c.stencilWriteMask;
        s.stencilFail = c.stencilFail;
        s.stencilDepthFail = c.stencilDepthFail;
        s.stencilPass = c.stencilPass;
        s.backStencilFunc = c.backStencilFunc;
        s.backStencilFail = c.backStencilFail;
        s.backStencilDepthFail = c.backStencilDepthFail;
        s.backStencilPass = c.backStencilPass;
    }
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

void GlStateCache::apply(const BlendState& wanted)
{
    const BlendState& c = blend_;
    BlendState s = wanted;
    if (!s.enabled) {
        s.source = c.source;
        s.destination = c.destination;
        s.equation = c.equation;
    }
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
        sendColorMask(s.colorMask);
    }
    blend_ = s;
}

void GlStateCache::apply(const RasterState& wanted)
{
    const RasterState& c = raster_;
    RasterState s = wanted;
    if (!s.cull) {
        s.cullFace = c.cullFace;
    }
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
        kx::gl::polygonMode(s.polygonMode);
    }
    if (s.depthOffset != c.depthOffset) {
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
    sendIfChanged(program_, program, [&] { glUseProgram(program); });
}

void GlStateCache::bindDrawFramebuffer(GLuint framebuffer)
{
    sendIfChanged(drawFramebuffer_, framebuffer, [&] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer); });
}

void GlStateCache::bindReadFramebuffer(GLuint framebuffer)
{
    sendIfChanged(readFramebuffer_, framebuffer, [&] { glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer); });
}

void GlStateCache::bindArrayBuffer(GLuint buffer)
{
    sendIfChanged(arrayBuffer_, buffer, [&] { glBindBuffer(GL_ARRAY_BUFFER, buffer); });
}

void GlStateCache::bindVertexArray(GLuint vertexArray)
{
    sendIfChanged(vertexArray_, vertexArray, [&] { glBindVertexArray(vertexArray); });
}

void GlStateCache::bindElementBufferForUpload(GLuint buffer)
{
    if (uploadVertexArray_ == 0) {
        glGenVertexArrays(1, &uploadVertexArray_);
    }
    vertexArrayBeforeUpload_ = vertexArray_;
    bindVertexArray(uploadVertexArray_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
}

void GlStateCache::endElementUpload() { bindVertexArray(vertexArrayBeforeUpload_); }

GLuint GlStateCache::vertexArray(const VertexArrayKey& key, bool* created)
{
    auto [at, added] = vertexArrays_.try_emplace(key, 0);
    if (added) {
        glGenVertexArrays(1, &at->second);
    }
    *created = added;
    bindVertexArray(at->second);
    arrayElements_ = key.elements;
    return at->second;
}

void GlStateCache::drawEdgeLines()
{
    if (edgeLines_.empty()) {
        return;
    }
    if (edgeBuffer_ == 0) {
        glGenBuffers(1, &edgeBuffer_);
    }
    // The element buffer is the bound vertex array's: it is lent for this draw and given back.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, edgeBuffer_);
    const auto bytes = static_cast<GLsizeiptr>(edgeLines_.size() * sizeof(GLuint));
    if (bytes > edgeBufferBytes_) {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, edgeLines_.data(), GL_STREAM_DRAW);
        edgeBufferBytes_ = bytes;
    } else {
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, bytes, edgeLines_.data());
    }
    glDrawElements(GL_LINES, static_cast<GLsizei>(edgeLines_.size()), GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, arrayElements_);
}

template <typename Predicate>
void GlStateCache::deleteVertexArraysWhere(Predicate doomed)
{
    for (auto at = vertexArrays_.begin(); at != vertexArrays_.end();) {
        if (!doomed(at->first)) {
            ++at;
            continue;
        }
        if (vertexArray_ == at->second) {
            bindVertexArray(0);
        }
        glDeleteVertexArrays(1, &at->second);
        at = vertexArrays_.erase(at);
    }
}

void GlStateCache::forgetBuffer(GLuint buffer)
{
    if (released_ || buffer == 0) {
        return;
    }
    if (arrayBuffer_ == buffer) {
        arrayBuffer_ = 0;
    }
    deleteVertexArraysWhere([buffer](const VertexArrayKey& key) {
        return std::find(key.buffers, key.buffers + kVertexStreams, buffer) != key.buffers + kVertexStreams ||
               key.elements == buffer;
    });
}

void GlStateCache::forgetLayout(unsigned layout)
{
    if (released_) {
        return;
    }
    deleteVertexArraysWhere([layout](const VertexArrayKey& key) { return key.layout == layout; });
}

void GlStateCache::forgetTexture(GLuint texture)
{
    if (released_ || texture == 0) {
        return;
    }
    for (int unit = 0; unit <= kUploadUnit; ++unit) {
        if (texture2d_[unit] == texture) {
            texture2d_[unit] = 0;
        }
        if (textureCube_[unit] == texture) {
            textureCube_[unit] = 0;
        }
    }
}

void GlStateCache::clearValues(const float color[4], float depth, GLint stencil)
{
    if (!std::equal(color, color + 4, clearColor_)) {
        glClearColor(color[0], color[1], color[2], color[3]);
        std::copy(color, color + 4, clearColor_);
    }
    if (depth != clearDepth_) {
        kx::gl::clearDepth(depth);
        clearDepth_ = depth;
    }
    if (stencil != clearStencil_) {
        glClearStencil(stencil);
        clearStencil_ = stencil;
    }
}

void GlStateCache::bindFramebuffer(GLuint framebuffer)
{
    if (framebuffer != drawFramebuffer_ && framebuffer != readFramebuffer_) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        drawFramebuffer_ = readFramebuffer_ = framebuffer;
        return;
    }
    bindDrawFramebuffer(framebuffer);
    bindReadFramebuffer(framebuffer);
}

// Clear writes whole values whatever the masks of the drawing state say, and only inside the
// rectangle given; the masks go back to the cached values afterwards.
void GlStateCache::prepareClear(unsigned flags, const GLint* scissor)
{
    if ((flags & GL_COLOR_BUFFER_BIT) && blend_.colorMask != 0xF && !clearMasks_[0]) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        clearMasks_[0] = true;
    }
    if ((flags & GL_DEPTH_BUFFER_BIT) && !depthStencil_.depthWrite && !clearMasks_[1]) {
        glDepthMask(GL_TRUE);
        clearMasks_[1] = true;
    }
    if ((flags & GL_STENCIL_BUFFER_BIT) && depthStencil_.stencilWriteMask != 0xFF && !clearMasks_[2]) {
        glStencilMask(0xFF);
        clearMasks_[2] = true;
    }
    if (scissor != nullptr) {
        if (!scissor_) {
            glEnable(GL_SCISSOR_TEST);
            scissor_ = true;
        }
        glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    }
}

void GlStateCache::restoreAfterClear()
{
    const BlendState& b = blend_;
    if (clearMasks_[0]) {
        sendColorMask(b.colorMask);
    }
    if (clearMasks_[1]) {
        glDepthMask(depthStencil_.depthWrite ? GL_TRUE : GL_FALSE);
    }
    if (clearMasks_[2]) {
        glStencilMask(depthStencil_.stencilWriteMask);
    }
    clearMasks_[0] = clearMasks_[1] = clearMasks_[2] = false;
    if (scissor_) {
        glDisable(GL_SCISSOR_TEST);
        scissor_ = false;
    }
}

}  // namespace kx::gl
