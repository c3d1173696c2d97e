// The two scene files read with the system's reader and hold what the demo relies on: the room's
// six surfaces and the box's closed shadow casters, their materials and re-rooted texture files,
// a size that fits the home view and the light's circle, and faces wound so that the device's
// clockwise culling keeps exactly the sides that face the eye.
#include "ase/ase_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace {

const std::string kFolder = std::string(KALVEX_SOURCE_DIR) + "/data/020dxmodel/";

bool readScene(const char* name, AseScene& scene)
{
    scene.directory = kFolder;
    scene.file = std::fopen((kFolder + name).c_str(), "rb");
    if (scene.file == nullptr) {
        return false;
    }
    const bool ok = scene.readAseFile();
    std::fclose(scene.file);
    scene.file = nullptr;
    return ok;
}

// The file's z-up position in demo units, as the model loader turns it: (x, z, -y) x 0.1.
Vec3 demo(Vec3 p) { return Vec3{p.x, p.z, -p.y} * 0.1f; }

Vec3 corner(const AseGeomObject& o, int face, int k) { return demo(o.positions[o.faces[face][k]]); }

Vec3 faceNormal(const AseGeomObject& o, int face)
{
    const Vec3 a = corner(o, face, 0);
    return cross(corner(o, face, 1) - a, corner(o, face, 2) - a);
}

// The texture file an object is drawn with: its material's, or the first sub-material's.
int objectTexture(const AseScene& scene, const AseGeomObject& o)
{
    const AseMaterial& m = scene.materials.at(size_t(o.materialIndex));
    if (m.textureIndex < 0 && m.subMaterialCount > 0) {
        return m.subMaterials.at(0).textureIndex;
    }
    return m.textureIndex;
}

// Every list is complete and every index names an entry.
void expectConsistent(const AseGeomObject& o)
{
    ASSERT_EQ(int(o.positions.size()), o.vertexCount);
    ASSERT_EQ(int(o.faces.size()), o.faceCount);
    ASSERT_EQ(int(o.texCoords.size()), o.texCoordCount);
    ASSERT_EQ(int(o.texFaces.size()), o.faceCount);
    for (int f = 0; f < o.faceCount; ++f) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_LT(int(o.faces[f][k]), o.vertexCount);
            ASSERT_LT(int(o.texFaces[f][k]), o.texCoordCount);
        }
        ASSERT_GT(length(faceNormal(o, f)), 0.0f) << "degenerate face " << f;
        // Seen from the front the texture is not mirrored: its corners run counter-clockwise in
        // (u, v) as the face's corners do, so the tangent frame matches the normal maps.
        const TexCoord a = o.texCoords[o.texFaces[f][0]], b = o.texCoords[o.texFaces[f][1]],
                       c = o.texCoords[o.texFaces[f][2]];
        EXPECT_GT((b.u - a.u) * (c.v - a.v) - (c.u - a.u) * (b.v - a.v), 0.0f) << "face " << f << " maps its texture mirrored";
    }
}

// The home view: eye (0, 7, 8.66) looking 30 degrees down at (0, 2, 0), in the camera frame of
// the demo (right = direction x up; the device's view space is x right, y up, z forward).
const Vec3 kEye{0, 7, 8.660254f};
const Vec3 kDirection{0, -0.5f, -0.8660254f}, kUp{0, 0.8660254f, -0.5f}, kRight{1, 0, 0};

// Twice the signed area of the face on a y-down screen (positive = clockwise, the winding that
// D3DCULL_CW removes); 0 when a corner is not in front of the eye.
float screenArea(const AseGeomObject& o, int face)
{
    float x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        const Vec3 d = corner(o, face, k) - kEye;
        const float depth = dot(d, kDirection);
        if (depth <= 0.1f) {
            return 0;
        }
        x[k] = dot(d, kRight) / depth;
        y[k] = -dot(d, kUp) / depth;
    }
    return (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
}

}  // namespace

