// Shadow-volume geometry for extrusion in a vertex program: built once per object, it holds
// every edge as a quad whose two sides carry the normals of the faces either side, and every
// face as a cap triangle with its own normal. The program leaves a vertex where it is when its
// face looks at the light and pushes it away otherwise, so a silhouette edge opens into the side
// quad the processor would have written, an edge between two faces of the same kind collapses
// to nothing, and the caps become the front and back caps.
#pragma once

#include "ase/ase_scene.h"

#include <vector>

// One vertex of the load-time volume geometry (28 bytes: v0 position, v1 the plane of the face
// it belongs to, normal and offset, so that every corner of a face decides alike).
struct ExtrusionVertex {
    float position[3];
    float plane[4];
};

struct ExtrusionGeometry {
    std::vector<ExtrusionVertex> vertices;  // sides first, then one cap triangle per face
    int sideTriangles = 0;
    int triangles = 0;
};

// Builds the geometry of one object with linked faces. An edge joined to its neighbour both ways
// gives one quad; an open edge (no neighbour) gives a quad whose far side has a zero plane, which
// the program always pushes away, so it opens exactly when its face is lit. An edge whose
// neighbour links elsewhere (shared by three or more faces) gives a quad from this face's side.
void buildExtrusionGeometry(const AseGeomObject& object, ExtrusionGeometry& out);

// Where the extrusion program puts a vertex for a light: the position itself when its face looks
// at the light (n . L + offset > 0, the processor's test of the face), else pushed
// `shadowExtrusion` along the ray from the light. The processor's reference of the program.
Vec3 extrudedVertex(const ExtrusionVertex& vertex, const Vec3& light);
