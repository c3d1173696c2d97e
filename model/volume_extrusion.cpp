#include "model/volume_extrusion.h"

#include "model/shadow_caster.h"

#include <algorithm>
#include <array>
#include <cmath>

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
            if (!negated) {
                out.culling.planes.push_back({n.x, n.y, n.z, d});
            }
        }
        cornerVertices = static_cast<uint32_t>(out.vertices.size());
    }

    // The plane a vertex carries, as ExtrusionCulling names it (before the vertices are
    // renumbered: the corners of every face, those with the negated planes, then the pushed ones).
    // A face whose plane is all zeros (no normal, no offset) is pushed in any rounding, negated or
    // not: its corners are named like the pushed vertices.
    uint32_t planeOf(uint32_t vertex) const
    {
        const uint32_t pushedPlane = 2 * static_cast<uint32_t>(faces.size());
        if (vertex >= cornerVertices) {
            return pushedPlane;
        }
        const uint32_t perSet = 3 * static_cast<uint32_t>(faces.size());
        const uint32_t f = (vertex % perSet) / 3;
        const std::array<float, 4>& p = out.culling.planes[f];
        if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f && p[3] == 0.0f) {
            return pushedPlane;
        }
        return 2 * f + (vertex >= perSet ? 1 : 0);
    }

    // The position (index into the object's positions) of a corner vertex.
    uint32_t positionOf(uint32_t vertex) const
    {
        const uint32_t perSet = 3 * static_cast<uint32_t>(faces.size());
        return faces[(vertex % perSet) / 3][vertex % 3];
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
    // otherwise nothing. Its corners belong to faces f and g (g = noFace for pushed corners).
    void quad(uint32_t f, uint32_t g, uint32_t ua, uint32_t ub, uint32_t va, uint32_t vb)
    {
        quads.push_back(Quad{f, g, {vb, ub, va, va, ub, ua}, {planeOf(ua), planeOf(va)}});
    }

    // A cap triangle of the face whose caps are being added (faces in order).
    void cap(uint32_t a, uint32_t b, uint32_t c) { caps.push_back({a, b, c}); }
    void nextFace() { capEnd.push_back(static_cast<uint32_t>(caps.size())); }

    // The whole volume, then the sides alone. The faces go in patches of neighbours that fill one
    // batch of volumeBatchTriangles each (volume_extrusion.h), each face's caps followed by the
    // quads to the faces placed before it; a batch the faces do not fill is padded with triangles
    // of one repeated vertex, which cover nothing and cost no shading. Vertices are numbered in
    // the order of their first use.
    void finish()
    {
        const uint32_t F = static_cast<uint32_t>(capEnd.size());
        ExtrusionCulling& culling = out.culling;
        std::vector<uint32_t> capsAlone;
        capsAlone.reserve(3 * caps.size());
        // The quads of every face (compressed rows).
        std::vector<uint32_t> first(F + 1, 0), faceQuads;
        for (const Quad& q : quads) {
            ++first[q.f + 1];
            if (q.g != noFace && q.g != q.f) {
                ++first[q.g + 1];
            }
        }
        for (uint32_t f = 0; f < F; ++f) {
            first[f + 1] += first[f];
        }
        faceQuads.resize(first[F]);
        {
            std::vector<uint32_t> fill(first.begin(), first.end() - 1);
            for (uint32_t i = 0; i < quads.size(); ++i) {
                faceQuads[fill[quads[i].f]++] = i;
                if (quads[i].g != noFace && quads[i].g != quads[i].f) {
                    faceQuads[fill[quads[i].g]++] = i;
                }
            }
        }
        enum : uint8_t { fresh, queued, placed };
        std::vector<uint8_t> state(F, fresh);
        std::vector<uint8_t> drawn(quads.size(), 0);
        auto other = [&](const Quad& q, uint32_t f) { return q.f == f ? q.g : q.f; };
        // A quad is drawn with the later of its faces.
        auto ready = [&](uint32_t k, uint32_t f) {
            const uint32_t g = other(quads[k], f);
            return !drawn[k] && (g == noFace || g == f || state[g] == placed);
        };
        auto cost = [&](uint32_t f) {
            uint32_t n = capEnd[f] - (f == 0 ? 0 : capEnd[f - 1]);
            for (uint32_t k = first[f]; k < first[f + 1]; ++k) {
                n += ready(faceQuads[k], f) ? 2 : 0;
            }
            return n;
        };
        std::vector<uint32_t> indices, sideOrder, queue, seeds;
        indices.reserve(3 * caps.size() + 12 * quads.size());
        sideOrder.reserve(quads.size());
        size_t head = 0;
        uint32_t scan = 0, placedFaces = 0;
        auto nextSeed = [&]() {
            while (!seeds.empty()) {
                const uint32_t f = seeds.back();
                seeds.pop_back();
                if (state[f] == fresh) {
                    return f;
                }
            }
            while (state[scan] != fresh) {
                ++scan;
            }
            return scan;
        };
        while (placedFaces < F) {
            const size_t batchStart = indices.size();
            uint32_t used = 0;
            while (placedFaces < F) {
                if (head == queue.size()) {
                    queue.assign(1, nextSeed());
                    state[queue[0]] = queued;
                    head = 0;
                }
                const uint32_t f = queue[head];
                const uint32_t c = cost(f);
                // A face that does not fit starts the next batch (one that fits no batch gets
                // one of its own).
                if (used + c > volumeBatchTriangles && used > 0) {
                    break;
                }
                ++head;
                used += c;
                ++placedFaces;
                state[f] = placed;
                for (uint32_t i = f == 0 ? 0 : capEnd[f - 1]; i < capEnd[f]; ++i) {
                    indices.insert(indices.end(), caps[i].begin(), caps[i].end());
                    capsAlone.insert(capsAlone.end(), caps[i].begin(), caps[i].end());
                }
                for (uint32_t k = first[f]; k < first[f + 1]; ++k) {
                    const uint32_t q = faceQuads[k];
                    if (ready(q, f)) {
                        drawn[q] = 1;
                        sideOrder.push_back(q);
                        indices.insert(indices.end(), quads[q].corners.begin(), quads[q].corners.end());
                    }
                    const uint32_t g = other(quads[q], f);
                    if (g != noFace && state[g] == fresh) {
                        state[g] = queued;
                        queue.push_back(g);
                    }
                }
            }
            // What the patch reached but did not take seeds the next one.
            for (size_t k = head; k < queue.size(); ++k) {
                state[queue[k]] = fresh;
                seeds.push_back(queue[k]);
            }
            queue.clear();
            head = 0;
            // A patch of faces without area draws nothing and needs no place.
            if (used == 0) {
                continue;
            }
            const uint32_t v = indices[batchStart];
            for (; used % volumeBatchTriangles != 0; ++used) {
                indices.insert(indices.end(), {v, v, v});
            }
        }
        out.sideTriangles = static_cast<int>(2 * quads.size());
        out.wholeTriangles = static_cast<int>(indices.size() / 3);
        out.capTriangles = static_cast<int>(capsAlone.size() / 3);
        culling.sidePlanes.reserve(2 * sideOrder.size());
        for (uint32_t k : sideOrder) {
            indices.insert(indices.end(), quads[k].corners.begin(), quads[k].corners.end());
            culling.sidePlanes.insert(culling.sidePlanes.end(), quads[k].planes.begin(), quads[k].planes.end());
        }
        // The caps' vertices first, in the caps' order (every cap has corners of its own, so the
        // caps alone are vertices 0, 1, 2, ...), then the rest in the order of first use; unused
        // ones (corners of faces without area) go.
        std::vector<int32_t> renumbered(out.vertices.size(), -1);
        std::vector<ExtrusionVertex> vertices;
        auto number = [&](uint32_t index) {
            if (renumbered[index] < 0) {
                renumbered[index] = static_cast<int32_t>(vertices.size());
                vertices.push_back(out.vertices[index]);
            }
            return static_cast<uint32_t>(renumbered[index]);
        };
        for (uint32_t index : capsAlone) {
            number(index);
        }
        for (uint32_t& index : indices) {
            index = number(index);
        }
        culling.sideIndices.assign(indices.begin() + 3 * static_cast<ptrdiff_t>(out.wholeTriangles), indices.end());
        culling.capPlanes.reserve(capsAlone.size() / 3);
        for (size_t t = 0; t < capsAlone.size(); t += 3) {
            culling.capPlanes.push_back(planeOf(capsAlone[t]));
        }
        culling.capCorners.reserve(capsAlone.size());
        for (uint32_t index : capsAlone) {
            culling.capCorners.push_back(positionOf(index));
        }
        // Every position a cap has as a corner, once more as a vertex that always stays and once as
        // one that is always pushed, in the order of first use: a cap whose plane the processor
        // decides clearly is drawn on these, which the caps next to it share, so that the program
        // shades a corner once for all the caps around it where it would shade it for each.
        std::vector<int32_t> shared(object.positions.size(), -1);
        culling.capShared.reserve(capsAlone.size());
        for (uint32_t p : culling.capCorners) {
            if (shared[p] < 0) {
                shared[p] = static_cast<int32_t>(culling.sharedCorners++);
            }
            culling.capShared.push_back(static_cast<uint32_t>(vertices.size()) + static_cast<uint32_t>(shared[p]));
        }
        const size_t staying = vertices.size();
        const size_t pushedAway = staying + culling.sharedCorners;
        vertices.resize(pushedAway + culling.sharedCorners);
        for (size_t p = 0; p < shared.size(); ++p) {
            if (shared[p] >= 0) {
                vertices[staying + static_cast<size_t>(shared[p])] = vertexOf(object.positions[p], Vec3{0, 0, 0}, 1);
                vertices[pushedAway + static_cast<size_t>(shared[p])] = vertexOf(object.positions[p], Vec3{0, 0, 0}, 0);
            }
        }
        out.vertices.swap(vertices);
        out.indices.swap(indices);
        culling.capWindings.reserve(culling.capPlanes.size());
        for (size_t t = 0; t < culling.capPlanes.size(); ++t) {
            const float* a = out.vertices[3 * t].position;
            const float* b = out.vertices[3 * t + 1].position;
            const float* c = out.vertices[3 * t + 2].position;
            const Vec3 n = cross(Vec3{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, Vec3{c[0] - a[0], c[1] - a[1], c[2] - a[2]});
            culling.capWindings.push_back({n.x, n.y, n.z, -(n.x * a[0] + n.y * a[1] + n.z * a[2])});
        }
    }

    static constexpr uint32_t noFace = 0xFFFFFFFF;

    const AseGeomObject& object;
    const std::vector<FaceIndices>& faces;
    ExtrusionGeometry& out;

private:
    struct Quad {
        uint32_t f, g;
        std::array<uint32_t, 6> corners;
        std::array<uint32_t, 2> planes;  // near side, far side (ExtrusionCulling's names)
    };

    uint32_t cornerVertices = 0;  // vertices that are corners of faces (the rest are pushed)

    std::vector<int32_t> pushed;
    std::vector<Quad> quads;
    std::vector<std::array<uint32_t, 3>> caps;
    std::vector<uint32_t> capEnd;  // per face, the end of its caps in `caps`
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
                b.quad(f, g, ua, ub, 3 * g + cornerAt(faces[g], pa), 3 * g + cornerAt(faces[g], pb));
            } else {
                b.quad(f, Builder::noFace, ua, ub, b.pushedAt(pa), b.pushedAt(pb));
            }
        }
    }
    for (int f = 0; f < F; ++f) {
        b.cap(3 * f, 3 * f + 1, 3 * f + 2);
        b.nextFace();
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
            b.quad(i / 3, j / 3, vertex(i, true, pa), vertex(i, true, pb), vertex(j, false, pa), vertex(j, false, pb));
            b.quad(i / 3, j / 3, vertex(j, true, pa), vertex(j, true, pb), vertex(i, false, pa), vertex(i, false, pb));
        }
        if (k < start[id + 1]) {
            const uint32_t i = occurrences[k];
            b.quad(i / 3, Builder::noFace, vertex(i, true, pa), vertex(i, true, pb), b.pushedAt(pa), b.pushedAt(pb));
            b.quad(i / 3, Builder::noFace, b.pushedAt(pa), b.pushedAt(pb), vertex(i, false, pa), vertex(i, false, pb));
        }
    }
    for (uint32_t f = 0; f < F; ++f) {
        if (!flatFace(b.object.faceNormals[f])) {
            b.cap(3 * f, 3 * f + 1, 3 * f + 2);
            b.cap(3 * F + 3 * f, 3 * F + 3 * f + 2, 3 * F + 3 * f + 1);
        }
        b.nextFace();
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
        b.finish();
        break;
    }
    case VolumeShape::Joined: {
        Builder b(object, topology.faces, out);
        buildLinked(b, topology.links);
        b.finish();
        break;
    }
    case VolumeShape::AnyMesh: {
        Builder b(object, topology.faces, out);
        buildAnyMesh(b, topology);
        b.finish();
        break;
    }
    case VolumeShape::None:
        return;
    }
}

