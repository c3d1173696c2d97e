// The device's resources: vertex buffers, textures, cube textures and image surfaces. Each keeps
// a copy of its contents in memory in the layout of its Direct3D format; locks hand out that copy
// and unlocking converts the locked level to RGBA8 and sends it to GL.
#pragma once

#include "platform/d3d8.h"
#include "platform/d3d8/ref_counted.h"
#include "platform/gl/state_cache.h"

#include "platform/gl/api.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kx::d3d {

class Device;

// Live counts behind kx::liveObjects().
struct LiveCounts {
    std::atomic<int> buffers{0}, textures{0}, surfaces{0}, programs{0};
};
LiveCounts& liveCounts();

// Formats accepted for textures and surfaces; anything else fails creation. Code 3 names no
// Direct3D format; a loader passing it gets A8R8G8B8.
bool isTextureFormat(D3DFORMAT format);
D3DFORMAT storedFormat(D3DFORMAT requested);

// How an unlocked range goes to GL. A dynamic buffer locked with D3DLOCK_DISCARD gets fresh
// storage, and with D3DLOCK_NOOVERWRITE its range is written without waiting (the caller
// promised not to touch what draws still read); any other lock is ordered after the draws that
// read the buffer before it.
enum class BufferWrite { Ordered, Discard, NoOverwrite };

// Shared by vertex and index buffers: the memory copy, the GL buffer behind it and the lock
// rules. A zero size locks the whole buffer, one lock at a time, D3DLOCK_DISCARD and
// D3DLOCK_NOOVERWRITE count on dynamic buffers only, and a read-only lock sends nothing back.
// The GL buffer is bound through the creating device's state cache, which outlives neither the
// buffer's uploads nor its deletion.
class BufferStorage {
public:
    // `target` is GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER.
    BufferStorage(GLenum target, UINT length, DWORD usage, D3DPOOL pool, std::shared_ptr<gl::GlStateCache> gl);
    ~BufferStorage();
    BufferStorage(const BufferStorage&) = delete;
    BufferStorage& operator=(const BufferStorage&) = delete;
    HRESULT lock(UINT offset, UINT size, BYTE** data, DWORD flags);
    // D3DERR_INVALIDCALL when not locked; otherwise sends the range written (if any) to GL, and
    // `*written` says whether there was one.
    HRESULT unlock(bool* written);
    // The same, with `send` (called with the GL buffer bound) sending the range written, for a GL
    // copy that holds the contents in another form than the memory copy.
    using RangeSender = std::function<void(UINT offset, UINT size, BufferWrite write)>;
    HRESULT unlock(bool* written, const RangeSender& send);
    // The bytes the last lock could write (offset, size): what an unlock that wrote has sent.
    UINT lockOffset() const { return lockOffset_; }
    UINT lockSize() const { return lockSize_; }
    // Sends `size` bytes at `offset` of `contents` (`total` bytes in all) to the bound GL buffer,
    // as `write` says.
    void sendBytes(const BYTE* contents, UINT total, UINT offset, UINT size, BufferWrite write) const;
    GLuint glBuffer() const { return buffer_; }
    UINT size() const { return static_cast<UINT>(contents_.size()); }
    const BYTE* data() const { return contents_.data(); }
    DWORD usage() const { return usage_; }
    D3DPOOL pool() const { return pool_; }
    gl::GlStateCache& gl() const { return *gl_; }

private:
    std::shared_ptr<gl::GlStateCache> gl_;
    GLenum target_;
    DWORD usage_;
    D3DPOOL pool_;
    GLuint buffer_ = 0;
    std::vector<BYTE> contents_;
    bool locked_ = false;
    BufferWrite write_ = BufferWrite::Ordered;
    UINT lockOffset_ = 0, lockSize_ = 0;

    // Binds the GL buffer for sending to it, and `endUpload` puts back what that changed: the
    // element binding is vertex-array state, so index buffers are bound in the cache's own array.
    void beginUpload();
    void endUpload();
};

class VertexBuffer final : public RefCounted<IDirect3DVertexBuffer8> {
public:
    VertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, std::shared_ptr<gl::GlStateCache> gl);
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

    GLuint glBuffer() const { return storage_.glBuffer(); }
    UINT size() const { return storage_.size(); }
    // The vertices as last unlocked.
    const BYTE* contents() const { return storage_.data(); }

