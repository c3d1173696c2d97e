// Small shadow casters of the kinds real meshes are: closed, split at seams, open, flat, with an
// edge of three faces, and with one face wound against the others. Each spans -1 to 1.
#pragma once

#include "ase/ase_scene.h"
#include "model/mesh_math.h"
#include "model/model.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace casters {

struct Mesh {
    std::string name;
    std::vector<Vec3> positions;
    std::vector<FaceIndices> faces;
};

// The sides of the cube as quads a, b, c, d, counter-clockwise seen from outside (so that
// (b - a) x (c - a) points out), over the corners i = x + 2y + 4z (bit set: +1).
inline const uint16_t cubeQuads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                                         {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};

inline Vec3 cubeCorner(int i) { return Vec3{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f}; }

inline Mesh closedCube()
{
    Mesh m{"closed cube", {}, {}};
    for (int i = 0; i < 8; ++i) {
        m.positions.push_back(cubeCorner(i));
    }
    for (const auto& q : cubeQuads) {
        m.faces.push_back(FaceIndices{q[0], q[1], q[2]});
        m.faces.push_back(FaceIndices{q[0], q[2], q[3]});
    }
    return m;
}

// 24 corners, four per side, as glTF's box has them: closed only once equal positions are joined.
inline Mesh seamCube()
{
    Mesh m{"cube split at its seams", {}, {}};
    for (const auto& q : cubeQuads) {
        const uint16_t base = static_cast<uint16_t>(m.positions.size());
        for (int k = 0; k < 4; ++k) {
            m.positions.push_back(cubeCorner(q[k]));
        }
        m.faces.push_back(FaceIndices{base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)});
        m.faces.push_back(FaceIndices{base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
    }
    return m;
}

// The cube without its top (+y): four open edges around the rim.
inline Mesh openBox()
{
    Mesh m = closedCube();
    m.name = "open box";
    m.faces.erase(m.faces.begin() + 4, m.faces.begin() + 6);
    return m;
}

// A square of eight triangles in the plane y = 0, facing +y.
inline Mesh flatSheet()
{
    Mesh m{"flat sheet", {}, {}};
    for (int z = 0; z < 3; ++z) {
        for (int x = 0; x < 3; ++x) {
            m.positions.push_back(Vec3{x - 1.0f, 0.0f, z - 1.0f});
        }
    }
    for (uint16_t z = 0; z < 2; ++z) {
        for (uint16_t x = 0; x < 2; ++x) {
            const uint16_t a = static_cast<uint16_t>(3 * z + x);
            const uint16_t b = static_cast<uint16_t>(a + 1), c = static_cast<uint16_t>(a + 4), d = static_cast<uint16_t>(a + 3);
            m.faces.push_back(FaceIndices{a, d, c});
            m.faces.push_back(FaceIndices{a, c, b});
        }
    }
    return m;
}

// Two flat triangles along an edge and a third standing on the same edge: a non-manifold fin.
inline Mesh fin()
{
    Mesh m{"fin on a shared edge", {{-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0.2f, 1, 0.1f}}, {}};
    m.faces = {{0, 2, 1}, {1, 3, 0}, {0, 1, 4}};
    return m;
}

// The closed cube with its first triangle wound the other way.
inline Mesh oneFaceWrong()
{
    Mesh m = closedCube();
    m.name = "cube with one face wound wrong";
    std::swap(m.faces[0][1], m.faces[0][2]);
    return m;
}

// A closed sphere of 2 x slices x (bands - 1) triangles around `centre`, wound outwards (the
// pieces of the generated caster are such spheres).
inline Mesh sphere(Vec3 centre, float radius, int slices, int bands)
{
    Mesh m{"sphere", {}, {}};
    m.positions.push_back(centre + Vec3{0, radius, 0});
    for (int b = 1; b < bands; ++b) {
        const float polar = 3.14159265f * float(b) / float(bands);
        for (int s = 0; s < slices; ++s) {
            const float a = 2 * 3.14159265f * float(s) / float(slices);
            m.positions.push_back(centre + Vec3{radius * std::sin(polar) * std::cos(a), radius * std::cos(polar),
                                                radius * std::sin(polar) * std::sin(a)});
        }
    }
    m.positions.push_back(centre - Vec3{0, radius, 0});
    auto ring = [&](int b, int s) { return static_cast<uint16_t>(1 + (b - 1) * slices + (s % slices)); };
    const uint16_t bottom = static_cast<uint16_t>(m.positions.size() - 1);
    for (int s = 0; s < slices; ++s) {
        m.faces.push_back({0, ring(1, s + 1), ring(1, s)});
        for (int b = 1; b + 1 < bands; ++b) {
            m.faces.push_back({ring(b, s), ring(b, s + 1), ring(b + 1, s + 1)});
            m.faces.push_back({ring(b, s), ring(b + 1, s + 1), ring(b + 1, s)});
        }
        m.faces.push_back({bottom, ring(bands - 1, s), ring(bands - 1, s + 1)});
    }
    // Outwards is (B - A) x (C - A): turn the faces over if the first one points in.
    const Vec3 a = m.positions[m.faces[0][0]];
    if (dot(cross(m.positions[m.faces[0][1]] - a, m.positions[m.faces[0][2]] - a), a - centre) < 0) {
        for (FaceIndices& f : m.faces) {
            std::swap(f[1], f[2]);
        }
    }
    return m;
}

// A flat open grid of 2 x cells x cells triangles over the square from `origin` spanned by `u`
// and `v`, wound so that its faces look along u x v.
inline Mesh grid(Vec3 origin, Vec3 u, Vec3 v, int cells)
{
    Mesh m{"flat grid", {}, {}};
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) {
            m.positions.push_back(origin + u * (float(i) / float(cells)) + v * (float(j) / float(cells)));
        }
    }
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            const auto at = [&](int x, int y) { return static_cast<uint16_t>(y * (cells + 1) + x); };
            m.faces.push_back(FaceIndices{at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.faces.push_back(FaceIndices{at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return m;
}

inline std::vector<Mesh> everyKind() { return {closedCube(), seamCube(), openBox(), flatSheet(), fin(), oneFaceWrong()}; }

// The mesh as one object of a model, its faces not yet linked (Model::linkFaces does that).
inline AseGeomObject object(const Mesh& mesh)
{
    AseGeomObject o;
    o.positions = mesh.positions;
    o.faces = mesh.faces;
    o.vertexCount = static_cast<int>(o.positions.size());
    o.faceCount = static_cast<int>(o.faces.size());
    o.usable = objectArraysConsistent(o);
    o.links.assign(o.faceCount, FaceLink{});
    return o;
}

// `model` as a shadow caster of the meshes, one object each: faces linked, normals and the
// volumes built (for any mesh, or as the described construction where it holds).
inline void makeCaster(Model& model, const std::vector<Mesh>& meshes, bool anyMesh = true)
{
    model.castsShadow = true;
    model.volumesForAnyMesh = anyMesh;
    for (const Mesh& mesh : meshes) {
        model.objects.push_back(object(mesh));
    }
    model.linkFaces();
    for (AseGeomObject& o : model.objects) {
        model.computeNormals(o);
    }
    model.buildShadowData();
}

}  // namespace casters
