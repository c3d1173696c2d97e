#include "model/volume_extrusion.h"

#include "model/shadow_caster.h"

namespace {

ExtrusionVertex vertexOf(const Vec3& p, const Vec3& normal, float offset)
{
    return ExtrusionVertex{{p.x, p.y, p.z}, {normal.x, normal.y, normal.z, offset}};
}

// True when face g names face f across one of its edges.
bool linksBack(const FaceLink& g, int f)
{
    return g.neighbours[0] == f || g.neighbours[1] == f || g.neighbours[2] == f;
}

// The corner of a face at position index p (the first, should the face name it twice).
int cornerAt(const FaceIndices& face, uint16_t p) { return face[0] == p ? 0 : face[1] == p ? 1 : 2; }

class Builder {
public:
    Builder(const AseGeomObject& object, const std::vector<FaceIndices>& faces, ExtrusionGeometry& out)
        : object(object), faces(faces), out(out), pushed(object.positions.size(), -1)
    {
    }

    // Corner vertices of every face: plane as is from `first`, or negated.
    void addCorners(bool negated)
    {
        for (size_t f = 0; f < faces.size(); ++f) {
            const Vec3 n = negated ? object.faceNormals[f] * -1.0f : object.faceNormals[f];
            const float d = negated ? -object.links[f].planeOffset : object.links[f].planeOffset;
            for (int k = 0; k < 3; ++k) {
                out.vertices.push_back(vertexOf(object.positions[faces[f][k]], n, d));
            }
        }
    }

    // The vertex at position p that is always pushed away.
    uint32_t pushedAt(uint16_t p)
    {
        if (pushed[p] < 0) {
            pushed[p] = static_cast<int32_t>(out.vertices.size());
            out.vertices.push_back(vertexOf(object.positions[p], Vec3{0, 0, 0}, 0));
        }
        return static_cast<uint32_t>(pushed[p]);
    }

    // The quad along the edge from a to b whose near side is u and far side v: with u staying and
    // v pushed it is the side E(b), P(b), E(a) and E(a), P(b), P(a) that the processor writes for
    // a face running the edge from a to b; with v staying and u pushed the same side reversed;
    // otherwise nothing.
    void quad(uint32_t ua, uint32_t ub, uint32_t va, uint32_t vb)
    {
        out.indices.insert(out.indices.end(), {vb, ub, va, va, ub, ua});
        out.sideTriangles += 2;
    }

    void triangle(uint32_t a, uint32_t b, uint32_t c) { out.indices.insert(out.indices.end(), {a, b, c}); }

