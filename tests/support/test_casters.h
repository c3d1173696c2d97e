// Small shadow casters of the kinds real meshes are: closed, split at seams, open, flat, with an
// edge of three faces, and with one face wound against the others. Each spans -1 to 1.
#pragma once

#include "ase/ase_scene.h"

#include <string>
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

inline std::vector<Mesh> everyKind() { return {closedCube(), seamCube(), openBox(), flatSheet(), fin(), oneFaceWrong()}; }

}  // namespace casters
