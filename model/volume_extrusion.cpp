#include "model/volume_extrusion.h"

#include "model/shadow_caster.h"

namespace {

struct Plane {
    Vec3 normal;
    float offset;
};

ExtrusionVertex vertexOf(const Vec3& p, const Plane& q)
{
    return ExtrusionVertex{{p.x, p.y, p.z}, {q.normal.x, q.normal.y, q.normal.z, q.offset}};
}

// True when face g names face f across one of its edges.
bool linksBack(const FaceLink& g, int f)
{
    return g.neighbours[0] == f || g.neighbours[1] == f || g.neighbours[2] == f;
}

}  // namespace

void buildExtrusionGeometry(const AseGeomObject& object, ExtrusionGeometry& out)
{
    out = ExtrusionGeometry{};
    const int F = object.faceCount;
    if (!object.usable || F <= 0 || object.links.size() != static_cast<size_t>(F) ||
        object.faceNormals.size() != static_cast<size_t>(F)) {
        return;
    }
    const Plane none{{0, 0, 0}, 0};
    auto planeOf = [&](int f) { return Plane{object.faceNormals[f], object.links[f].planeOffset}; };
    out.vertices.reserve(static_cast<size_t>(F) * 12);
    for (int f = 0; f < F; ++f) {
        const FaceIndices& c = object.faces[f];
        const Plane nf = planeOf(f);
        for (int j = 0; j < 3; ++j) {
            const int g = object.links[f].neighbours[j];
            // A pair joined both ways is written once, from its lower face.
            if (g >= 0 && g < F && linksBack(object.links[g], f) && g < f) {
                continue;
            }
            const Plane ng = g >= 0 && g < F ? planeOf(g) : none;
            const Vec3& a = object.positions[c[j]];
            const Vec3& b = object.positions[c[(j + 1) % 3]];
            // With f lit and g away these are E(b), P(b), E(a) and E(a), P(b), P(a): the side the
            // processor writes for f's edge; with g lit and f away the same quad, same winding.
            out.vertices.push_back(vertexOf(b, ng));
            out.vertices.push_back(vertexOf(b, nf));
            out.vertices.push_back(vertexOf(a, ng));
            out.vertices.push_back(vertexOf(a, ng));
            out.vertices.push_back(vertexOf(b, nf));
            out.vertices.push_back(vertexOf(a, nf));
            out.sideTriangles += 2;
        }
    }
    for (int f = 0; f < F; ++f) {
        const FaceIndices& c = object.faces[f];
        for (int k = 0; k < 3; ++k) {
            out.vertices.push_back(vertexOf(object.positions[c[k]], planeOf(f)));
        }
    }
    out.triangles = out.sideTriangles + F;
}

Vec3 extrudedVertex(const ExtrusionVertex& vertex, const Vec3& light)
{
    const Vec3 p{vertex.position[0], vertex.position[1], vertex.position[2]};
    const Vec3 n{vertex.plane[0], vertex.plane[1], vertex.plane[2]};
    if (dot(n, light) + vertex.plane[3] > 0) {
        return p;
    }
    const Vec3 d = p - light;
    const float l = length(d);
    return l == 0.0f ? p : p + (shadowExtrusion * d) / l;
}
