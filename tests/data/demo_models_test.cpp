// The demo's two scene files load through the model code as the scene loads them (axes swapped,
// scale 0.1, normal maps from the companions, the box casting shadows), on the recording device:
// every object is drawable with a full tangent frame, and the box's shadow volumes are closed
// surfaces for lights on the light's circle, as depth-fail counting needs.
#include "model/model.h"
#include "support/recording_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string scenePath(const char* name) { return std::string(KALVEX_SOURCE_DIR) + "/data/020dxmodel/" + name; }

void expectDrawable(const Model& model)
{
    ASSERT_FALSE(model.textureFiles.empty());
    EXPECT_EQ(model.diffuseTextures.size(), model.textureFiles.size());
    ASSERT_EQ(model.normalMaps.size(), model.textureFiles.size());
    for (const TextureHolder& h : model.normalMaps) {
        EXPECT_NE(h.texture, nullptr);
    }
    ASSERT_EQ(model.objectBuffers.size(), model.objects.size());
    for (size_t i = 0; i < model.objects.size(); ++i) {
        const AseGeomObject& o = model.objects[i];
        SCOPED_TRACE(o.name);
        EXPECT_TRUE(o.usable);
        EXPECT_NE(model.objectBuffers[i].vertexBuffer, nullptr);
        EXPECT_EQ(model.objectBuffers[i].textured, 1u);
        ASSERT_EQ(int(o.tangents.size()), o.vertexCount);
        ASSERT_EQ(int(o.binormals.size()), o.vertexCount);
        for (int p = 0; p < o.vertexCount; ++p) {
            EXPECT_NEAR(length(o.normals[p]), 1.0f, 1e-4f) << "position " << p;
            EXPECT_NEAR(length(o.tangents[p]), 1.0f, 1e-4f) << "position " << p;
            EXPECT_NEAR(length(o.binormals[p]), 1.0f, 1e-4f) << "position " << p;
        }
    }
}

using Point = std::tuple<float, float, float>;

// Counts the edges of a triangle soup (matched by exact position) that are not met exactly once
// in the opposite direction.
int openEdges(const std::vector<float>& xyz, int triangles)
{
    std::map<std::pair<Point, Point>, int> edges;
    auto at = [&](int v) { return Point{xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]}; };
    for (int t = 0; t < triangles; ++t) {
        for (int j = 0; j < 3; ++j) {
            ++edges[{at(3 * t + j), at(3 * t + (j + 1) % 3)}];
        }
    }
    int open = 0;
    for (const auto& [edge, count] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        open += count != 1 || back == edges.end() || back->second != 1;
    }
    return open;
}

}  // namespace

TEST(DemoModels, RoomLoadsDrawable)
{
    test::ScopedRecordingDevice recorder;
    Model room;
    ASSERT_TRUE(room.load(scenePath("room.ase").c_str(), 0, true, 0.1f, false, false));
    expectDrawable(room);
    EXPECT_TRUE(room.shadowVolumes.empty());
}

TEST(DemoModels, BoxCastsClosedShadowVolumes)
{
    test::ScopedRecordingDevice recorder;
    Model box;
    ASSERT_TRUE(box.load(scenePath("box.ase").c_str(), 0, true, 0.1f, false, true));
    expectDrawable(box);
    for (const AseGeomObject& o : box.objects) {
        for (const FaceLink& link : o.links) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_GE(link.neighbours[j], 0) << o.name << ": an open edge";
            }
        }
    }
    // The light's circle: radius 3.5 at height 2.5, every 45 degrees.
    for (int step = 0; step < 8; ++step) {
        const float a = float(step) * 0.7853982f;
        const Vec3 light{3.5f * std::sin(a), 2.5f, 3.5f * std::cos(a)};
        box.updateShadow(light);
        ASSERT_EQ(box.shadowVolumes.size(), box.objects.size());
        for (size_t i = 0; i < box.objects.size(); ++i) {
            SCOPED_TRACE(std::string(box.objects[i].name) + " at light angle step " + std::to_string(step));
            const ShadowVolume& volume = box.shadowVolumes[i];
            EXPECT_GT(volume.edges.size(), 0u);
            EXPECT_EQ(volume.triangleCount, box.objects[i].faceCount + 2 * int(volume.edges.size()));
            test::MemoryVertexBuffer* buffer = recorder->vertexBuffer(volume.vertexBuffer);
            ASSERT_NE(buffer, nullptr);
            ASSERT_GE(buffer->bytes.size(), size_t(volume.triangleCount) * 36);
            std::vector<float> xyz(size_t(volume.triangleCount) * 9);
            std::memcpy(xyz.data(), buffer->bytes.data(), xyz.size() * sizeof(float));
            EXPECT_EQ(openEdges(xyz, volume.triangleCount), 0);
        }
    }
}

// The box's sides are flat and their edges hard, yet every position is shared by the faces
// around it (the shadow volumes need the links) and its normal is their mean. Most of each
// object's surface must still shade flat: triangles whose three corner normals all lie within
// 10 degrees of the triangle's own normal cover at least 90 % of its area.
TEST(DemoModels, BoxSidesShadeFlat)
{
    test::ScopedRecordingDevice recorder;
    Model box;
    ASSERT_TRUE(box.load(scenePath("box.ase").c_str(), 0, true, 0.1f, false, true));
    const float limit = std::cos(10.0f * 3.14159265f / 180.0f);
    for (const AseGeomObject& o : box.objects) {
        double flat = 0, total = 0;
        for (int f = 0; f < o.faceCount; ++f) {
            const Vec3 a = o.positions[o.faces[f][0]], b = o.positions[o.faces[f][1]], c = o.positions[o.faces[f][2]];
            const double area = 0.5 * length(cross(b - a, c - a));
            bool within = true;
            for (int j = 0; j < 3; ++j) {
                within = within && dot(o.normals[o.faces[f][j]], o.faceNormals[f]) >= limit;
            }
            total += area;
            flat += within ? area : 0;
        }
        std::printf("%s: %.1f %% of %.2f square units shade flat (%d faces)\n", o.name, 100 * flat / total, total,
                    o.faceCount);
        EXPECT_GE(flat, 0.9 * total) << o.name;
    }
}
