// What a shadow volume needs to know about an object's surface beyond its faces: which corners
// lie at the same place, how its edges are shared, and from that which construction of the
// volume holds for it.
//
// The described construction (a front cap of the lit faces, a back cap of the others, sides
// along the edges between the two) is closed, and counts 1 in the shadow, only for a closed,
// consistently wound surface. Any other surface (open borders, edges of three or more faces,
// faces wound against their neighbours, a flat sheet) gets one closed prism per face instead,
// each face turned toward the light: the prism's sides along an edge are drawn as many times,
// and with the winding, as the edge's multiplicity says (the faces on it that run it one way
// minus those that run it the other, once each face faces the light), so sides between faces
// cancel and the count at a point is the number of faces between it and the light.
#pragma once

#include "ase/ase_scene.h"

#include <cstdint>
#include <vector>

// One edge of a volume's sides: two position indices, the side running along it from `first` to
// `second` as the edge of a face turned toward the light does.
struct SilhouetteEdge {
    uint16_t first;
    uint16_t second;
};

enum class VolumeShape : uint8_t {
    None,      // no faces, or not made (the process is ending)
    AsLinked,  // the described construction over the object's own faces and links
    Joined,    // closed and consistently wound once equal positions are joined: the described
               // construction over the joined faces and their links
    AnyMesh,   // one prism per face, sides by edge multiplicity
};

// How the edges of an object's surface are used, with corners at equal positions joined.
struct EdgeFigures {
    int edges = 0;
    int open = 0;           // used by one face
    int nonManifold = 0;    // by three or more
    int sameDirection = 0;  // by two faces that run it the same way
};

struct VolumeTopology {
    VolumeShape shape = VolumeShape::None;
    EdgeFigures figures;
    // Joined and AnyMesh: the faces with every corner replaced by the smallest position index at
    // the same place.
    std::vector<FaceIndices> faces;
    // Joined: the neighbours across the joined edges (plane offsets unused).
    std::vector<FaceLink> links;
    // AnyMesh: per face and corner j, the edge from corner j to corner j + 1 as id << 1, plus 1
    // when the face runs it from its `second` end to its `first`.
    std::vector<uint32_t> faceEdges;
    // AnyMesh: per edge id its ends, the smaller position index first.
    std::vector<SilhouetteEdge> edgeEnds;
    // AnyMesh: each edge's multiplicity for the current light (scratch of each rebuild).
    std::vector<int32_t> multiplicity;
};

// True when a face has no area (its normal is zero): its prism is empty.
inline bool flatFace(const Vec3& normal) { return normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f; }

// Makes the topology of a usable object with faces and face normals. With `anyMesh` false every
// object keeps the described construction over its own links. Linear in faces and positions;
// false (shape None) when the process is asked to end meanwhile.
bool buildVolumeTopology(const AseGeomObject& object, bool anyMesh, VolumeTopology& out);

// The edge figures of an object's surface with equal positions joined; false when the process is
// asked to end meanwhile.
bool measureEdges(const AseGeomObject& object, EdgeFigures& figures);
