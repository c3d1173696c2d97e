#include "model/mesh_math.h"

#include "model/index_sort.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

bool indicesBelow(const std::vector<FaceIndices>& faces, int count)
{
    for (const FaceIndices& f : faces) {
        if (f[0] >= count || f[1] >= count || f[2] >= count) {
            return false;
        }
    }
    return true;
}

// Adds `value` to the sum of every distinct corner of a face: a corner named twice in one face
// counts once, as "the faces that use p" does.
template <typename Add>
void forDistinctCorners(const FaceIndices& f, Add add)
{
    add(f[0]);
    if (f[1] != f[0]) {
        add(f[1]);
    }
    if (f[2] != f[0] && f[2] != f[1]) {
        add(f[2]);
    }
}

}  // namespace

bool objectArraysConsistent(const AseGeomObject& o)
{
    if (o.indexOverflow || o.vertexCount < 0 || o.vertexCount > maxObjectVertices || o.faceCount < 0 ||
        o.faceCount > maxObjectFaces) {
        return false;
    }
    if (!o.positions.empty() && o.positions.size() != static_cast<size_t>(o.vertexCount)) {
        return false;
    }
    if (o.faceCount == 0) {
        return true;
    }
    if (o.positions.size() != static_cast<size_t>(o.vertexCount) || o.faces.size() != static_cast<size_t>(o.faceCount) ||
        !indicesBelow(o.faces, o.vertexCount)) {
        return false;
    }
    return textureMappingConsistent(o);
}

bool textureMappingConsistent(const AseGeomObject& o)
{
    if (o.texFaces.empty()) {
        return true;
    }
    return o.texFaces.size() == static_cast<size_t>(o.faceCount) && o.texCoordCount >= 0 &&
           o.texCoords.size() == static_cast<size_t>(o.texCoordCount) && indicesBelow(o.texFaces, o.texCoordCount);
}

void plainTangentFrame(Vec3 n, Vec3* tangent, Vec3* binormal)
{
    if (dot(n, n) == 0.0f) {
        *tangent = Vec3{1, 0, 0};
        *binormal = Vec3{0, 0, 0};
        return;
    }
    // The axis least along the normal keeps the cross product well away from zero.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const Vec3 axis = ax <= ay && ax <= az ? Vec3{1, 0, 0} : ay <= az ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    *tangent = normalize(cross(axis, n));
    *binormal = normalize(cross(n, *tangent));
}

bool linkFaceNeighbours(const FaceIndices* faces, int faceCount, FaceLink* links)
{
    // The pairwise search visits faces in order; for one undirected edge, the first face f0 that
    // holds it searches all later faces and keeps the last one, and each later face is linked
    // back to f0 (and so never searches itself). Only the first and last face per edge matter:
    // the edge occurrences sorted by edge (stably, so in face order within one edge) give both.
    // Occurrences within f0 itself (a degenerate face) all link to the last face; an edge seen in
    // one face only links nothing.
    for (int f = 0; f < faceCount; ++f) {
        links[f].neighbours[0] = links[f].neighbours[1] = links[f].neighbours[2] = -1;
    }
    const size_t occurrences = static_cast<size_t>(faceCount) * 3;
    std::vector<uint32_t> keys(occurrences);
    for (size_t i = 0; i < occurrences; ++i) {
        const FaceIndices& face = faces[i / 3];
        const uint32_t a = face[i % 3];
        const uint32_t b = face[(i % 3 + 1) % 3];
        keys[i] = a < b ? (a << 16) | b : (b << 16) | a;
    }
    std::vector<uint32_t> order, scratch;
    if (!sortByKeys(keys.data(), 1, occurrences, order, scratch)) {
        return false;
    }
    for (size_t begin = 0; begin < occurrences;) {
        size_t end = begin + 1;
        while (end < occurrences && keys[order[end]] == keys[order[begin]]) {
            ++end;
        }
        const int32_t first = static_cast<int32_t>(order[begin] / 3);
        const int32_t last = static_cast<int32_t>(order[end - 1] / 3);
        if (first != last) {
            for (size_t k = begin; k < end; ++k) {
                const int32_t f = static_cast<int32_t>(order[k] / 3);
                links[f].neighbours[order[k] % 3] = f == first ? last : first;
            }
        }
        begin = end;
    }
    return true;
}

void computeFaceNormals(const FaceIndices* faces, int faceCount, const Vec3* positions, Vec3* faceNormals,
                        FaceLink* links)
{
    for (int f = 0; f < faceCount; ++f) {
        Vec3 a = positions[faces[f][0]];
        Vec3 b = positions[faces[f][1]];
        Vec3 c = positions[faces[f][2]];
        Vec3 n = normalize(cross(b - a, c - a));
        faceNormals[f] = n;
        if (links) {
            links[f].planeOffset = -dot(n, a);
        }
    }
}

void gatherVertexNormals(const FaceIndices* faces, int faceCount, const Vec3* faceNormals, int vertexCount,
                         Vec3* normals, std::vector<int>& counts)
{
    counts.assign(vertexCount, 0);
    for (int p = 0; p < vertexCount; ++p) {
        normals[p] = Vec3{0, 0, 0};
    }
    for (int f = 0; f < faceCount; ++f) {
        const Vec3 n = faceNormals[f];
        forDistinctCorners(faces[f], [&](uint16_t p) {
            normals[p] += n;
            ++counts[p];
        });
    }
    for (int p = 0; p < vertexCount; ++p) {
        if (counts[p] > 0) {
            normals[p] = normalize(normals[p] * (1.0f / static_cast<float>(counts[p])));
        }
    }
}

void gatherTangentFrames(const FaceIndices* faces, const FaceIndices* texFaces, int faceCount, const Vec3* positions,
                         const TexCoord* texCoords, const Vec3* normals, int vertexCount, Vec3* tangents,
                         Vec3* binormals, std::vector<Vec3>& faceTangents)
{
    faceTangents.assign(faceCount, Vec3{0, 0, 0});
    std::vector<char> degenerate(faceCount, 0);
    for (int f = 0; f < faceCount; ++f) {
        Vec3 pa = positions[faces[f][0]];
        Vec3 e1 = positions[faces[f][1]] - pa;
        Vec3 e2 = positions[faces[f][2]] - pa;
        TexCoord ta = texCoords[texFaces[f][0]];
        TexCoord tb = texCoords[texFaces[f][1]];
        TexCoord tc = texCoords[texFaces[f][2]];
        float du1 = tb.u - ta.u;
        float dv1 = tb.v - ta.v;
        float du2 = tc.u - ta.u;
        float dv2 = tc.v - ta.v;
        float det = du1 * dv2 - du2 * dv1;
        if (det == 0.0f) {
            degenerate[f] = 1;
            continue;
        }
        faceTangents[f] = (dv2 * e1 - dv1 * e2) / det;
    }
    for (int p = 0; p < vertexCount; ++p) {
        tangents[p] = Vec3{0, 0, 0};
    }
    for (int f = 0; f < faceCount; ++f) {
        if (degenerate[f]) {
            continue;
        }
        const Vec3 t = faceTangents[f];
        forDistinctCorners(faces[f], [&](uint16_t p) { tangents[p] += t; });
    }
    for (int p = 0; p < vertexCount; ++p) {
        tangents[p] = normalize(tangents[p]);
        binormals[p] = normalize(cross(normals[p], tangents[p]));
    }
}