TEST(SceneFiles, RoomHoldsSixInwardSurfacesWithTheirTextures)
{
    AseScene room;
    ASSERT_TRUE(readScene("room.ase", room));

    const std::vector<std::string> textures = {kFolder + "floor.jpg", kFolder + "wall.jpg", kFolder + "stone.jpg",
                                               kFolder + "ceiling.jpg"};
    EXPECT_EQ(room.textureFiles, textures) << "Windows paths re-rooted into the scene's folder, shared files once";
    for (const std::string& t : room.textureFiles) {
        EXPECT_TRUE(std::filesystem::exists(t)) << t;
    }
    ASSERT_EQ(room.materials.size(), 6u);
    EXPECT_EQ(room.materials[1].textureIndex, -1) << "the north wall's material uses sub-materials";
    EXPECT_EQ(room.materials[1].subMaterialCount, 2);

    struct Expected {
        const char* name;
        int texture;
        int faces;
        Vec3 inward;
    };
    const Expected surfaces[] = {
        {"Floor", 0, 800, {0, 1, 0}},      {"Wall north", 1, 320, {0, 0, 1}}, {"Wall south", 1, 320, {0, 0, -1}},
        {"Wall east", 2, 320, {-1, 0, 0}}, {"Wall west", 2, 320, {1, 0, 0}},  {"Ceiling", 3, 800, {0, -1, 0}},
    };
    ASSERT_EQ(room.objects.size(), std::size(surfaces));
    Vec3 low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
    for (size_t i = 0; i < room.objects.size(); ++i) {
        const AseGeomObject& o = room.objects[i];
        const Expected& e = surfaces[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(o.name, e.name);
        expectConsistent(o);
        EXPECT_EQ(o.faceCount, e.faces) << "cells of one demo unit";
        EXPECT_EQ(objectTexture(room, o), e.texture);
        int visible = 0;
        for (int f = 0; f < o.faceCount; ++f) {
            EXPECT_GT(dot(normalize(faceNormal(o, f)), e.inward), 0.999f) << "face " << f << " looks out of the room";
            const float area = screenArea(o, f);
            EXPECT_LE(area, 0.0f) << "face " << f << " would be culled from inside";
            visible += area < 0;
        }
        for (const Vec3& p : o.positions) {
            const Vec3 d = demo(p);
            low = {std::min(low.x, d.x), std::min(low.y, d.y), std::min(low.z, d.z)};
            high = {std::max(high.x, d.x), std::max(high.y, d.y), std::max(high.z, d.z)};
        }
        if (i == 0) {
            EXPECT_GT(visible, 0) << "the floor is in the home view";
        }
    }
    EXPECT_EQ(room.objects[0].channel3TexCoordCount, 441) << "the floor's second mapping channel";
    EXPECT_EQ(room.objects[5].channel3TexCoordCount, 0) << "channel 2 is not read";

    // 20 x 8 x 20 demo units around the origin: the eye and the light's circle inside, the far
    // corners well within the far plane of 100.
    EXPECT_FLOAT_EQ(low.x, -10);
    EXPECT_FLOAT_EQ(high.x, 10);
    EXPECT_FLOAT_EQ(low.y, 0);
    EXPECT_FLOAT_EQ(high.y, 8);
    EXPECT_FLOAT_EQ(low.z, -10);
    EXPECT_FLOAT_EQ(high.z, 10);
    EXPECT_LT(kEye.y, high.y);
    EXPECT_LT(kEye.z, high.z);
    EXPECT_LT(length(Vec3{low.x, low.y, low.z} - kEye), 100.0f);

    ASSERT_EQ(room.lights.size(), 1u);
    const Vec3 light = demo(room.lights[0].position);
    EXPECT_NEAR(light.y, 2.5f, 1e-4f);
    EXPECT_NEAR(light.z, 3.5f, 1e-4f);
}

TEST(SceneFiles, BoxHoldsClosedOutwardCastersInsideTheLightsCircle)
{
    AseScene box;
    ASSERT_TRUE(readScene("box.ase", box));
    EXPECT_EQ(box.textureFiles, (std::vector<std::string>{kFolder + "crate.jpg", kFolder + "metal.jpg"}));
    ASSERT_EQ(box.objects.size(), 2u);
    EXPECT_STREQ(box.objects[0].name, "Crate");
    // A cube with a support loop beside each of its twelve edges: 4 x 4 x 4 lattice corners less
    // the 8 inside it, and 9 quads on each side.
    EXPECT_EQ(box.objects[0].vertexCount, 56);
    EXPECT_EQ(box.objects[0].faceCount, 108);
    EXPECT_STREQ(box.objects[1].name, "Steps");

    for (size_t i = 0; i < box.objects.size(); ++i) {
        const AseGeomObject& o = box.objects[i];
        SCOPED_TRACE(o.name);
        expectConsistent(o);
        EXPECT_EQ(objectTexture(box, o), int(i));

        // Closed and consistently wound: every edge is met once in each direction.
        std::map<std::pair<int, int>, int> edges;
        for (const FaceIndices& f : o.faces) {
            for (int j = 0; j < 3; ++j) {
                ++edges[{f[j], f[(j + 1) % 3]}];
            }
        }
        for (const auto& [edge, count] : edges) {
            EXPECT_EQ(count, 1) << "edge " << edge.first << "-" << edge.second << " is used twice the same way";
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << "edge " << edge.first << "-" << edge.second << " is open";
        }

        // Outward: the enclosed volume, summed over faces, is positive. From the eye, culling
        // keeps the faces that look towards it and removes those that look away.
        float volume = 0;
        for (int f = 0; f < o.faceCount; ++f) {
            volume += dot(corner(o, f, 0), cross(corner(o, f, 1), corner(o, f, 2)));
            const float facing = dot(faceNormal(o, f), kEye - corner(o, f, 0));
            const float area = screenArea(o, f);
            if (std::fabs(facing) > 1e-4f) {
                EXPECT_EQ(area < 0, facing > 0) << "face " << f;
            }
        }
        EXPECT_GT(volume, 0.0f);

        // On the floor, below the light's height of 2.5 and inside its circle of radius 3.5.
        float bottom = 1e9f, top = -1e9f, radius = 0;
        for (const Vec3& p : o.positions) {
            const Vec3 d = demo(p);
            bottom = std::min(bottom, d.y);
            top = std::max(top, d.y);
            radius = std::max(radius, std::sqrt(d.x * d.x + d.z * d.z));
        }
        EXPECT_NEAR(bottom, 0.0f, 1e-5f);
        EXPECT_LT(top, 2.5f);
        EXPECT_LT(radius, 3.5f);
    }
}
