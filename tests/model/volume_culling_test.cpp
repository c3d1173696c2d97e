// The sides the processor leaves out of the program's shadow volumes for a light: every triangle
// left out covers nothing as the program extrudes it, also where the program's dot products round
// otherwise than ours, and what is drawn is the geometry's own triangles, each once.
#include "model/model.h"

#include "model/mesh_math.h"
#include "model/statistics.h"
#include "model/volume_extrusion.h"
#include "tests/support/recording_device.h"
#include "tests/support/test_casters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace {

struct Caster {
    explicit Caster(const casters::Mesh& mesh)
    {
        model.castsShadow = true;
        model.volumesForAnyMesh = true;
        model.objects.push_back(casters::object(mesh));
        model.linkFaces();
        model.computeNormals(model.objects[0]);
        model.buildShadowData();
        buildExtrusionGeometry(model.objects[0], model.shadowVolumes[0].topology, geometry);
    }

    test::ScopedRecordingDevice recorder;
    Model model;
    ExtrusionGeometry geometry;
};

// How the program's decisions may differ from ours: each plane's value moved by up to this share
// of its scale (ten times the margin's tightness, a hundred times float rounding).
constexpr float programRounding = 1e-5f;

// A vertex whose plane's value for the light moves by `step` x programRounding of its scale, or,
// for step 0, up or down as the plane's own bits say: corners of one face still decide alike, and
// neighbouring faces apart. Planes of zeros give 0 in any rounding and stay as they are.
ExtrusionVertex rounded(const ExtrusionVertex& v, const Vec3& light, int step)
{
    const float* p = v.plane;
    const float scale =
        std::fabs(p[0] * light.x) + std::fabs(p[1] * light.y) + std::fabs(p[2] * light.z) + std::fabs(p[3]);
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) {
        return v;
    }
    if (step == 0) {
        uint32_t bits[4];
        std::memcpy(bits, p, sizeof bits);
        step = ((bits[0] ^ bits[1] * 3 ^ bits[2] * 5 ^ bits[3] * 7) >> 3) % 2 ? 1 : -1;
    }
    ExtrusionVertex out = v;
    out.plane[3] += float(step) * programRounding * scale;
    return out;
}

struct Check {
    int leftOut = 0;      // triangles of the list the ranges leave out
    int openLeftOut = 0;  // of those, ones that cover something in some rounding
    int drawnTwice = 0;   // triangles drawn more often than the list holds them
    int outside = 0;      // ranges that reach outside the sides and caps alone
};

// The ranges against the list they stand for (whole volume or sides alone) for the light.
Check check(const ExtrusionGeometry& g, const std::vector<VolumeRange>& ranges, const Vec3& light, bool whole)
{
    using Triangle = std::array<uint32_t, 3>;
    auto at = [&](size_t t) { return Triangle{g.indices.at(3 * t), g.indices.at(3 * t + 1), g.indices.at(3 * t + 2)}; };
    std::map<Triangle, int> held;
    const size_t first = whole ? 0 : static_cast<size_t>(g.wholeTriangles);
    const size_t count = static_cast<size_t>(whole ? g.wholeTriangles : g.sideTriangles);
    for (size_t t = first; t < first + count; ++t) {
        ++held[at(t)];
    }
    Check c;
    for (const VolumeRange& r : ranges) {
        if (r.firstIndex < 3 * g.culling.wholeTriangles ||
            r.firstIndex / 3 + r.triangles > g.culling.wholeTriangles + g.culling.sideTriangles + g.culling.capTriangles) {
            ++c.outside;
            continue;
        }
        for (uint32_t t = r.firstIndex / 3; t < r.firstIndex / 3 + r.triangles; ++t) {
            if (--held[at(t)] < 0) {
                ++c.drawnTwice;
            }
        }
    }
    for (const auto& [triangle, n] : held) {
        if (n <= 0) {
            continue;
        }
        c.leftOut += n;
        for (int step : {0, 1, -1, 2, -2}) {
            Vec3 p[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = extrudedVertex(step == 2 || step == -2 ? g.vertices[triangle[k]]
                                                              : rounded(g.vertices[triangle[k]], light, step),
                                      light);
            }
            if (!(p[0] == p[1] || p[1] == p[2] || p[0] == p[2])) {
                c.openLeftOut += n;
                break;
            }
        }
    }
    return c;
}

std::string named(const casters::Mesh& mesh, const Vec3& light, bool whole)
{
    return mesh.name + (whole ? " whole" : " sides") + ", light " + std::to_string(light.x) + " " +
           std::to_string(light.y) + " " + std::to_string(light.z);
}

// The test's casters: a piece of the generated caster (closed), an open grid on a slant so that
// its planes round differently, an open box and a non-manifold fin.
std::vector<casters::Mesh> culledCasters()
{
    return {casters::sphere(Vec3{0.3f, 0.1f, -0.2f}, 1.0f, 40, 24),
            casters::grid(Vec3{-1.1f, -0.3f, -0.9f}, Vec3{1.9f, 0.6f, -0.4f}, Vec3{0.5f, -0.8f, 1.7f}, 24),
            casters::openBox(), casters::fin()};
}