private:
    ~VertexBuffer() override;
    BufferStorage storage_;
    DWORD fvf_;
};

// True when any of `count` 16-bit indices from index `first` of `indices` is 0xFFFF.
bool holdsLargestShortIndex(const BYTE* indices, UINT first, UINT count);
// Writes `count` 16-bit indices from index `first` of `indices` as 32-bit ones at `to[first]`.
void widenShortIndices(const BYTE* indices, UINT first, UINT count, std::uint32_t* to);

// Indices of D3DFMT_INDEX16 or D3DFMT_INDEX32, uploaded to a GL element array buffer. Where GL
// restarts primitives at 16-bit index 0xFFFF (gl::restartsAtLargestIndex: always in WebGL2), a
// 16-bit buffer holds its indices in GL widened to 32 bits from the first unlock that wrote a
// 65535 on, so that it stays the vertex Direct3D 8 draws; draws read the GL copy as glIndexType
// says, at byte offsets of glIndexSize per index.
class IndexBuffer final : public RefCounted<IDirect3DIndexBuffer8> {
public:
    // `restartsAtLargestIndex`: GL takes 16-bit 0xFFFF for a restart (the device's GL says).
    IndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, std::shared_ptr<gl::GlStateCache> gl,
                bool restartsAtLargestIndex);
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

    GLuint glBuffer() const { return storage_.glBuffer(); }
    D3DFORMAT format() const { return format_; }
    UINT indexSize() const { return format_ == D3DFMT_INDEX32 ? 4 : 2; }
    UINT indexCount() const { return storage_.size() / indexSize(); }
    const BYTE* contents() const { return storage_.data(); }
    // The indices as GL holds them: their type (GL_UNSIGNED_SHORT or GL_UNSIGNED_INT), the bytes
    // of one, and the same indices in memory.
    bool widened() const { return !widened_.empty(); }
    GLenum glIndexType() const { return format_ == D3DFMT_INDEX32 || widened() ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT; }
    UINT glIndexSize() const { return glIndexType() == GL_UNSIGNED_INT ? 4 : 2; }
    const BYTE* glContents() const
    {
        return widened() ? reinterpret_cast<const BYTE*>(widened_.data()) : storage_.data();
    }
    // The largest of `count` indices from `first` (within the buffer).
    UINT largestIndex(UINT first, UINT count) const;
    // No index the buffer holds is larger: each unlock raises it by what its range wrote, without
    // reading the rest of the buffer, so it may lie above the largest index after a range with
    // larger indices is written over.
    UINT largestIndexBound() const { return largestBound_; }
    // The largest index in the whole buffer (worked out again after writes, and the bound with it).
    UINT largestIndex() const;

private:
    ~IndexBuffer() override;
    BufferStorage storage_;
    D3DFORMAT format_;
    mutable UINT largestBound_ = 0;
    mutable bool boundExact_ = true;  // a new buffer holds zeros
    bool restarts_;
    std::vector<std::uint32_t> widened_;  // the 16-bit indices widened, once GL needs them so

    // Sends the unlocked range to the bound element buffer, widening the GL copy first when the
    // range holds the first 65535 GL would restart at.
    void sendIndices(UINT offset, UINT size, BufferWrite write);
};

// Bytes per texel of an accepted format (0 for any other).
UINT bytesPerTexel(D3DFORMAT format);

// One mip level of one face: size and texels in the texture's format, rows top first, no padding.
struct TextureLevel {
    UINT width = 0, height = 0;
    std::vector<BYTE> texels;
    bool locked = false;
    bool readOnly = false;
    bool defined = false;  // GL holds storage for it
};

