// Small scene files for the model tests, written to a scratch folder, and the meshes they hold.
#pragma once

#include "ase/ase_scene.h"
#include "math/vector.h"
#include "tests/support/scratch_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fixture {

// The folder is made on the first call, and later calls return the same path, because the static
// object lives until the program ends.
inline std::filesystem::path scratch()
{
    static const test::ScratchFolder folder("model_test_");
    return folder.path;
}

// Nothing here checks that indices fit their lists, so a test can describe a broken mesh and have
// it written as it stands.
struct Mesh {
    std::vector<Vec3> positions;
    std::vector<FaceIndices> faces;
    std::vector<TexCoord> texCoords;
    std::vector<FaceIndices> texFaces;
    int materialRef = -1;  // -1: no *MATERIAL_REF line
};

// Nine significant digits let a float read back as exactly the same value: 0.1f becomes
// 0.100000001, while 1.0f becomes plain 1.
inline std::string number(float f)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", f);
    return text;
}

// One *GEOMOBJECT block in the exporter's layout.
inline std::string geomObject(const Mesh& m, const std::string& name = "obj")
{
    std::string s = "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n\t*MESH {\n";
    s += "\t\t*MESH_NUMVERTEX " + std::to_string(m.positions.size()) + "\n";
    s += "\t\t*MESH_NUMFACES " + std::to_string(m.faces.size()) + "\n";
    s += "\t\t*MESH_VERTEX_LIST {\n";
    for (size_t i = 0; i < m.positions.size(); ++i) {
        const Vec3& p = m.positions[i];
        s += "\t\t\t*MESH_VERTEX " + std::to_string(i) + "\t" + number(p.x) + "\t" + number(p.y) + "\t" + number(p.z) + "\n";
    }
    s += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (size_t i = 0; i < m.faces.size(); ++i) {
        const FaceIndices& f = m.faces[i];
        s += "\t\t\t*MESH_FACE " + std::to_string(i) + ": A: " + std::to_string(f[0]) + " B: " + std::to_string(f[1]) +
             " C: " + std::to_string(f[2]) + " AB: 1 BC: 1 CA: 1\n";
    }
    s += "\t\t}\n";
    // Without texture coordinates the count line is left out too, whereas the vertex and face
    // lists are written even when empty.
    if (!m.texCoords.empty()) {
        s += "\t\t*MESH_NUMTVERTEX " + std::to_string(m.texCoords.size()) + "\n\t\t*MESH_TVERTLIST {\n";
        for (size_t i = 0; i < m.texCoords.size(); ++i) {
            s += "\t\t\t*MESH_TVERT " + std::to_string(i) + "\t" + number(m.texCoords[i].u) + "\t" +
                 number(m.texCoords[i].v) + "\t0.0\n";
        }
        s += "\t\t}\n";
    }
    // Tested apart from the coordinates, so either list can appear without the other.
    if (!m.texFaces.empty()) {
        s += "\t\t*MESH_TFACELIST {\n";
        for (size_t i = 0; i < m.texFaces.size(); ++i) {
            const FaceIndices& f = m.texFaces[i];
            s += "\t\t\t*MESH_TFACE " + std::to_string(i) + "\t" + std::to_string(f[0]) + "\t" + std::to_string(f[1]) +
                 "\t" + std::to_string(f[2]) + "\n";
        }
        s += "\t\t}\n";
    }
    // This closes the *MESH block, so the material line below belongs to the object itself.
    s += "\t}\n";
    // 0 is a valid reference; a negative one writes no line.
    if (m.materialRef >= 0) {
        s += "\t*MATERIAL_REF " + std::to_string(m.materialRef) + "\n";
    }
    s += "}\n";
    return s;
}

inline std::string writeFile(const std::string& name, const std::string& text)
{
    std::filesystem::path path = scratch() / name;
    // The temporary stream closes at the end of this statement, so the text is flushed before the
    // path is returned. Binary mode keeps line ends as written.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// The closed cube from -1 to 1: 8 corners, 12 triangles wound so that every face normal points out.
inline Mesh cube()
{
    Mesh m;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose the sign of x, y and z: corner 5 is (1, -1, 1).
        m.positions.push_back(Vec3{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    }
    // Each side as a quad a, b, c, d in counter-clockwise order seen from outside.
    const uint16_t quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    // Cutting along the diagonal a to c keeps the winding: 1, 3, 7, 5 gives 1, 3, 7 and 1, 7, 5.
    // Side k becomes faces 2k and 2k + 1.
    for (const auto& q : quads) {
        m.faces.push_back(FaceIndices{q[0], q[1], q[2]});
        m.faces.push_back(FaceIndices{q[0], q[2], q[3]});
    }
    return m;
}

}  // namespace fixture