    const AseGeomObject& object;
    const std::vector<FaceIndices>& faces;
    ExtrusionGeometry& out;

private:
    std::vector<int32_t> pushed;
};

// The described volume: one quad per linked pair, one against pushed vertices per open edge.
void buildLinked(Builder& b, const std::vector<FaceLink>& links)
{
    const std::vector<FaceIndices>& faces = b.faces;
    const int F = static_cast<int>(faces.size());
    b.addCorners(false);
    for (int f = 0; f < F; ++f) {
        for (int j = 0; j < 3; ++j) {
            const int g = links[f].neighbours[j];
            // A pair joined both ways is written once, from its lower face.
            if (g >= 0 && g < F && linksBack(links[g], f) && g < f) {
                continue;
            }
            const uint16_t pa = faces[f][j];
            const uint16_t pb = faces[f][(j + 1) % 3];
            const uint32_t ua = 3 * f + j;
            const uint32_t ub = 3 * f + (j + 1) % 3;
            if (g >= 0 && g < F) {
                b.quad(ua, ub, 3 * g + cornerAt(faces[g], pa), 3 * g + cornerAt(faces[g], pb));
            } else {
                b.quad(ua, ub, b.pushedAt(pa), b.pushedAt(pb));
            }
        }
    }
    for (int f = 0; f < F; ++f) {
        b.triangle(3 * f, 3 * f + 1, 3 * f + 2);
    }
}

// Any mesh: the faces on each edge in pairs, a face left over against pushed vertices.
void buildAnyMesh(Builder& b, const VolumeTopology& topology)
{
    const std::vector<FaceIndices>& faces = b.faces;
    const uint32_t F = static_cast<uint32_t>(faces.size());
    b.addCorners(false);
    b.addCorners(true);
    // The occurrences (3f + j) of every edge, grouped by edge id (a counting sort: ids are dense).
    const size_t E = topology.edgeEnds.size();
    std::vector<uint32_t> start(E + 1, 0);
    std::vector<uint32_t> occurrences;
    for (uint32_t o = 0; o < 3 * F; ++o) {
        if (!flatFace(b.object.faceNormals[o / 3])) {
            ++start[(topology.faceEdges[o] >> 1) + 1];
        }
    }
    for (size_t id = 0; id < E; ++id) {
        start[id + 1] += start[id];
    }
    occurrences.resize(start[E]);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t o = 0; o < 3 * F; ++o) {
        if (!flatFace(b.object.faceNormals[o / 3])) {
            occurrences[fill[topology.faceEdges[o] >> 1]++] = o;
        }
    }
    // Corner vertices of an occurrence's face at a position: those that stay exactly when the
    // face's share of the edge's multiplicity is +1 (its plane as is when it runs the edge from
    // `first` to `second`), or exactly when it is -1.
    auto vertex = [&](uint32_t o, bool plus, uint16_t p) {
        const uint32_t f = o / 3;
        const bool forward = (topology.faceEdges[o] & 1) == 0;
        const uint32_t set = plus == forward ? 0 : 3 * F;
        return set + 3 * f + cornerAt(faces[f], p);
    };
    for (size_t id = 0; id < E; ++id) {
        const uint16_t pa = topology.edgeEnds[id].first;
        const uint16_t pb = topology.edgeEnds[id].second;
        uint32_t k = start[id];
        for (; k + 1 < start[id + 1]; k += 2) {
            const uint32_t i = occurrences[k];
            const uint32_t j = occurrences[k + 1];
            b.quad(vertex(i, true, pa), vertex(i, true, pb), vertex(j, false, pa), vertex(j, false, pb));
            b.quad(vertex(j, true, pa), vertex(j, true, pb), vertex(i, false, pa), vertex(i, false, pb));
        }
        if (k < start[id + 1]) {
            const uint32_t i = occurrences[k];
            b.quad(vertex(i, true, pa), vertex(i, true, pb), b.pushedAt(pa), b.pushedAt(pb));
            b.quad(b.pushedAt(pa), b.pushedAt(pb), vertex(i, false, pa), vertex(i, false, pb));
        }
    }
    for (uint32_t f = 0; f < F; ++f) {
        if (!flatFace(b.object.faceNormals[f])) {
            b.triangle(3 * f, 3 * f + 1, 3 * f + 2);
            b.triangle(3 * F + 3 * f, 3 * F + 3 * f + 2, 3 * F + 3 * f + 1);
        }
    }
}

}  // namespace

void buildExtrusionGeometry(const AseGeomObject& object, const VolumeTopology& topology, ExtrusionGeometry& out)
{
    out = ExtrusionGeometry{};
    const size_t F = static_cast<size_t>(object.faceCount);
    if (!object.usable || object.faceCount <= 0 || object.links.size() != F || object.faceNormals.size() != F) {
        return;
    }
    switch (topology.shape) {
    case VolumeShape::AsLinked: {
        Builder b(object, object.faces, out);
        buildLinked(b, object.links);
        break;
    }
    case VolumeShape::Joined: {
        Builder b(object, topology.faces, out);
        buildLinked(b, topology.links);
        break;
    }
    case VolumeShape::AnyMesh: {
        Builder b(object, topology.faces, out);
        buildAnyMesh(b, topology);
        break;
    }
    case VolumeShape::None:
        return;
    }
    out.triangles = static_cast<int>(out.indices.size() / 3);
}

Vec3 extrudedVertex(const ExtrusionVertex& vertex, const Vec3& light)
{
    const Vec3 p{vertex.position[0], vertex.position[1], vertex.position[2]};
    const Vec3 n{vertex.plane[0], vertex.plane[1], vertex.plane[2]};
    return dot(n, light) + vertex.plane[3] > 0 ? p : extrudeFromLight(p, light);
}
