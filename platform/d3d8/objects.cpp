// Vertex buffers, textures, cube textures and image surfaces of the device.
#include "platform/d3d8/objects.h"

#include "platform/d3d8/device.h"

#include "platform/d3d8_stats.h"
#include "platform/d3d8_testing.h"
#include "platform/gl/api.h"
#include "platform/win32/sdl.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kx::d3d {

LiveCounts& liveCounts()
{
    // Created on the first call, so objects made during static initialisation elsewhere can count
    // themselves too.
    static LiveCounts counts;
    return counts;
}

// Zero marks a format that cannot be stored here; isTextureFormat relies on this to refuse it.
UINT bytesPerTexel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        return 2;
    default:
        return 0;
    }
}

D3DFORMAT storedFormat(D3DFORMAT requested)
{
    // The font loader passes code 3, which names no format: any colour format serves it.
    return requested == static_cast<D3DFORMAT>(3) ? D3DFMT_A8R8G8B8 : requested;
}

// Goes through storedFormat first, so code 3 is accepted even though bytesPerTexel does not know
// it.
bool isTextureFormat(D3DFORMAT format) { return bytesPerTexel(storedFormat(format)) != 0; }

// ---------------------------------------------------------------------------------------------
// Vertex and index buffers

BufferStorage::BufferStorage(GLenum target, UINT length, DWORD usage, D3DPOOL pool,
                             std::shared_ptr<gl::GlStateCache> gl)
    : gl_(std::move(gl)), target_(target), usage_(usage), pool_(pool), contents_(length)
{
    // GL gets storage of the right size but no data. Locks hand out contents_, the copy in memory,
    // and bytes reach GL when a writing lock is undone.
    glGenBuffers(1, &buffer_);
    beginUpload();
    glBufferData(target_, length, nullptr, (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    endUpload();
    ++liveCounts().buffers;
}

BufferStorage::~BufferStorage()
{
    // A device already gone took the buffer with its context.
    if (!gl_->released()) {
        glDeleteBuffers(1, &buffer_);
        // GL may hand a deleted name out again, so the cache must not go on taking it for the
        // buffer it knew.
        gl_->forgetBuffer(buffer_);
    }
    --liveCounts().buffers;
}

void BufferStorage::beginUpload()
{
    if (target_ == GL_ELEMENT_ARRAY_BUFFER) {
        // Unlike the array-buffer binding, the element-buffer binding is part of the bound vertex
        // array's state. It therefore takes its own route through the cache, which endUpload
        // finishes.
        gl_->bindElementBufferForUpload(buffer_);
    } else {
        // The array-buffer binding is no part of a vertex array's state: binding it here leaves
        // the draws' attributes as they are.
        gl_->bindArrayBuffer(buffer_);
    }
}

void BufferStorage::endUpload()
{
    if (target_ == GL_ELEMENT_ARRAY_BUFFER) {
        gl_->endElementUpload();
    }
}

// Hands out a pointer into contents_ and records the range and the way of writing for unlock. One
// lock can be open at a time, and a refused one leaves *data null.
HRESULT BufferStorage::lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    if (data == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *data = nullptr;
    const UINT total = static_cast<UINT>(contents_.size());
    if (size == 0 && offset == 0) {
        size = total;  // zero size locks the whole buffer
    }
    // Testing offset > total first keeps total - offset from wrapping around. With 100 bytes,
    // offset 80 and size 30 fail since 30 > 20. A zero size with a nonzero offset is refused as
    // well.
    if (locked_ || offset > total || size > total - offset || size == 0) {
        return D3DERR_INVALIDCALL;
    }
    locked_ = true;
    // Both promises are for dynamic buffers only; Direct3D ignores them on others.
    const bool dynamic = (usage_ & D3DUSAGE_DYNAMIC) != 0;
    // Discard wins when both flags are given. Ordered is the fallback, and keeps the write in
    // sequence with draws issued before it.
    write_ = dynamic && (flags & D3DLOCK_DISCARD) != 0       ? BufferWrite::Discard
             : dynamic && (flags & D3DLOCK_NOOVERWRITE) != 0 ? BufferWrite::NoOverwrite
                                                             : BufferWrite::Ordered;
    // A read-only lock records an empty range, which is how unlock knows that there is nothing to
    // send.
    lockOffset_ = (flags & D3DLOCK_READONLY) ? 0 : offset;
    lockSize_ = (flags & D3DLOCK_READONLY) ? 0 : size;
    *data = contents_.data() + offset;
    return D3D_OK;
}

// The plain form sends the locked bytes as they are; IndexBuffer passes its own sender when its
// indices may need widening.
HRESULT BufferStorage::unlock(bool* written)
{
    return unlock(written, [this](UINT offset, UINT size, BufferWrite write) {
        sendBytes(contents_.data(), this->size(), offset, size, write);
    });
}

// Calls `send` with the buffer bound between beginUpload and endUpload, so a sender can use the
// target directly. *written tells whether a writing lock was undone, even when the context is gone
// and nothing was sent.
HRESULT BufferStorage::unlock(bool* written, const RangeSender& send)
{
    *written = false;
    if (!locked_) {
        return D3DERR_INVALIDCALL;
    }
    locked_ = false;
    if (lockSize_ == 0) {
        return D3D_OK;
    }
    *written = true;
    // Without a context the new contents still stand in memory, so the unlock succeeds.
    if (gl_->released()) {
        return D3D_OK;
    }
    beginUpload();
    send(lockOffset_, lockSize_, write_);
    endUpload();
    return D3D_OK;
}

// Counted for the tests (see d3d8_testing.h).
unsigned long orderedUploads = 0;

// Expects the buffer to be bound already. `contents` points at the start of the whole buffer, not
// at the range, and `total` is its size in GL, which is larger than the stored size for widened
// indices.
void BufferStorage::sendBytes(const BYTE* contents, UINT total, UINT offset, UINT size, BufferWrite write) const
{
    switch (write) {
    case BufferWrite::Discard:
        // Orphans the old storage: draws still reading it keep it, and this upload waits for none.
        glBufferData(target_, static_cast<GLsizeiptr>(total), contents, GL_DYNAMIC_DRAW);
        break;
    case BufferWrite::NoOverwrite:
        // Nothing waits for the GPU here: the caller promised with D3DLOCK_NOOVERWRITE not to
        // touch bytes that earlier draws still use.
        kx::gl::writeBufferUnsynchronized(target_, offset, size, contents + offset);
        break;
    case BufferWrite::Ordered:
        // GL makes this write appear to happen after the draws issued before it, which can cost a
        // wait; the counter lets tests see how often this path is taken.
        glBufferSubData(target_, offset, size, contents + offset);
        ++orderedUploads;
        break;
    }
}

VertexBuffer::VertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, std::shared_ptr<gl::GlStateCache> gl)
    : storage_(GL_ARRAY_BUFFER, length, usage, pool, std::move(gl)), fvf_(fvf)
{
}

VertexBuffer::~VertexBuffer() = default;

HRESULT VertexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    // Held draws read vertex buffers (never index buffers): they go out before the contents change.
    if ((flags & D3DLOCK_READONLY) == 0) {
        // This comes before the lock is checked, so even a lock that is then refused sends the
        // held draws.
        storage_.gl().beforeResourceWrite();
    }
    return storage_.lock(offset, size, data, flags);
}