Vec3 extrudedVertex(const ExtrusionVertex& vertex, const Vec3& light)
{
    const Vec3 p{vertex.position[0], vertex.position[1], vertex.position[2]};
    const Vec3 n{vertex.plane[0], vertex.plane[1], vertex.plane[2]};
    return dot(n, light) + vertex.plane[3] > 0 ? p : extrudeFromLight(p, light);
}

const std::vector<uint32_t>& ExtrusionCulling::sidesFor(const Vec3& light, float margin)
{
    // Both stencil passes of a frame, and the volumes shown after them, ask for the same light.
    if (margin == lastMargin && light.x == lastLight.x && light.y == lastLight.y && light.z == lastLight.z) {
        return open;
    }
    lastLight = light;
    lastMargin = margin;
    ++answerCount;
    // What the program decides for each side's plane, where the value is clear of rounding: +1
    // stays, -1 pushed, 0 too near to tell; at 2 x face the face's plane, after it the negated
    // one, which decides the other way, and last the far side of open edges and the faces whose
    // plane is all zeros. The loop has no branch, which lets the compiler take several faces at
    // a time.
    const size_t faces = planes.size();
    decisions.resize(2 * faces + 1);
    int8_t* __restrict decide = decisions.data();
    const std::array<float, 4>* plane = planes.data();
    const float lx = light.x, ly = light.y, lz = light.z;
    for (size_t f = 0; f < faces; ++f) {
        const float* p = plane[f].data();
        const float x = p[0] * lx, y = p[1] * ly, z = p[2] * lz, w = p[3];
        const float value = x + y + z + w;
        const float scale = margin * (std::fabs(x) + std::fabs(y) + std::fabs(z) + std::fabs(w));
        const int8_t d = static_cast<int8_t>(static_cast<int8_t>(value > scale) - static_cast<int8_t>(value < -scale));
        decide[2 * f] = d;
        decide[2 * f + 1] = static_cast<int8_t>(-d);
    }
    decide[2 * faces] = -1;
    // Room for every side once: a frame whose light opens more sides than any before allocates
    // nothing.
    open.reserve(sideIndices.size());
    open.clear();
    const size_t sides = sidePlanes.size() / 2;
    const uint32_t* code = sidePlanes.data();
    for (size_t k = 0; k < sides; ++k) {
        const int near = decide[code[2 * k]];
        const int far = decide[code[2 * k + 1]];
        if ((near == 0) | (near != far)) {
            open.insert(open.end(), sideIndices.begin() + 6 * static_cast<ptrdiff_t>(k),
                        sideIndices.begin() + 6 * static_cast<ptrdiff_t>(k + 1));
        }
    }
    return open;
}

