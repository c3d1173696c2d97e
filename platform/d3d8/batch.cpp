// Collecting draws into batches, and the device's side of it: which draws may join, and sending a
// batch when the state it was collected under is about to change.
#include "platform/d3d8/batch.h"

#include "platform/d3d8/device.h"

#include <algorithm>
#include <cstring>

namespace kx::d3d {

GLenum DrawBatch::listMode(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_TRIANGLELIST:
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLES;
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP:
        return GL_LINES;
    case D3DPT_POINTLIST:
        return GL_POINTS;
    default:
        return 0;
    }
}

UINT DrawBatch::listVertices(D3DPRIMITIVETYPE type, UINT primitiveCount)
{
    switch (listMode(type)) {
    case GL_TRIANGLES:
        return 3 * primitiveCount;
    case GL_LINES:
        return 2 * primitiveCount;
    default:
        return primitiveCount;
    }
}

bool DrawBatch::affine(const D3DMATRIX& world)
{
    return world.m[0][3] == 0.0f && world.m[1][3] == 0.0f && world.m[2][3] == 0.0f && world.m[3][3] == 1.0f;
}

bool DrawBatch::accepts(DWORD format, UINT stride, GLenum mode, UINT vertices) const
{
    // A batch of one draw holds no copied vertices yet: the first draw's are still to come.
    const UINT held = draws_ == 1 ? listVertices(first_.type, first_.primitiveCount) : count_;
    return draws_ > 0 && format == format_ && stride == stride_ && mode == mode_ && held + vertices <= kBatchVertices;
}

void DrawBatch::begin(DWORD format, UINT stride, int positionOffset, const BatchedDraw& draw)
{
    clear();
    draws_ = 1;
    first_ = draw;
    format_ = format;
    stride_ = stride;
    positionOffset_ = positionOffset;
    mode_ = listMode(draw.type);
}

namespace {
constexpr D3DMATRIX kIdentityWorld = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
bool sameMatrix(const D3DMATRIX& a, const D3DMATRIX& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The x, y, z floats at `at` as the row vector times `world` (w stays 1: the world is affine).
void movePosition(BYTE* at, const D3DMATRIX& world)
{
    const auto& m = world.m;
    float p[3];
    std::memcpy(p, at, sizeof p);
    const float moved[3] = {p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0],
                            p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1],
                            p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2] + m[3][2]};
    std::memcpy(at, moved, sizeof moved);
}
}  // namespace

void DrawBatch::add(const BYTE* source, const BatchedDraw& draw)
{
    if (draws_ == 1) {
        append(source, first_);
    }
    if (!moved_ && !sameMatrix(draw.world, first_.world)) {
        movePositions(first_.world);
        moved_ = true;
    }
    append(source, draw);
    ++draws_;
}

const D3DMATRIX& DrawBatch::drawnWorld() const
{
    return draws_ == 1 || !moved_ ? first_.world : kIdentityWorld;
}

void DrawBatch::clear()
{
    draws_ = 0;
    count_ = 0;
    moved_ = false;
}

void DrawBatch::movePositions(const D3DMATRIX& world)
{
    for (UINT v = 0; v < count_; ++v) {
        movePosition(vertices_.data() + static_cast<size_t>(v) * stride_ + positionOffset_, world);
    }
}

void DrawBatch::append(const BYTE* source, const BatchedDraw& draw)
{
    const UINT added = listVertices(draw.type, draw.primitiveCount);
    const size_t needed = static_cast<size_t>(count_ + added) * stride_;
    if (vertices_.size() < needed) {
        vertices_.resize(std::max(needed, std::min<size_t>(vertices_.size() * 2, size_t{kBatchVertices} * stride_)));
    }
    const UINT s = draw.startVertex;
    const D3DMATRIX* w = moved_ ? &draw.world : nullptr;
    switch (draw.type) {
    case D3DPT_TRIANGLESTRIP:
        // Every other triangle of a strip is wound the other way round: its first two corners swap,
        // so that the list keeps the strip's facing.
        for (UINT t = 0; t < draw.primitiveCount; ++t) {
            const bool odd = (t & 1) != 0;
            copyVertex(source, s + t + (odd ? 1 : 0), w);
            copyVertex(source, s + t + (odd ? 0 : 1), w);
            copyVertex(source, s + t + 2, w);
        }
        break;
    case D3DPT_TRIANGLEFAN:
        for (UINT t = 0; t < draw.primitiveCount; ++t) {
            copyVertex(source, s, w);
            copyVertex(source, s + t + 1, w);
            copyVertex(source, s + t + 2, w);
        }
        break;
    case D3DPT_LINESTRIP:
        for (UINT l = 0; l < draw.primitiveCount; ++l) {
            copyVertex(source, s + l, w);
            copyVertex(source, s + l + 1, w);
        }
        break;
    default:
        for (UINT v = 0; v < added; ++v) {
            copyVertex(source, s + v, w);
        }
        break;
    }
}

