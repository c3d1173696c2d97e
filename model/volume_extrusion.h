// Shadow-volume geometry for extrusion in a vertex program, built once per object: every corner of
// a face is a vertex that carries the face's plane, the caps are the faces themselves, and the
// sides are quads along the edges whose corners are the vertices of the faces on either side. The
// program leaves a vertex where it is when its plane looks at the light and pushes it away
// otherwise, so a side between two faces of one kind collapses to nothing, a silhouette side
// opens into the quad the processor would have written, and the caps become front and back caps.
//
// An open edge's far side is a vertex with a zero plane, which is always pushed. For any mesh
// (volume_topology.h) every face with area has a second set of corners with the negated plane,
// which stay exactly when the face looks away: the back-facing face turned toward the light. Its
// caps are the face (front cap when lit, back cap when not) and the face reversed on the second
// set; the faces on one edge are paired, and each pair's two quads open, in the direction and as
// often as the edge's multiplicity says, only where the pair's share of it is not zero.
#pragma once

#include "ase/ase_scene.h"
#include "model/volume_topology.h"

#include <array>
#include <cstdint>
#include <vector>

// One vertex of the load-time volume geometry (28 bytes: v0 position, v1 a plane, normal and
// offset, that every corner of a face shares so that they decide alike).
struct ExtrusionVertex {
    float position[3];
    float plane[4];
};

// Mesa's software rasteriser, the driver on every machine here, shades the vertices of an indexed
// draw in batches of 1023 indices (341 triangles) from the draw's first index, each batch with a
// cache of 256 vertices of its own, so that a vertex used in two batches is shaded twice. The
// whole volume's faces are drawn in patches of neighbours that fill one batch each.
constexpr unsigned volumeBatchTriangles = 341;

// How far (relative to |n.x L.x| + |n.y L.y| + |n.z L.z| + |offset|) a plane's value must be
// from 0 before the processor trusts the program to decide the same: the program's dot product
// may round differently from ours, and a face nearly edge-on to the light must never let a side
// that opens be left out. Far above float rounding, far below the angles of real faces.
constexpr float extrusionCullMargin = 1e-4f;
// The same for the eye: how far a cap that stays must be from edge-on before it is drawn only in
// the pass that keeps its winding on screen. GL decides the winding from the program's rounded
// positions; a cap nearly edge-on is drawn in both passes, where one of them culls it.
constexpr float capWindingMargin = 1e-3f;

// What the processor needs to leave out, per light, the sides known to collapse: most sides join
// faces that both look at the light or both look away, which the program collapses; only those
// along the silhouette open. Each side has the two planes whose decisions open or collapse it: it
// collapses exactly when the program decides both alike.
class ExtrusionCulling {
public:
    std::vector<std::array<float, 4>> planes;  // per face as the program's corners carry it
    // The near and far plane of every side: 2 x face, + 1 when negated, or 2 x the number of faces
    // for the far side of an open edge, which is always pushed.
    std::vector<uint32_t> sidePlanes;
    std::vector<uint32_t> sideIndices;         // the six indices of every side, as the sides alone hold them
    std::vector<uint32_t> capPlanes;           // the plane of every cap, named as the sides name theirs
    std::vector<std::array<float, 4>> capWindings;  // per cap (b - a) x (c - a) and its offset: the side it turns to
    std::vector<uint32_t> capCorners;               // the object's position of every cap's corners, three a cap
    // The vertex of every cap's corners that always stays (plane 0, 0, 0, 1), shared by the caps
    // at that position; the one always pushed (plane 0) is sharedCorners further on.
    std::vector<uint32_t> capShared;
    uint32_t sharedCorners = 0;

    // The indices of the sides that may open for the light (model coordinates), six a side in the
    // sides' order: what is left out covers nothing when drawn by the program. The answer stays
    // valid until the next call; the same light and margin answer from the last call.
    const std::vector<uint32_t>& sidesFor(const Vec3& light, float margin = extrusionCullMargin);

    // The whole volume for the light as seen from `eye` (a homogeneous point of model space, as
    // eyeOf gives it), the program pushing vertices as extrudeFromLight does the object's
    // `positions`, in one list for the passes
    // that cull one winding: the caps that turn counter-clockwise on screen, the open sides, the
    // caps too near edge-on to tell, and the caps that turn clockwise. A pass that culls
    // clockwise faces draws the first three parts, one that culls counter-clockwise faces the
    // last three: most caps are shaded once a frame, not twice. A cap whose plane is clear of the
    // light's (capShared) is drawn on the shared corners, any other on its own, vertices 3t,
    // 3t + 1 and 3t + 2 for cap t.
    struct VolumeList {
        std::vector<uint32_t> indices;
        uint32_t counterClockwise = 0, sides = 0, either = 0, clockwise = 0;  // triangles of each part
    };
    const VolumeList& volumeFor(const Vec3& light, const std::array<double, 4>& eye,
                                const std::vector<Vec3>& positions);
    // How many answers were worked out so far: a copy of one is stale when this has moved on.
    uint64_t answers() const { return answerCount; }

private:
    std::vector<uint32_t> open;
    std::vector<int8_t> decisions;  // per side plane: +1 stays, -1 pushed, 0 too near to tell
    Vec3 lastLight{0, 0, 0};
    float lastMargin = -1;
    VolumeList volume;
    std::vector<uint8_t> capParts;  // per cap: 0 counter-clockwise, 1 either, 2 clockwise
    Vec3 volumeLight{0, 0, 0};
    std::array<double, 4> volumeEye{0, 0, 0, 0};
    std::vector<Vec3> pushedPositions;
    bool volumeKnown = false;
    uint64_t answerCount = 0;
};

// Two triangle lists in `indices`: the whole volume (`wholeTriangles`, from index 0, in batches
// of patches, each face's caps followed by the sides drawn after them) and the sides alone
// (`sideTriangles`, from index 3 x wholeTriangles), which depth-pass counting draws. The caps
// alone are the first 3 x capTriangles vertices, three a triangle in order: with the sides the
// light may open they draw the volume without an index list, as the patches have them. The last
// 2 x culling.sharedCorners vertices are the corners the caps share (ExtrusionCulling::capShared).
struct ExtrusionGeometry {
    std::vector<ExtrusionVertex> vertices;
    std::vector<uint32_t> indices;
    int wholeTriangles = 0;
    int sideTriangles = 0;
    int capTriangles = 0;
    ExtrusionCulling culling;
};

// Builds the geometry of one object with linked faces and its volume topology; nothing for an
// object without faces, normals or links. An edge joined to its neighbour both ways gives one
// quad; an edge whose neighbour links elsewhere (shared by three or more faces) gives a quad from
// this face's side.
void buildExtrusionGeometry(const AseGeomObject& object, const VolumeTopology& topology, ExtrusionGeometry& out);

// Where the extrusion program puts a vertex for a light: the position itself when its plane looks
// at the light (n . L + offset > 0, the processor's test of the face), else extrudeFromLight. The
// processor's reference of the program.
Vec3 extrudedVertex(const ExtrusionVertex& vertex, const Vec3& light);
