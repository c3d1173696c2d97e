// The generator's scene description and its ASE text form, written the way the modelling
// package's exporter writes it: z up, positions in world units, one material per object.
#pragma once

#include "math/vector.h"

#include <array>
#include <string>
#include <vector>

struct Uv {
    float u = 0;
    float v = 0;
};

struct MeshObject {
    std::string name;
    Vec3 pivot;  // the node's position (the exporter's TM_POS); vertices are already in world units
    std::vector<Vec3> vertices;
    std::vector<std::array<int, 3>> faces;  // corners in the order that makes (B - A) x (C - A) the outside
    std::vector<std::array<bool, 3>> visibleEdges;  // AB, BC, CA per face
    std::vector<int> smoothing;  // smoothing group per face
    std::vector<Uv> uvs;
    std::vector<std::array<int, 3>> uvFaces;
    int extraChannel = 0;  // 0 = none, otherwise the number of a second mapping channel
    std::vector<Uv> extraUvs;
    std::vector<std::array<int, 3>> extraUvFaces;
    int materialRef = 0;
};

struct SceneMaterial {
    std::string name;
    Vec3 ambient, diffuse, specular;
    float shine = 0.1f, shineStrength = 0.0f;
    std::string bitmap;  // the exporter's absolute path of the diffuse map; empty = no map
    std::vector<SceneMaterial> subMaterials;
};

struct OmniLight {
    std::string name;
    Vec3 position;
    Vec3 colour{1, 1, 1};
    float attenuationStart = 0, attenuationEnd = 100;
};

struct SceneCamera {
    std::string name;
    Vec3 position, target;
    float fov = 0.7854f;
};

struct SceneFile {
    std::string sceneName;  // the *.max file it came from
    std::vector<SceneMaterial> materials;
    std::vector<MeshObject> objects;
    std::vector<OmniLight> lights;
    std::vector<SceneCamera> cameras;
};

// Appends the quad a, b, c, d (in that order around its outside) as triangles (a, b, c) and
// (a, c, d), with texture corners ta..td and the diagonal edge marked invisible.
void addQuad(MeshObject& mesh, std::array<int, 4> corners, std::array<int, 4> uvCorners, int smoothingGroup);

// The scene as ASE text, lines ending in CR LF.
std::string aseText(const SceneFile& scene);

// True when every edge of the mesh is shared by exactly two faces that run along it in opposite
// directions: the mesh is closed and consistently wound.
bool isClosed(const MeshObject& mesh);