// Shared by 2D and cube textures: the GL texture, its levels per face, locking and uploading.
class TextureStorage {
public:
    // Fails for an edge of 0 or over `maxEdge`, a format not accepted, or a render-target or
    // depth-stencil usage.
    bool create(GLenum target, UINT width, UINT height, UINT levels, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                UINT maxEdge, std::shared_ptr<gl::GlStateCache> gl);
    void destroy();
    HRESULT lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT unlock(UINT face, UINT level);
    HRESULT levelDesc(UINT level, D3DSURFACE_DESC* desc, D3DRESOURCETYPE type) const;
    // Makes GL's storage of the levels not sent yet (their contents undefined until sent).
    void defineAllLevels();
    GLuint texture() const { return texture_; }
    GLenum target() const { return target_; }
    UINT levelCount() const { return levelCount_; }
    // Makes `level` (clamped to the last one) the largest level sampled: GL's base level, which
    // belongs to the texture, so a texture bound to two stages follows the stage applied last.
    void limitLargestLevel(UINT level);

private:
    std::shared_ptr<gl::GlStateCache> gl_;
    GLenum target_ = GL_TEXTURE_2D;
    GLuint texture_ = 0;
    UINT levelCount_ = 0;
    UINT largestLevel_ = 0;  // GL_TEXTURE_BASE_LEVEL as sent
    UINT faces_ = 1;
    D3DFORMAT format_ = D3DFMT_A8R8G8B8;
    DWORD usage_ = 0;
    D3DPOOL pool_ = D3DPOOL_DEFAULT;
    std::vector<TextureLevel> levels_;  // face-major: face * levelCount_ + level

    void defineLevel(UINT face, UINT level);  // with the texture bound
};

// Bound to a stage by SetTexture: the GL texture behind either kind.
struct TextureBinding {
    GLuint texture = 0;
    GLenum target = GL_TEXTURE_2D;
    UINT levels = 1;
    TextureStorage* storage = nullptr;  // alive while bound: the stage holds a reference
};
bool textureBindingOf(IDirect3DBaseTexture8* texture, TextureBinding* binding);

class Texture final : public RefCounted<IDirect3DTexture8> {
public:
    bool create(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT maxEdge,
                std::shared_ptr<gl::GlStateCache> gl);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return storage_.levelCount(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    const TextureStorage& storage() const { return storage_; }
    TextureStorage& storage() { return storage_; }
    Texture();

private:
    ~Texture() override;
    TextureStorage storage_;
};

class CubeTexture final : public RefCounted<IDirect3DCubeTexture8> {
public:
    bool create(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT maxEdge,
                std::shared_ptr<gl::GlStateCache> gl);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return storage_.levelCount(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    const TextureStorage& storage() const { return storage_; }
    TextureStorage& storage() { return storage_; }
    CubeTexture();

private:
    ~CubeTexture() override;
    TextureStorage storage_;
};

// An image surface in memory (D3DFMT_A8R8G8B8 texels), the destination of GetFrontBuffer.
class ImageSurface final : public RefCounted<IDirect3DSurface8> {
public:
    ImageSurface(UINT width, UINT height, D3DFORMAT format);
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    UINT width() const { return width_; }
    UINT height() const { return height_; }
    D3DFORMAT format() const { return format_; }
    BYTE* texels() { return texels_.data(); }

private:
    ~ImageSurface() override;
    UINT width_, height_;
    D3DFORMAT format_;
    std::vector<BYTE> texels_;
    bool locked_ = false;
};

// An occlusion query on GL_SAMPLES_PASSED. It keeps its device alive (the GL query lives in the
// device's context) and asks the device which query, if any, is counting now.
class OcclusionQuery final : public RefCounted<IDirect3DQuery9> {
public:
    explicit OcclusionQuery(Device* device);
    D3DQUERYTYPE GetType() override { return D3DQUERYTYPE_OCCLUSION; }
    DWORD GetDataSize() override { return sizeof(DWORD); }
    // D3DISSUE_BEGIN starts counting (again, if this query counts already); D3DERR_INVALIDCALL
    // while another query of the device counts, or for D3DISSUE_END without a begin.
    HRESULT Issue(DWORD flags) override;
    // D3DERR_INVALIDCALL before the first end, for a size other than 0 or 4 with a buffer, or
    // for a null buffer with a size; S_FALSE while counting or not ready; S_OK with the count.
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;
private:
    // Ends the GL query without a result (a query released while it counts).
    void abandon();
    ~OcclusionQuery() override;
    enum class Phase { Created, Counting, Ended };
    Device* device_;
    GLuint query_ = 0;
    Phase phase_ = Phase::Created;
};

}  // namespace kx::d3d
