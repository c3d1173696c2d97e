// Draws collected into one: consecutive fixed-function draws of small vertex counts that differ
// at most in their world transform, where nothing but the position depends on it. Their vertices
// are copied, strips and fans turned into lists, and the device sends them as one draw when a
// state changes. While every draw of a batch has the same world transform the vertices are
// copied as they are and drawn with it, so that GL computes exactly the positions it would have
// computed draw by draw (shadow volumes meet the surfaces they start on to the last bit); once
// one differs, the positions are moved into world space on the processor and the batch is drawn
// with an identity world transform. A batch of one draw is sent as it came, from its own buffer
// with its own transform.
#pragma once

#include "platform/d3d8.h"
#include "platform/gl/api.h"

#include <vector>

namespace kx::d3d {

// The most vertices a draw may have to join a batch, and the most one batch holds.
constexpr UINT kBatchDrawVertices = 256;
constexpr UINT kBatchVertices = 16384;

struct BatchedDraw {
    D3DPRIMITIVETYPE type;
    UINT startVertex, primitiveCount;
    D3DMATRIX world;
};

class DrawBatch {
public:
    // The GL list mode a primitive type becomes (GL_TRIANGLES, GL_LINES, GL_POINTS); 0 for a type
    // that joins no batch.
    static GLenum listMode(D3DPRIMITIVETYPE type);
    // Vertices of the list a draw becomes.
    static UINT listVertices(D3DPRIMITIVETYPE type, UINT primitiveCount);
    // True for a world transform that keeps w: positions can move on the processor.
    static bool affine(const D3DMATRIX& world);

    bool pending() const { return draws_ > 0; }
    int draws() const { return draws_; }
    const BatchedDraw& first() const { return first_; }
    DWORD format() const { return format_; }
    UINT stride() const { return stride_; }
    GLenum mode() const { return mode_; }
    // The world transform the collected vertices are drawn with: the draws' own while they share
    // one, otherwise the identity (their positions moved).
    const D3DMATRIX& drawnWorld() const;

    // True when a draw of this format, stride and list mode with `vertices` list vertices can
    // join the pending batch.
    bool accepts(DWORD format, UINT stride, GLenum mode, UINT vertices) const;
    // Starts a batch with its first draw; nothing is copied yet.
    void begin(DWORD format, UINT stride, int positionOffset, const BatchedDraw& draw);
    // Adds a draw whose vertices come from `source` (the stream's contents): on the second draw
    // the first one's vertices are copied too, from the same source.
    void add(const BYTE* source, const BatchedDraw& draw);
    // The collected list vertices of a batch of two draws or more.
    const BYTE* vertices() const { return vertices_.data(); }
    UINT vertexCount() const { return count_; }
    void clear();

private:
    void append(const BYTE* source, const BatchedDraw& draw);
    // Copies vertex `index` of the source, with its position times `world` where given.
    void copyVertex(const BYTE* source, UINT index, const D3DMATRIX* world);
    // Moves the positions collected so far by `world`.
    void movePositions(const D3DMATRIX& world);

    int draws_ = 0;
    BatchedDraw first_{};
    DWORD format_ = 0;
    UINT stride_ = 0;
    int positionOffset_ = 0;
    GLenum mode_ = 0;
    bool moved_ = false;  // the positions are in world space
    UINT count_ = 0;
    std::vector<BYTE> vertices_;  // grows to the largest batch once, then is reused
};

}  // namespace kx::d3d