HRESULT VertexBuffer::Unlock()
{
    bool written = false;
    return storage_.unlock(&written);
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *desc = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, storage_.usage(), storage_.pool(), storage_.size(), fvf_};
    return D3D_OK;
}

// The restart check is needed for 16-bit indices alone: once widened to 32 bits, 65535 is an
// ordinary index and no longer the largest value of its type.
IndexBuffer::IndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                         std::shared_ptr<gl::GlStateCache> gl, bool restartsAtLargestIndex)
    : storage_(GL_ELEMENT_ARRAY_BUFFER, length, usage, pool, std::move(gl)), format_(format),
      restarts_(restartsAtLargestIndex && format == D3DFMT_INDEX16)
{
}

IndexBuffer::~IndexBuffer() = default;

HRESULT IndexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    return storage_.lock(offset, size, data, flags);
}

// Sends the locked range, then updates the bound on the largest index. The bound may be too high
// but not too low, so it can be raised at once while a lower value needs a full scan.
HRESULT IndexBuffer::Unlock()
{
    bool written = false;
    const HRESULT result =
        restarts_ ? storage_.unlock(&written, [this](UINT offset, UINT size, BufferWrite write) {
            sendIndices(offset, size, write);
        })
                  : storage_.unlock(&written);
    if (written) {
        // The whole indices the bytes written touch.
        const UINT offset = storage_.lockOffset(), size = storage_.lockSize();
        // Rounds outwards to whole indices: with 16-bit indices, offset 3 and size 4 touch indices
        // 1 to 3, so first = 1 and end = 4. The min leaves out a trailing partial index of a
        // buffer with an odd length.
        const UINT first = offset / indexSize(), end = std::min(indexCount(), (offset + size + indexSize() - 1) / indexSize());
        const UINT largestWritten = end > first ? largestIndex(first, end - first) : 0;
        // Writing a maximum of 80 over an exact bound of 50 gives exactly 80. Writing 20 may have
        // overwritten the 50, so the bound stays 50 but is no longer exact until largestIndex()
        // scans again.
        boundExact_ = boundExact_ && largestWritten >= largestBound_;
        largestBound_ = std::max(largestBound_, largestWritten);
    }
    return result;
}