void DrawBatch::copyVertex(const BYTE* source, UINT index, const D3DMATRIX* world)
{
    BYTE* out = vertices_.data() + static_cast<size_t>(count_) * stride_;
    std::memcpy(out, source + static_cast<size_t>(index) * stride_, stride_);
    if (world != nullptr) {
        movePosition(out + positionOffset_, *world);
    }
    ++count_;
}

// ---------------------------------------------------------------------------------------------
// The device's side

bool Device::joinBatch(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount, UINT vertices)
{
    // Only what the world transform reaches through the position may be batched: fixed-function
    // vertices in object space, without normals that lighting would turn, and no stage that
    // generates texture coordinates from the camera-space position or normal.
    const GLenum mode = DrawBatch::listMode(type);
    if (!batching_ || mode == 0 || vertices > kBatchDrawVertices || !isVertexFormat(vertexShader_) || layout_.positionSize != 3 ||
        (layout_.normal >= 0 && renderStates_[D3DRS_LIGHTING] != FALSE) || !DrawBatch::affine(world_) ||
        streams_[0] == nullptr) {
        return false;
    }
    for (int n = 0; n < kStages; ++n) {
        if ((stageStates_[n][D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u) != 0) {
            return false;
        }
    }
    const UINT listed = DrawBatch::listVertices(type, primitiveCount);
    const BatchedDraw draw{type, startVertex, primitiveCount, world_};
    if (batch_.accepts(vertexShader_, strides_[0], mode, listed)) {
        batch_.add(streams_[0]->contents(), draw);
        return true;
    }
    flushBatch();
    batch_.begin(vertexShader_, strides_[0], layout_.position, draw);
    return true;
}

void Device::flushBatch()
{
    if (!batch_.pending() || flushingBatch_) {
        return;
    }
    flushingBatch_ = true;
    const D3DMATRIX world = world_;
    const BatchedDraw& first = batch_.first();
    const D3DMATRIX drawnWith = batch_.drawnWorld();
    const bool worldChanges = std::memcmp(&drawnWith, &world_, sizeof world_) != 0;
    if (worldChanges) {
        world_ = drawnWith;
        ++uniformVersions_[kTransformUniforms];
    }
    if (batch_.draws() == 1) {
        // As it came: its own buffer, which has not changed since (a lock of it sends the batch).
        GLenum mode = GL_TRIANGLES;
        const int count = primitiveVertices(first.type, first.primitiveCount, &mode);
        if (prepareDraw(0, 0)) {
            kx::gl::drawArrays(gl_, mode, static_cast<GLint>(first.startVertex), count);
            ++glDraws_;
        }
    } else {
        if (batchBuffer_ == 0) {
            glGenBuffers(1, &batchBuffer_);
        }
        gl_.bindArrayBuffer(batchBuffer_);
        // A new store each time: the draws of the last batch may still read the old one.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch_.vertexCount()) * batch_.stride(),
                     batch_.vertices(), GL_STREAM_DRAW);
        if (prepareDraw(0, 0, batchBuffer_)) {
            kx::gl::drawArrays(gl_, batch_.mode(), 0, static_cast<GLsizei>(batch_.vertexCount()));
            ++glDraws_;
        }
        attributesDirty_ = true;  // the next draw reads the streams again
    }
    if (worldChanges) {
        world_ = world;
        ++uniformVersions_[kTransformUniforms];
    }
    batch_.clear();
    flushingBatch_ = false;
}

}  // namespace kx::d3d
