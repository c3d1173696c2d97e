#include "model/volume_topology.h"

#include "model/index_sort.h"
#include "platform/win32_files.h"

namespace {

// joined[v] = the smallest position index whose position equals that of v.
bool joinPositions(const std::vector<Vec3>& positions, std::vector<uint16_t>& joined)
{
    const size_t n = positions.size();
    std::vector<uint32_t> keys(3 * n);
    for (size_t v = 0; v < n; ++v) {
        keys[3 * v] = coordinateKey(positions[v].x);
        keys[3 * v + 1] = coordinateKey(positions[v].y);
        keys[3 * v + 2] = coordinateKey(positions[v].z);
    }
    std::vector<uint32_t> order, scratch;
    if (!sortByKeys(keys.data(), 3, n, order, scratch)) {
        return false;
    }
    joined.resize(n);
    auto same = [&](uint32_t a, uint32_t b) {
        return keys[3 * a] == keys[3 * b] && keys[3 * a + 1] == keys[3 * b + 1] && keys[3 * a + 2] == keys[3 * b + 2];
    };
    for (size_t begin = 0; begin < n;) {
        // The sort is stable: the run's first index is its smallest.
        const uint32_t first = order[begin];
        size_t end = begin;
        while (end < n && same(order[end], first)) {
            joined[order[end++]] = static_cast<uint16_t>(first);
        }
        begin = end;
    }
    return true;
}

// The edges of the joined faces: each occurrence (face f, corner j) as 3f + j, grouped by edge.
struct Edges {
    std::vector<uint32_t> keys;   // per occurrence: smaller end << 16 | larger end
    std::vector<uint32_t> order;  // occurrences sorted by key, in face order within one edge
};

bool groupEdges(const std::vector<FaceIndices>& faces, Edges& edges)
{
    const size_t occurrences = faces.size() * 3;
    edges.keys.resize(occurrences);
    for (size_t i = 0; i < occurrences; ++i) {
        const uint32_t a = faces[i / 3][i % 3];
        const uint32_t b = faces[i / 3][(i % 3 + 1) % 3];
        edges.keys[i] = a < b ? (a << 16) | b : (b << 16) | a;
    }
    std::vector<uint32_t> scratch;
    return sortByKeys(edges.keys.data(), 1, occurrences, edges.order, scratch);
}

// True when face f runs its edge from corner j from the larger end to the smaller.
bool runsBackward(const std::vector<FaceIndices>& faces, uint32_t occurrence)
{
    const FaceIndices& face = faces[occurrence / 3];
    return face[occurrence % 3] > face[(occurrence % 3 + 1) % 3];
}

// Calls visit(begin, end) for every run of occurrences of one edge, self-loops (both ends at one
// place, only in faces without area) left out.
template <typename Visit>
void forEachEdge(const Edges& edges, Visit visit)
{
    const size_t n = edges.order.size();
    for (size_t begin = 0; begin < n;) {
        const uint32_t key = edges.keys[edges.order[begin]];
        size_t end = begin + 1;
        while (end < n && edges.keys[edges.order[end]] == key) {
            ++end;
        }
        if ((key >> 16) != (key & 0xFFFF)) {
            visit(begin, end);
        }
        begin = end;
    }
}

bool joinFaces(const AseGeomObject& object, std::vector<FaceIndices>& faces, bool& changed)
{
    std::vector<uint16_t> joined;
    if (!joinPositions(object.positions, joined)) {
        return false;
    }
    faces.resize(object.faces.size());
    changed = false;
    for (size_t f = 0; f < faces.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            faces[f][k] = joined[object.faces[f][k]];
            changed = changed || faces[f][k] != object.faces[f][k];
        }
    }
    return true;
}

EdgeFigures figuresOf(const std::vector<FaceIndices>& faces, const Edges& edges)
{
    EdgeFigures figures;
    forEachEdge(edges, [&](size_t begin, size_t end) {
        const size_t used = end - begin;
        ++figures.edges;
        figures.open += used == 1 ? 1 : 0;
        figures.nonManifold += used >= 3 ? 1 : 0;
        if (used == 2) {
            figures.sameDirection +=
                runsBackward(faces, edges.order[begin]) == runsBackward(faces, edges.order[begin + 1]) ? 1 : 0;
        }
    });
    return figures;
}

}  // namespace

bool measureEdges(const AseGeomObject& object, EdgeFigures& figures)
{
    figures = EdgeFigures{};
    if (!object.usable || object.faceCount <= 0) {
        return true;
    }
    std::vector<FaceIndices> faces;
    bool changed = false;
    Edges edges;
    if (!joinFaces(object, faces, changed) || !groupEdges(faces, edges)) {
        return false;
    }
    figures = figuresOf(faces, edges);
    return true;
}

bool buildVolumeTopology(const AseGeomObject& object, bool anyMesh, VolumeTopology& out)
{
    out = VolumeTopology{};
    const size_t F = object.faces.size();
    if (!object.usable || object.faceCount <= 0) {
        return true;
    }
    // Without the arrays the rebuild reads, the described steps skip the object as they always did.
    if (!anyMesh || object.links.size() != F || object.faceNormals.size() != F) {
        out.shape = VolumeShape::AsLinked;
        return true;
    }
    bool changed = false;
    Edges edges;
    if (!joinFaces(object, out.faces, changed) || !groupEdges(out.faces, edges)) {
        out = VolumeTopology{};
        return false;
    }
    out.figures = figuresOf(out.faces, edges);
    bool closed = true;
    size_t selfLoops = 0;
    forEachEdge(edges, [&](size_t begin, size_t end) {
        closed = closed && end - begin == 2 &&
                 runsBackward(out.faces, edges.order[begin]) != runsBackward(out.faces, edges.order[begin + 1]);
    });
    for (const uint32_t key : edges.keys) {
        selfLoops += (key >> 16) == (key & 0xFFFF) ? 1 : 0;
    }
    closed = closed && selfLoops == 0;
    if (closed && !changed) {
        // The object's own links pair exactly the two faces of every edge.
        out.faces.clear();
        out.shape = VolumeShape::AsLinked;
        return true;
    }
    if (closed) {
        out.shape = VolumeShape::Joined;
        out.links.assign(F, FaceLink{});
        forEachEdge(edges, [&](size_t begin, size_t) {
            const uint32_t a = edges.order[begin];
            const uint32_t b = edges.order[begin + 1];
            out.links[a / 3].neighbours[a % 3] = static_cast<int32_t>(b / 3);
            out.links[b / 3].neighbours[b % 3] = static_cast<int32_t>(a / 3);
        });
        return true;
    }
    if (kx::terminationRequested()) {
        out = VolumeTopology{};
        return false;
    }
    out.shape = VolumeShape::AnyMesh;
    out.faceEdges.assign(3 * F, 0);
    forEachEdge(edges, [&](size_t begin, size_t end) {
        const uint32_t id = static_cast<uint32_t>(out.edgeEnds.size());
        const uint32_t key = edges.keys[edges.order[begin]];
        out.edgeEnds.push_back(SilhouetteEdge{static_cast<uint16_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF)});
        for (size_t k = begin; k < end; ++k) {
            const uint32_t occurrence = edges.order[k];
            out.faceEdges[occurrence] = id << 1 | (runsBackward(out.faces, occurrence) ? 1u : 0u);
        }
    });
    // Self-loops keep id 0 in faceEdges; they belong only to faces without area, which no rebuild
    // reads.
    out.multiplicity.assign(out.edgeEnds.size(), 0);
    return true;
}