bool holdsLargestShortIndex(const BYTE* indices, UINT first, UINT count)
{
    for (UINT i = first; i < first + count; ++i) {
        std::uint16_t index;
        // Copied byte by byte in effect, since the source is a BYTE array and makes no promise of
        // alignment for a 16-bit read.
        std::memcpy(&index, indices + static_cast<size_t>(i) * 2, 2);
        if (index == 0xFFFF) {
            return true;
        }
    }
    return false;
}

// Index i goes to to[i], not to[i - first], so `to` must be the start of an array for the whole
// buffer.
void widenShortIndices(const BYTE* indices, UINT first, UINT count, std::uint32_t* to)
{
    for (UINT i = first; i < first + count; ++i) {
        std::uint16_t index;
        std::memcpy(&index, indices + static_cast<size_t>(i) * 2, 2);
        to[i] = index;
    }
}

// Runs as the sender of unlock, with the element buffer bound. The GL copy stays 16-bit until a
// 65535 turns up, and from then on it is 32-bit; contents_ keeps the 16-bit form that the
// application locks.
void IndexBuffer::sendIndices(UINT offset, UINT size, BufferWrite write)
{
    const BYTE* indices = storage_.data();
    // The whole indices the byte range touches (a lock need not start or end on one). Before the
    // GL copy is widened, every index sent so far was checked: only this range can bring a 65535.
    const UINT first = offset / 2, end = std::min(indexCount(), (offset + size + 1) / 2);
    if (!widened() && !holdsLargestShortIndex(indices, first, end - first)) {
        storage_.sendBytes(indices, storage_.size(), offset, size, write);
        return;
    }
    const UINT total = indexCount() * 4;
    if (!widened()) {
        // New storage twice the size, every index widened: draws issued before read the old one.
        widened_.resize(indexCount());
        // The whole buffer is converted, not just the locked range, because one draw reads all its
        // indices with a single type.
        widenShortIndices(indices, 0, indexCount(), widened_.data());
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), widened_.data(),
                     (storage_.usage() & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        return;
    }
    // Offsets double along with the index size: bytes 6 to 9 of the 16-bit data are indices 3 and
    // 4, sent as 8 bytes from GL offset 12. The 32-bit copy is updated first, since a discard
    // sends all of it.
    widenShortIndices(indices, first, end - first, widened_.data());
    storage_.sendBytes(glContents(), total, first * 4, (end - first) * 4, write);
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *desc = {format_, D3DRTYPE_INDEXBUFFER, storage_.usage(), storage_.pool(), storage_.size()};
    return D3D_OK;
}

