// The device's cache of OpenGL state: one value struct per state group, compared as a whole with
// what GL last received so that only changes reach the driver. Every struct's zero value is not
// meaningful; `GlStateCache::reset` puts cache and GL back in step with the defaults below.
#pragma once

#include "platform/gl/api.h"
#include "platform/gl/program_interface.h"

#include <compare>
#include <map>
#include <vector>

namespace kx::gl {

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

// One sampler unit per texture stage.
constexpr int kSamplerUnits = kMaxTextureStages;
// The unit textures are bound to for uploads: no program samples it, so an upload leaves the
// bindings of the drawing units as they are.
constexpr int kUploadUnit = kSamplerUnits;

constexpr int kVertexStreams = 4;

// What a vertex array object holds: a layout (a vertex format or a declaration, as its user
// numbers them) over the buffers and strides of the streams it reads (unread streams are 0), the
// element buffer of indexed draws (0 for the others) and, where GL cannot add a base vertex to
// the indices itself, the base vertex its attributes start at.
struct VertexArrayKey {
    unsigned layout = 0;
    GLuint buffers[kVertexStreams] = {};
    unsigned strides[kVertexStreams] = {};
    GLuint elements = 0;
    unsigned baseVertex = 0;
    auto operator<=>(const VertexArrayKey&) const = default;
};

class GlStateCache {
public:
    // Creates the sampler objects and sends every default to GL.
    void reset(bool anisotropyAvailable);
    // Deletes the sampler and vertex array objects (the context must be current) and stops
    // sending anything: objects that outlive the context find it gone.
    void release();
    // Marks the context gone without deleting anything: its deletion took every object along.
    void abandon() { released_ = true; }
    bool released() const { return released_; }
    void apply(const DepthStencilState& state);
    void apply(const BlendState& state);
    void apply(const RasterState& state);
    void apply(int unit, const SamplerState& state);
    // Binds a texture of the given target to a unit, unbinding the other target there.
    void bindTexture(int unit, GLenum target, GLuint texture);
    // Binds a texture for uploading to it, on the upload unit, and makes that unit the active one:
    // glTex* calls that follow reach this texture even when it was bound there already and a draw
    // made another unit active since.
    void bindTextureForUpload(GLenum target, GLuint texture)
    {
        bindTexture(kUploadUnit, target, texture);
        activeUnit(kUploadUnit);
    }
    int activeTextureUnit() const { return activeUnit_; }
    void bindArrayBuffer(GLuint buffer);
    void bindVertexArray(GLuint vertexArray);
    // Binds an element buffer for uploading to it, in a vertex array of the cache's own: the
    // element binding is vertex-array state, and the drawing arrays keep theirs. The vertex array
    // bound before comes back with `endElementUpload`.
    void bindElementBufferForUpload(GLuint buffer);
    void endElementUpload();
    // The vertex array object of a key, bound; `created` says it is new and its attributes are
    // still to be specified.
    GLuint vertexArray(const VertexArrayKey& key, bool* created);
    // After glDelete* of a name: bindings of it are gone in GL, and vertex arrays reading a
    // deleted buffer are deleted too, so that a later object given the same name starts afresh.
    void forgetBuffer(GLuint buffer);
    void forgetTexture(GLuint texture);
    // Deletes the vertex arrays of a layout that no longer exists.
    void forgetLayout(unsigned layout);
    // Lines between vertices of the bound vertex array, for outlines where GL draws none itself
    // (the browser): `edgeLines` empties the cache's list of line indices for the caller to fill,
    // `drawEdgeLines` draws them from the cache's own element buffer, made once and grown as
    // needed, and gives the vertex array bound by `vertexArray` its own element buffer back. Neither allocates once the
    // list and the buffer are as large as the largest draw so far.
    std::vector<GLuint>& edgeLines()
    {
        edgeLines_.clear();
        return edgeLines_;
    }
    void drawEdgeLines();
    void useProgram(GLuint program);
    void bindDrawFramebuffer(GLuint framebuffer);
    void bindReadFramebuffer(GLuint framebuffer);
    // Told before a resource's contents change (a buffer or texture locked for writing): the
    // owner's listener sends the draws it holds back that read the old contents.
    void setWriteListener(void (*listener)(void*), void* owner) { writeListener_ = listener, writeOwner_ = owner; }
    void beforeResourceWrite()
    {
        if (writeListener_ != nullptr) {
            writeListener_(writeOwner_);
        }
    }
    // Both bindings at once, in one call where both change.
    void bindFramebuffer(GLuint framebuffer);
    // Clear values, sent when they changed.
    void clearValues(const float color[4], float depth, GLint stencil);
    const float* clearColor() const { return clearColor_; }
    float clearDepth() const { return clearDepth_; }
    GLint clearStencil() const { return clearStencil_; }
    // Full colour/depth/stencil masks for the buffers cleared, and the scissor rectangle or none;
    // what Clear needs, put back to the drawing state by `restoreAfterClear`.
    void prepareClear(unsigned flags, const GLint* scissor);
    void restoreAfterClear();

private:
    DepthStencilState depthStencil_;
    BlendState blend_;
    RasterState raster_;
    SamplerState samplers_[kSamplerUnits];
    GLuint samplerObjects_[kSamplerUnits] = {};
    GLuint texture2d_[kSamplerUnits + 1] = {};
    GLuint textureCube_[kSamplerUnits + 1] = {};
    int activeUnit_ = 0;
    GLuint program_ = 0;
    GLuint drawFramebuffer_ = 0;
    GLuint readFramebuffer_ = 0;
    GLuint arrayBuffer_ = 0;
    GLuint vertexArray_ = 0;
    GLuint uploadVertexArray_ = 0, vertexArrayBeforeUpload_ = 0;
    // The element buffer of the vertex array `vertexArray` bound last.
    GLuint arrayElements_ = 0;
    // The outlines' line indices and the element buffer they are drawn from, with its size.
    std::vector<GLuint> edgeLines_;
    GLuint edgeBuffer_ = 0;
    GLsizeiptr edgeBufferBytes_ = 0;
    std::map<VertexArrayKey, GLuint> vertexArrays_;
    float clearColor_[4] = {0, 0, 0, 0};
    float clearDepth_ = 1.0f;
    GLint clearStencil_ = 0;
    bool scissor_ = false;
    // What prepareClear changed: colour mask, depth mask, stencil mask.
    bool clearMasks_[3] = {};
    bool anisotropy_ = false;
    bool released_ = false;
    void (*writeListener_)(void*) = nullptr;
    void* writeOwner_ = nullptr;

    void sendDepthStencil(const DepthStencilState& state);
    void sendBlend(const BlendState& state);
    void sendRaster(const RasterState& state);
    void sendSampler(int unit, const SamplerState& state);
    void activeUnit(int unit);
    // Deletes the vertex arrays whose key `doomed` picks, unbinding the bound one first.
    template <typename Predicate>
    void deleteVertexArraysWhere(Predicate doomed);
};

}  // namespace kx::gl