// Lights at random, and lights a hair off (or in) the planes of some faces: `offsets` along the
// face's normal from a point of its plane two units from the face.
std::vector<Vec3> lightsFor(const AseGeomObject& o, std::mt19937& random, std::initializer_list<float> offsets)
{
    std::uniform_real_distribution<float> coordinate(-4.0f, 4.0f);
    std::vector<Vec3> lights;
    for (int i = 0; i < 12; ++i) {
        lights.push_back(Vec3{coordinate(random), coordinate(random), coordinate(random)});
    }
    for (int f = 0; f < o.faceCount; f += std::max(1, o.faceCount / 5)) {
        const Vec3 a = o.positions[o.faces[f][0]], b = o.positions[o.faces[f][1]], c = o.positions[o.faces[f][2]];
        const Vec3 inPlane = (a + b + c) * (1.0f / 3) + normalize(b - a) * 2.0f;
        for (float h : offsets) {
            lights.push_back(inPlane + o.faceNormals[f] * h);
        }
    }
    return lights;
}

TEST(VolumeCulling, WhatIsLeftOutCoversNothingInAnyRounding)
{
    std::mt19937 random(2027);
    for (const casters::Mesh& mesh : culledCasters()) {
        Caster caster(mesh);
        ExtrusionCulling& culling = caster.geometry.culling;
        int leftOut = 0;
        for (const Vec3& light : lightsFor(caster.model.objects[0], random, {0.0f, 1e-5f, -1e-5f, 1e-3f})) {
            // The draws' budget as the model has it, and one that joins most ranges.
            for (size_t budget : {volumeDrawBudget, size_t{3}}) {
                for (bool whole : {true, false}) {
                    const std::vector<VolumeRange>& ranges =
                        culling.rangesFor(light, whole, extrusionCullMargin, budget);
                    EXPECT_LE(ranges.size(), budget) << named(mesh, light, whole);
                    const Check c = check(caster.geometry, ranges, light, whole);
                    EXPECT_EQ(c.openLeftOut, 0) << named(mesh, light, whole);
                    EXPECT_EQ(c.drawnTwice, 0) << named(mesh, light, whole);
                    EXPECT_EQ(c.outside, 0) << named(mesh, light, whole);
                    leftOut += c.leftOut;
                }
            }
        }
        // The sphere and the grid have sides away from every silhouette.
        if (mesh.faces.size() > 100) {
            EXPECT_GT(leftOut, 0) << mesh.name << ": nothing was left out";
        }
    }
}

// A check that would let a fault through is no check: without the margin, lights a hair off the
// grid's plane let sides be left out that open when the program rounds otherwise; and leaving out
// the sides of every patch leaves out the silhouette.
TEST(VolumeCulling, PlantedFaultsAreCaught)
{
    std::mt19937 random(2028);
    const std::vector<casters::Mesh> meshes = culledCasters();
    {
        Caster grid(meshes[1]);
        int open = 0;
        for (const Vec3& light : lightsFor(grid.model.objects[0], random, {0.0f, 1e-5f, -1e-5f})) {
            open += check(grid.geometry, grid.geometry.culling.rangesFor(light, true, 0.0f), light, true).openLeftOut;
        }
        EXPECT_GT(open, 0) << "margin 0 went unnoticed";
    }
    Caster sphere(meshes[0]);
    const ExtrusionCulling& culling = sphere.geometry.culling;
    const std::vector<VolumeRange> capsOnly{{3 * (culling.wholeTriangles + culling.sideTriangles), culling.capTriangles}};
    const Vec3 light{2.5f, 1.5f, -2.0f};
    EXPECT_GT(check(sphere.geometry, capsOnly, light, true).openLeftOut, 0) << "the silhouette's sides went unnoticed";
}

// The model draws what the ranges say, in calls that count the triangles drawn (the caster is
// not drawn itself, so its volume is drawn whole).
TEST(VolumeCulling, ModelDrawsTheRangesForTheLight)
{
    Caster caster(culledCasters()[0]);
    ASSERT_TRUE(caster.model.buildExtrusionBuffers());
    ShadowVolume& volume = caster.model.shadowVolumes[0];
    const Vec3 light{-2.0f, 3.0f, 1.0f};
    const std::vector<VolumeRange> ranges = volume.extrusionCulling.rangesFor(light, true);
    ASSERT_FALSE(ranges.empty());
    caster.recorder->clearCalls();
    frameTriangles = 0;
    Model::VolumeDraw how;
    how.caps = false;
    how.extrusionProgram = 1;
    how.light = light;
    caster.model.drawShadowVolumes(how);
    const std::vector<test::Call> draws = caster.recorder->callsNamed("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), ranges.size());
    UINT triangles = 0;
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].args[3], ranges[i].firstIndex) << i;
        EXPECT_EQ(draws[i].args[4], ranges[i].triangles) << i;
        triangles += ranges[i].triangles;
    }
    EXPECT_EQ(frameTriangles, static_cast<int>(triangles));
    EXPECT_LT(triangles, static_cast<UINT>(volume.extrusionTriangles));
}

}  // namespace