// The largest of `count` indices of type T at `from`, in four running maxima that do not wait on
// one another.
template <typename T>
static UINT largestOf(const BYTE* from, UINT count)
{
    // Starting from zero makes the result 0 for an empty range.
    UINT largest[4] = {0, 0, 0, 0};
    UINT i = 0;
    for (; i + 4 <= count; i += 4) {
        T four[4];
        std::memcpy(four, from + static_cast<size_t>(i) * sizeof(T), sizeof four);
        for (int k = 0; k < 4; ++k) {
            largest[k] = std::max<UINT>(largest[k], four[k]);
        }
    }
    // Takes the last zero to three indices that do not fill a group: of 7 indices, 4 go through
    // the loop above and 3 through this one.
    for (; i < count; ++i) {
        T index;
        std::memcpy(&index, from + static_cast<size_t>(i) * sizeof(T), sizeof index);
        largest[0] = std::max<UINT>(largest[0], index);
    }
    return std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
}

// Does not check the range; the caller keeps first + count within indexCount().
UINT IndexBuffer::largestIndex(UINT first, UINT count) const
{
    const BYTE* from = storage_.data() + static_cast<size_t>(first) * indexSize();
    return format_ == D3DFMT_INDEX32 ? largestOf<std::uint32_t>(from, count) : largestOf<std::uint16_t>(from, count);
}

UINT IndexBuffer::largestIndex() const
{
    // The scan is put off until somebody asks, so several writes in a row cost one scan at most.
    // The result is kept in the members even though the method is const.
    if (!boundExact_) {
        largestBound_ = largestIndex(0, indexCount());
        boundExact_ = true;
    }
    return largestBound_;
}

// ---------------------------------------------------------------------------------------------
// Textures