const ExtrusionCulling::VolumeList& ExtrusionCulling::volumeFor(const Vec3& light, const std::array<double, 4>& eye,
                                                                const std::vector<Vec3>& positions)
{
    const uint64_t before = answerCount;
    const std::vector<uint32_t>& sides = sidesFor(light);
    if (volumeKnown && answerCount == before && light.x == volumeLight.x && light.y == volumeLight.y &&
        light.z == volumeLight.z && eye == volumeEye) {
        return volume;
    }
    volumeKnown = true;
    volumeLight = light;
    volumeEye = eye;
    if (answerCount == before) {
        ++answerCount;
    }
    // Each cap's part: 0 counter-clockwise, 1 either (too near edge-on or to the light's plane to
    // tell), 2 clockwise. A cap turns counter-clockwise exactly when the eye lies on the side its
    // winding faces: a cap that stays where its corners are, a pushed one where the program takes
    // them, along the rays from the light. The eye is scaled to at most 1 a coordinate,
    // which keeps its signs, for float sums.
    double largest = 0;
    for (double e : eye) {
        largest = std::max(largest, std::fabs(e));
    }
    const float e[4] = {static_cast<float>(eye[0] / largest), static_cast<float>(eye[1] / largest),
                        static_cast<float>(eye[2] / largest), static_cast<float>(eye[3] / largest)};
    pushedPositions.resize(positions.size());
    for (size_t v = 0; v < positions.size(); ++v) {
        pushedPositions[v] = extrudeFromLight(positions[v], light);
    }
    auto part = [&](const float p[4]) -> uint8_t {
        const float value = p[0] * e[0] + p[1] * e[1] + p[2] * e[2] + p[3] * e[3];
        const float scale = capWindingMargin * (std::fabs(p[0] * e[0]) + std::fabs(p[1] * e[1]) +
                                                std::fabs(p[2] * e[2]) + std::fabs(p[3] * e[3]));
        return static_cast<uint8_t>(1 - static_cast<int>(value > scale) + static_cast<int>(value < -scale));
    };
    // First every cap's part, and how many caps each part has.
    const size_t caps = capPlanes.size();
    capParts.resize(caps);
    size_t counts[3] = {0, 0, 0};
    const bool seen = largest > 0;
    for (size_t t = 0; t < caps; ++t) {
        const int8_t decided = decisions[capPlanes[t]];
        uint8_t to = 1;
        if (seen && decided == 1) {
            to = part(capWindings[t].data());
        } else if (seen && decided == -1) {
            const Vec3& a = pushedPositions[capCorners[3 * t]];
            const Vec3 n = cross(pushedPositions[capCorners[3 * t + 1]] - a, pushedPositions[capCorners[3 * t + 2]] - a);
            const float p[4] = {n.x, n.y, n.z, -dot(n, a)};
            to = part(p);
        }
        capParts[t] = to;
        ++counts[to];
    }
    // Then the list, each cap written at its part's next place. A cap the processor decides
    // draws on the shared corners (pushed ones sharedCorners on), one the program decides on its
    // own corners.
    volume.indices.reserve(sideIndices.size() + 3 * caps);
    volume.indices.resize(sides.size() + 3 * caps);
    uint32_t* const start = volume.indices.data();
    uint32_t* at[3] = {start, start + 3 * counts[0] + sides.size(), start + 3 * (counts[0] + counts[1]) + sides.size()};
    std::copy(sides.begin(), sides.end(), start + 3 * counts[0]);
    const uint32_t* corners = capShared.data();
    for (size_t t = 0; t < caps; ++t) {
        const int8_t decided = decisions[capPlanes[t]];
        const uint32_t* c = corners + 3 * t;
        const uint32_t away = decided == -1 ? sharedCorners : 0;
        const uint32_t v = static_cast<uint32_t>(3 * t);
        uint32_t*& to = at[capParts[t]];
        if (decided == 0) {
            to[0] = v;
            to[1] = v + 1;
            to[2] = v + 2;
        } else {
            to[0] = c[0] + away;
            to[1] = c[1] + away;
            to[2] = c[2] + away;
        }
        to += 3;
    }
    volume.counterClockwise = static_cast<uint32_t>(counts[0]);
    volume.sides = static_cast<uint32_t>(sides.size() / 3);
    volume.either = static_cast<uint32_t>(counts[1]);
    volume.clockwise = static_cast<uint32_t>(counts[2]);
    return volume;
}