// One texel of a stored format as R, G, B, A bytes.
static void toRgba(D3DFORMAT format, const BYTE* in, BYTE* out)
{
    // Scales to 0..255 with rounding, so that the largest value gives exactly 255. For 5 bits, 16
    // becomes (16 * 255 + 15) / 31 = 132.
    auto expand = [](unsigned value, unsigned bits) {
        return static_cast<BYTE>((value * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
    };
    // Only the 16-bit formats use this word, low byte first; reading two bytes is fine for the
    // others, which have three or four.
    const unsigned word = static_cast<unsigned>(in[0]) | (static_cast<unsigned>(in[1]) << 8);
    switch (format) {
    case D3DFMT_R8G8B8:
        // The formats are named from the high byte down, so in memory blue comes first and red
        // third.
        out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
        break;
    case D3DFMT_A8R8G8B8:
        out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
        break;
    case D3DFMT_X8R8G8B8:
        out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
        break;
    case D3DFMT_R5G6B5:
        out[0] = expand(word >> 11, 5), out[1] = expand((word >> 5) & 63, 6), out[2] = expand(word & 31, 5);
        out[3] = 255;
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        out[0] = expand((word >> 10) & 31, 5), out[1] = expand((word >> 5) & 31, 5), out[2] = expand(word & 31, 5);
        // The single alpha bit becomes 0 or 255. In X1R5G5B5 that bit means nothing, so the texel
        // is opaque.
        out[3] = (format == D3DFMT_X1R5G5B5 || (word & 0x8000) != 0) ? 255 : 0;
        break;
    case D3DFMT_A4R4G4B4:
        out[0] = expand((word >> 8) & 15, 4), out[1] = expand((word >> 4) & 15, 4), out[2] = expand(word & 15, 4);
        out[3] = expand(word >> 12, 4);
        break;
    default:
        out[0] = out[1] = out[2] = 0, out[3] = 255;
        break;
    }
}

static GLenum faceTarget(GLenum target, UINT face)
{
    // GL numbers the six face targets consecutively from positive X, so the face index can be
    // added. A 2D texture has one face and is its own target.
    return target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
}

// Checks the request, works out the level chain, makes the GL name and fills the memory copy of
// each level with zeros. A refused request returns before any member or GL state is changed.
bool TextureStorage::create(GLenum target, UINT width, UINT height, UINT levels, D3DFORMAT format, DWORD usage,
                            D3DPOOL pool, UINT maxEdge, std::shared_ptr<gl::GlStateCache> gl)
{
    if (width == 0 || height == 0 || width > maxEdge || height > maxEdge ||
        !isTextureFormat(format) || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) {
        return false;
    }
    UINT fullChain = 1;
    // Counts halvings of the longer edge down to 1: 256x64 gives 9 levels, from 256 to 1.
    for (UINT size = std::max(width, height); size > 1; size /= 2) {
        ++fullChain;
    }
    gl_ = std::move(gl);
    target_ = target;
    format_ = storedFormat(format);
    usage_ = usage;
    pool_ = pool;
    // Zero asks for the full chain, and a count beyond it is cut to it.
    levelCount_ = (levels == 0 || levels > fullChain) ? fullChain : levels;
    faces_ = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    levels_.resize(static_cast<size_t>(faces_) * levelCount_);
    const UINT texelBytes = bytesPerTexel(format_);
    glGenTextures(1, &texture_);
    gl_->bindTextureForUpload(target, texture_);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is far above the chain here; without this limit a texture with a
    // shorter chain would count as incomplete when mipmapped.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levelCount_ - 1));
    for (UINT face = 0; face < faces_; ++face) {
        for (UINT level = 0; level < levelCount_; ++level) {
            TextureLevel& l = levels_[face * levelCount_ + level];
            // The shorter edge stops at 1 while the longer goes on shrinking: level 7 of 256x64 is
            // 2x1.
            l.width = std::max(1u, width >> level);
            l.height = std::max(1u, height >> level);
            l.texels.assign(static_cast<size_t>(l.width) * l.height * texelBytes, 0);
        }
    }
    ++liveCounts().textures;
    return true;
}

// GL's storage of a level is made when the level is first sent or the texture first bound for
// drawing, not at creation: a texture filled from a large picture then never holds the picture,
// the copy here and GL's (which the driver clears when it makes it) at once.
void TextureStorage::defineLevel(UINT face, UINT level)
{
    // The texture must already be bound by the caller. GL's storage is RGBA8 whatever format_ is,
    // because unlock converts the texels before sending them.
    TextureLevel& l = levels_[face * levelCount_ + level];
    if (!l.defined) {
        glTexImage2D(faceTarget(target_, face), static_cast<GLint>(level), GL_RGBA8, static_cast<GLsizei>(l.width),
                     static_cast<GLsizei>(l.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        l.defined = true;
    }
}

void TextureStorage::defineAllLevels()
{
    // A storage without gl_ was not created, and one whose levels all exist needs no work; leaving
    // early also spares the binding on the usual path of a draw.
    if (gl_ == nullptr || gl_->released() ||
        std::all_of(levels_.begin(), levels_.end(), [](const TextureLevel& l) { return l.defined; })) {
        return;
    }
    gl_->bindTextureForUpload(target_, texture_);
    for (UINT face = 0; face < faces_; ++face) {
        for (UINT level = 0; level < levelCount_; ++level) {
            defineLevel(face, level);
        }
    }
}

void TextureStorage::destroy()
{
    // A zero texture_ means that there is nothing to release, and is tested before gl_ is touched.
    // Setting it to zero below makes a second call do nothing, so the live count drops once.
    if (texture_ != 0) {
        if (!gl_->released()) {
            glDeleteTextures(1, &texture_);
            gl_->forgetTexture(texture_);
        }
        texture_ = 0;
        --liveCounts().textures;
    }
}

// Hands out a pointer into the memory copy. Levels and faces are locked independently of one
// another, but the same one cannot be locked twice.
HRESULT TextureStorage::lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (locked == nullptr || face >= faces_ || level >= levelCount_) {
        return D3DERR_INVALIDCALL;
    }
    if ((flags & D3DLOCK_READONLY) == 0) {
        // Draws held back may still sample this texture, so they go out before its contents can
        // change.
        gl_->beforeResourceWrite();
    }
    TextureLevel& l = levels_[face * levelCount_ + level];
    const UINT texelBytes = bytesPerTexel(format_);
    LONG left = 0, top = 0;
    if (rect != nullptr) {
        // Empty and inverted rectangles are refused along with those that leave the level.
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(l.width) ||
            rect->bottom > static_cast<LONG>(l.height) || rect->left >= rect->right || rect->top >= rect->bottom) {
            return D3DERR_INVALIDCALL;
        }
        left = rect->left;
        top = rect->top;
    }
    if (l.locked) {
        return D3DERR_INVALIDCALL;
    }
    l.locked = true;
    l.readOnly = (flags & D3DLOCK_READONLY) != 0;
    // The pitch is that of the whole level, even for a locked part. In a 64-wide A8R8G8B8 level, a
    // rectangle at left 8, top 2 has pitch 256 and starts at byte 2 * 256 + 32 = 544.
    locked->Pitch = static_cast<int>(l.width * texelBytes);
    locked->pBits = l.texels.data() + static_cast<size_t>(top) * l.width * texelBytes + static_cast<size_t>(left) * texelBytes;
    return D3D_OK;
}

// Ends the lock and, unless it was read-only or the context is gone, sends the whole level to GL.
// The locked rectangle is not remembered, so a small change costs as much as a full one.
HRESULT TextureStorage::unlock(UINT face, UINT level)
{
    if (face >= faces_ || level >= levelCount_ || !levels_[face * levelCount_ + level].locked) {
        return D3DERR_INVALIDCALL;
    }
    TextureLevel& l = levels_[face * levelCount_ + level];
    l.locked = false;
    if (l.readOnly || gl_->released()) {
        return D3D_OK;
    }
    const UINT texelBytes = bytesPerTexel(format_);
    // Converted and sent a band of rows at a time (about a megabyte), so that a large level is
    // not held twice more while it goes to GL.
    const UINT bandRows = std::max(1u, std::min(l.height, (1u << 18) / l.width));
    // Room for one band, reused for each: a level 1024 wide gets at most 256 rows, 1024 * 256 * 4
    // bytes or 1 MiB. The max above keeps one row for extremely wide levels.
    std::vector<BYTE> rgba(static_cast<size_t>(l.width) * bandRows * 4);
    gl_->bindTextureForUpload(target_, texture_);
    // Must follow the binding and come before glTexSubImage2D, which can only write into storage
    // that exists.
    defineLevel(face, level);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row 0 of the level goes first, so texture coordinate v = 0 samples the picture's top row.
    for (UINT top = 0; top < l.height; top += bandRows) {
        // The last band takes what is left: 600 rows in bands of 256 go as 256, 256 and 88.
        const UINT rows = std::min(bandRows, l.height - top);
        const BYTE* from = &l.texels[static_cast<size_t>(top) * l.width * texelBytes];
        for (size_t i = 0, count = static_cast<size_t>(l.width) * rows; i < count; ++i) {
            toRgba(format_, from + i * texelBytes, &rgba[i * 4]);
        }
        glTexSubImage2D(faceTarget(target_, face), static_cast<GLint>(level), 0, static_cast<GLint>(top),
                        static_cast<GLsizei>(l.width), static_cast<GLsizei>(rows), GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.data());
    }
    return D3D_OK;
}

HRESULT TextureStorage::levelDesc(UINT level, D3DSURFACE_DESC* desc, D3DRESOURCETYPE type) const
{
    if (desc == nullptr || level >= levelCount_) {
        return D3DERR_INVALIDCALL;
    }
    // All faces of a cube have the same sizes, so the entry of face 0 describes the level for each
    // of them.
    const TextureLevel& l = levels_[level];
    *desc = {format_, type, usage_, pool_, static_cast<UINT>(l.texels.size()), D3DMULTISAMPLE_NONE, l.width, l.height};
    return D3D_OK;
}

Texture::Texture() = default;
Texture::~Texture() { storage_.destroy(); }

bool Texture::create(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT maxEdge,
                     std::shared_ptr<gl::GlStateCache> gl)
{
    return storage_.create(GL_TEXTURE_2D, width, height, levels, format, usage, pool, maxEdge, std::move(gl));
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    return storage_.levelDesc(level, desc, D3DRTYPE_SURFACE);
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    return storage_.lock(0, level, locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) { return storage_.unlock(0, level); }

CubeTexture::CubeTexture() = default;
CubeTexture::~CubeTexture() { storage_.destroy(); }

bool CubeTexture::create(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT maxEdge,
                         std::shared_ptr<gl::GlStateCache> gl)
{
    // A cube face is square, so the edge serves as both width and height.
    return storage_.create(GL_TEXTURE_CUBE_MAP, edge, edge, levels, format, usage, pool, maxEdge, std::move(gl));
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    return storage_.levelDesc(level, desc, D3DRTYPE_SURFACE);
}

// Direct3D's and OpenGL's cube faces agree in order and orientation when each face's rows are
// sent top row first, which is how `unlock` sends them.
HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                              DWORD flags)
{
    return storage_.lock(face, level, locked, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) { return storage_.unlock(face, level); }

// Moves GL's base level so that sampling starts at a smaller picture: level 2 of a 256x256 texture
// makes 64x64 the largest one used. The texels and levels themselves stay.
void TextureStorage::limitLargestLevel(UINT level)
{
    level = std::min(level, levelCount_ - 1);
    // The last value sent is remembered, so repeating it costs no binding or GL call.
    if (level == largestLevel_ || texture_ == 0 || gl_->released()) {
        return;
    }
    gl_->bindTextureForUpload(target_, texture_);
    glTexParameteri(target_, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(level));
    largestLevel_ = level;
}

// Fills in what a draw needs to bind the texture. Null is valid and gives an empty binding; false
// means a resource type that is neither a 2D nor a cube texture.
bool textureBindingOf(IDirect3DBaseTexture8* texture, TextureBinding* binding)
{
    if (texture == nullptr) {
        *binding = TextureBinding{};
        return true;
    }
    // The binding receives this plain pointer into the texture object, so it is good only as long
    // as the texture lives.
    TextureStorage* storage = nullptr;
    if (texture->GetType() == D3DRTYPE_TEXTURE) {
        // The cast goes down by way of the interface that matches the reported type, so the type
        // must be tested first.
        storage = &static_cast<Texture*>(static_cast<IDirect3DTexture8*>(texture))->storage();
    } else if (texture->GetType() == D3DRTYPE_CUBETEXTURE) {
        storage = &static_cast<CubeTexture*>(static_cast<IDirect3DCubeTexture8*>(texture))->storage();
    } else {
        return false;
    }
    // Every level exists in GL before the texture is drawn with, filled or not.
    storage->defineAllLevels();
    *binding = {storage->texture(), storage->target(), storage->levelCount(), storage};
    return true;
}

// ---------------------------------------------------------------------------------------------
// Image surfaces

ImageSurface::ImageSurface(UINT width, UINT height, D3DFORMAT format)
    : width_(width), height_(height), format_(format),
      texels_(static_cast<size_t>(width) * height * bytesPerTexel(format))
{
    ++liveCounts().surfaces;
}

ImageSurface::~ImageSurface() { --liveCounts().surfaces; }

HRESULT ImageSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *desc = {format_, D3DRTYPE_SURFACE, 0, D3DPOOL_SYSTEMMEM, static_cast<UINT>(texels_.size()), D3DMULTISAMPLE_NONE,
             width_, height_};
    return D3D_OK;
}

// The surface lives in memory alone, so locking neither flushes draws nor looks at the flags. One
// lock is allowed at a time, and a refused rectangle leaves the surface unlocked.
HRESULT ImageSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    if (locked == nullptr || locked_) {
        return D3DERR_INVALIDCALL;
    }
    const UINT texelBytes = bytesPerTexel(format_);
    LONG left = 0, top = 0;
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(width_) ||
            rect->bottom > static_cast<LONG>(height_) || rect->left >= rect->right || rect->top >= rect->bottom) {
            return D3DERR_INVALIDCALL;
        }
        left = rect->left;
        top = rect->top;
    }
    locked_ = true;
    // Rows follow one another without padding; GetFrontBuffer depends on this when it copies a
    // whole screen at once.
    locked->Pitch = static_cast<int>(width_ * texelBytes);
    locked->pBits = texels_.data() + static_cast<size_t>(top) * width_ * texelBytes + static_cast<size_t>(left) * texelBytes;
    return D3D_OK;
}

HRESULT ImageSurface::UnlockRect()
{
    if (!locked_) {
        return D3DERR_INVALIDCALL;
    }
    locked_ = false;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Occlusion query

OcclusionQuery::OcclusionQuery(Device* device) : device_(device)
{
    // The reference keeps the device alive for as long as the query, which needs it in Issue and
    // in the destructor.
    device_->AddRef();
    glGenQueries(1, &query_);
}

OcclusionQuery::~OcclusionQuery()
{
    // Turns a query still counting back into Created, so the wait below applies to one that was
    // properly ended.
    abandon();
    // A count still on its way is waited for: llvmpipe's threads must not be left working on a
    // query that is gone.
    if (phase_ == Phase::Ended) {
        GLuint samples = 0;
        glGetQueryObjectuiv(query_, GL_QUERY_RESULT, &samples);
    }
    glDeleteQueries(1, &query_);
    // Comes last because it may drop the final reference to the device, and the GL calls above
    // still need its context.
    device_->Release();
}

// Ends a count in progress and frees the device's place for another query. The phase goes back to
// Created, so GetData refuses until the query has been begun again.
void OcclusionQuery::abandon()
{
    if (phase_ == Phase::Counting) {
        glEndQuery(GL_SAMPLES_PASSED);
        device_->setCountingQuery(nullptr);
        phase_ = Phase::Created;
    }
}

HRESULT OcclusionQuery::Issue(DWORD flags)
{
    // A query counts exactly the draws made between its begin and end.
    device_->flushBatch();
    if (flags == D3DISSUE_BEGIN) {
        // GL allows one active query for GL_SAMPLES_PASSED at a time, so beginning is refused
        // while another query counts.
        OcclusionQuery* counting = device_->countingQuery();
        if (counting != nullptr && counting != this) {
            return D3DERR_INVALIDCALL;
        }
        // Beginning again drops what was counted so far.
        if (phase_ == Phase::Counting) {
            // GL will not begin a query that is already active; ending it first lets the same
            // object start again from zero.
            glEndQuery(GL_SAMPLES_PASSED);
        }
        glBeginQuery(GL_SAMPLES_PASSED, query_);
        device_->setCountingQuery(this);
        phase_ = Phase::Counting;
        return D3D_OK;
    }
    if (flags == D3DISSUE_END) {
        // An end needs a begin before it. This also refuses a second end, since the first one
        // moved the phase to Ended.
        if (phase_ != Phase::Counting) {
            return D3DERR_INVALIDCALL;
        }
        glEndQuery(GL_SAMPLES_PASSED);
        device_->setCountingQuery(nullptr);
        phase_ = Phase::Ended;
        return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

// Does not wait: S_FALSE means that the count is not there yet and the caller should ask again.
// Null data with size 0 just asks whether it is ready; otherwise the size must be that of one
// DWORD.
HRESULT OcclusionQuery::GetData(void* data, DWORD size, DWORD flags)
{
    if ((data == nullptr && size != 0) || (data != nullptr && size != sizeof(DWORD)) ||
        (flags & ~D3DGETDATA_FLUSH) != 0 || phase_ == Phase::Created) {
        return D3DERR_INVALIDCALL;
    }
    if (phase_ == Phase::Counting) {
        return S_FALSE;
    }
    GLuint available = GL_FALSE;
    // Reading GL_QUERY_RESULT before it is available would block until the GPU is done, so
    // availability is asked first.
    glGetQueryObjectuiv(query_, GL_QUERY_RESULT_AVAILABLE, &available);
    if (available == GL_FALSE) {
        if (flags & D3DGETDATA_FLUSH) {
            // Pushes commands still waiting to the GPU; without this a caller that polls and draws
            // nothing more might wait for a result whose commands were not sent.
            glFlush();
        }
        return S_FALSE;
    }
    if (data != nullptr) {
        GLuint samples = 0;
        glGetQueryObjectuiv(query_, GL_QUERY_RESULT, &samples);
        const DWORD count = samples;
        // Copied rather than assigned, so the caller's memory need not be aligned for a DWORD.
        std::memcpy(data, &count, sizeof count);
    }
    return S_OK;
}

}  // namespace kx::d3d

kx::LiveObjects kx::liveObjects()
{
    const d3d::LiveCounts& counts = d3d::liveCounts();
    // Each counter is read on its own, so the numbers may not belong to one moment if objects come
    // and go on another thread meanwhile.
    return {counts.buffers.load(), counts.textures.load(), counts.surfaces.load(), counts.programs.load(),
            liveWindowCount()};
}

unsigned long kx::testing::orderedBufferUploads() { return kx::d3d::orderedUploads; }
