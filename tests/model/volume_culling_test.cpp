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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace {

struct Caster {
    explicit Caster(const casters::Mesh& mesh)
    {
        casters::makeCaster(model, {mesh});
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
    int leftOut = 0;      // triangles of the list left out
    int openLeftOut = 0;  // of those, ones that cover something in some rounding
    int drawnTwice = 0;   // triangles drawn more often than the list holds them (or not held)
    int outside = 0;      // indices past the vertices
};

// What is drawn for the light (the open sides and, for the whole volume, the caps alone as the
// first vertices in order) against the list it stands for (whole volume or sides alone).
Check check(const ExtrusionGeometry& g, const std::vector<uint32_t>& openSides, const Vec3& light, bool whole)
{
    using Triangle = std::array<uint32_t, 3>;
    auto at = [&](size_t t) { return Triangle{g.indices.at(3 * t), g.indices.at(3 * t + 1), g.indices.at(3 * t + 2)}; };
    std::map<Triangle, int> held;
    const size_t first = whole ? 0 : static_cast<size_t>(g.wholeTriangles);
    const size_t count = static_cast<size_t>(whole ? g.wholeTriangles : g.sideTriangles);
    for (size_t t = first; t < first + count; ++t) {
        ++held[at(t)];
    }
    std::vector<Triangle> drawn;
    for (size_t i = 0; i + 2 < openSides.size(); i += 3) {
        drawn.push_back({openSides[i], openSides[i + 1], openSides[i + 2]});
    }
    for (uint32_t t = 0; whole && t < static_cast<uint32_t>(g.capTriangles); ++t) {
        drawn.push_back({3 * t, 3 * t + 1, 3 * t + 2});
    }
    Check c;
    c.outside += openSides.size() % 3 != 0 ? 1 : 0;
    for (const Triangle& t : drawn) {
        for (uint32_t v : t) {
            c.outside += v >= g.vertices.size() ? 1 : 0;
        }
        if (--held[t] < 0) {
            ++c.drawnTwice;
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

// The closed cube with a triangle of no area on a diagonal: corner 1, the diagonal's midpoint m
// and corner 7 in a line, with the triangle 1, 3, 7 split at m around it. Its plane is all
// zeros, which the program pushes whatever the light.
casters::Mesh sliverCube()
{
    casters::Mesh m = casters::closedCube();
    m.name = "cube with a sliver";
    const uint16_t mid = static_cast<uint16_t>(m.positions.size());
    m.positions.push_back((casters::cubeCorner(1) + casters::cubeCorner(7)) * 0.5f);
    m.faces[0] = FaceIndices{1, 3, mid};
    m.faces.push_back(FaceIndices{mid, 3, 7});
    m.faces.push_back(FaceIndices{1, mid, 7});
    return m;
}

// The test's casters: a piece of the generated caster (closed), an open grid on a slant so that
// its planes round differently, an open box, a non-manifold fin and a closed cube with a face of
// no area.
std::vector<casters::Mesh> culledCasters()
{
    return {casters::sphere(Vec3{0.3f, 0.1f, -0.2f}, 1.0f, 40, 24),
            casters::grid(Vec3{-1.1f, -0.3f, -0.9f}, Vec3{1.9f, 0.6f, -0.4f}, Vec3{0.5f, -0.8f, 1.7f}, 24),
            casters::openBox(), casters::fin(), sliverCube()};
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
            const std::vector<uint32_t>& open = culling.sidesFor(light);
            for (bool whole : {true, false}) {
                const Check c = check(caster.geometry, open, light, whole);
                EXPECT_EQ(c.openLeftOut, 0) << named(mesh, light, whole);
                EXPECT_EQ(c.drawnTwice, 0) << named(mesh, light, whole);
                EXPECT_EQ(c.outside, 0) << named(mesh, light, whole);
                leftOut += c.leftOut;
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
            open += check(grid.geometry, grid.geometry.culling.sidesFor(light, 0.0f), light, true).openLeftOut;
        }
        EXPECT_GT(open, 0) << "margin 0 went unnoticed";
    }
    Caster sphere(meshes[0]);
    const Vec3 light{2.5f, 1.5f, -2.0f};
    EXPECT_GT(check(sphere.geometry, {}, light, true).openLeftOut, 0) << "the silhouette's sides went unnoticed";
    // Caps taken from vertices that are not the caps' own.
    ExtrusionGeometry shifted = sphere.geometry;
    std::rotate(shifted.vertices.begin(), shifted.vertices.begin() + 1, shifted.vertices.end());
    for (uint32_t& index : shifted.indices) {
        index = index == 0 ? static_cast<uint32_t>(shifted.vertices.size() - 1) : index - 1;
    }
    std::vector<uint32_t> open = sphere.geometry.culling.sidesFor(light);
    for (uint32_t& index : open) {
        index = index == 0 ? static_cast<uint32_t>(shifted.vertices.size() - 1) : index - 1;
    }
    EXPECT_GT(check(shifted, open, light, true).drawnTwice, 0) << "caps that are not the first vertices went unnoticed";
}

// The model draws the open sides from an index list of their own, written once per light, each
// light's after the last one's (unsynchronised) until the list is full, then from its start on
// fresh storage; and the caps without one, in calls that count the triangles drawn (the caster is
// not drawn itself, so its volume is drawn whole).
TEST(VolumeCulling, ModelDrawsTheOpenSidesAndTheCapsForTheLight)
{
    Caster caster(culledCasters()[0]);
    ASSERT_TRUE(caster.model.buildExtrusionBuffers());
    ShadowVolume& volume = caster.model.shadowVolumes[0];
    Model::VolumeDraw how;
    how.caps = false;
    how.extrusionProgram = 1;
    const size_t room = volume.extrusionCulling.sideIndices.size() + 3 * volume.extrusionCulling.capPlanes.size();
    size_t expectedFirst = 0;
    bool wrapped = false;
    for (int step = 0; step < 300; ++step) {
        const float angle = 0.7f * static_cast<float>(step);
        const Vec3 light{3.0f * std::cos(angle), step % 2 == 0 ? 3.0f : -1.0f, 3.0f * std::sin(angle)};
        const std::vector<uint32_t> open = ExtrusionCulling(volume.extrusionCulling).sidesFor(light);
        ASSERT_FALSE(open.empty());
        DWORD expectedFlags = D3DLOCK_NOOVERWRITE;
        if (expectedFirst + open.size() > room) {
            expectedFirst = 0;
            expectedFlags = D3DLOCK_DISCARD;
            wrapped = true;
        }
        how.light = light;
        for (int pass = 0; pass < 2; ++pass) {
            caster.recorder->clearCalls();
            frameTriangles = 0;
            caster.model.drawShadowVolumes(how);
            UINT sides = 0, caps = 0;
            for (const test::Call& draw : caster.recorder->callsNamed("DrawIndexedPrimitive")) {
                EXPECT_EQ(draw.args[3], expectedFirst + 3 * sides);
                sides += draw.args[4];
            }
            for (const test::Call& draw : caster.recorder->callsNamed("DrawPrimitive")) {
                EXPECT_EQ(draw.args[1], 3 * caps);
                caps += draw.args[2];
            }
            EXPECT_EQ(sides, open.size() / 3);
            EXPECT_EQ(caps, static_cast<UINT>(volume.extrusionCapTriangles));
            EXPECT_EQ(frameTriangles, static_cast<int>(sides + caps));
            EXPECT_LT(sides + caps, static_cast<UINT>(volume.extrusionTriangles));
            // What the list holds is the open sides, written by the first pass only.
            ASSERT_NE(volume.openSides, nullptr);
            auto* written = static_cast<test::MemoryIndexBuffer*>(volume.openSides);
            for (size_t k = 0; k < open.size(); ++k) {
                ASSERT_EQ(written->index(static_cast<UINT>(expectedFirst + k)), open[k]) << k;
            }
            const std::vector<test::Call> locks = caster.recorder->callsNamed("LockIndices");
            ASSERT_EQ(locks.size(), pass == 0 ? 1u : 0u) << "pass " << pass;
            if (pass == 0) {
                const UINT indexBytes = volume.extrusionVertices > 0x10000 ? 4 : 2;
                EXPECT_EQ(locks[0].args[1], expectedFirst * indexBytes) << "step " << step;
                EXPECT_EQ(locks[0].args[2], open.size() * indexBytes);
                EXPECT_EQ(locks[0].args[3], expectedFlags) << "step " << step;
            }
        }
        expectedFirst += open.size();
    }
    EXPECT_TRUE(wrapped) << "the lights never filled the list";

    // With the eye as well, each culled pass draws its part of one list: the caps it keeps, the
    // sides and the caps either pass may need; with no culling, the whole list.
    how.caps = true;
    how.light = Vec3{-2.0f, 3.0f, 1.0f};
    how.eye = std::array<double, 4>{1.0, 4.0, -6.0, 1.0};
    const ExtrusionCulling::VolumeList list =
        ExtrusionCulling(volume.extrusionCulling).volumeFor(*how.light, *how.eye, caster.model.objects[0].positions);
    ASSERT_GT(list.counterClockwise, 0u);
    ASSERT_GT(list.clockwise, 0u);
    const UINT all = list.counterClockwise + list.sides + list.either + list.clockwise;
    EXPECT_EQ(list.indices.size(), 3u * all);
    // The caps land where the program puts each cap's own corners, each once, while most of them
    // share their corners with the caps around them.
    {
        const std::vector<ExtrusionVertex>& vertices = caster.geometry.vertices;
        using Corners = std::array<float, 9>;
        auto placed = [&](uint32_t a, uint32_t b, uint32_t c) {
            Corners out{};
            const uint32_t v[3] = {a, b, c};
            for (int k = 0; k < 3; ++k) {
                const Vec3 p = extrudedVertex(vertices.at(v[k]), *how.light);
                out[3 * k] = p.x;
                out[3 * k + 1] = p.y;
                out[3 * k + 2] = p.z;
            }
            return out;
        };
        std::map<Corners, int> caps;
        for (uint32_t t = 0; t < static_cast<uint32_t>(caster.geometry.capTriangles); ++t) {
            ++caps[placed(3 * t, 3 * t + 1, 3 * t + 2)];
        }
        std::vector<uint32_t> capIndices(list.indices.begin(), list.indices.begin() + 3 * list.counterClockwise);
        capIndices.insert(capIndices.end(), list.indices.begin() + 3 * (list.counterClockwise + list.sides),
                          list.indices.end());
        ASSERT_EQ(capIndices.size(), 3u * static_cast<size_t>(caster.geometry.capTriangles));
        for (size_t i = 0; i < capIndices.size(); i += 3) {
            EXPECT_GE(--caps[placed(capIndices[i], capIndices[i + 1], capIndices[i + 2])], 0) << "cap " << i / 3;
        }
        std::sort(capIndices.begin(), capIndices.end());
        const size_t distinct = static_cast<size_t>(std::unique(capIndices.begin(), capIndices.end()) - capIndices.begin());
        EXPECT_LT(distinct, capIndices.size() / 4);
    }
    const struct {
        DWORD cull;
        UINT from, to;
    } passes[] = {{D3DCULL_CW, 0, all - list.clockwise}, {D3DCULL_CCW, list.counterClockwise, all}, {D3DCULL_NONE, 0, all}};
    for (const auto& pass : passes) {
        how.cull = pass.cull;
        caster.recorder->clearCalls();
        caster.model.drawShadowVolumes(how);
        const std::vector<test::Call> draws = caster.recorder->callsNamed("DrawIndexedPrimitive");
        ASSERT_EQ(draws.size(), 1u) << "cull " << pass.cull;
        EXPECT_EQ(caster.recorder->callsNamed("DrawPrimitive").size(), 0u);
        const UINT first = static_cast<UINT>(volume.openSidesFirst);
        EXPECT_EQ(draws[0].args[3], first + 3 * pass.from) << "cull " << pass.cull;
        EXPECT_EQ(draws[0].args[4], pass.to - pass.from) << "cull " << pass.cull;
        auto* written = static_cast<test::MemoryIndexBuffer*>(volume.openSides);
        for (size_t k = 0; k < list.indices.size(); ++k) {
            ASSERT_EQ(written->index(static_cast<UINT>(first + k)), list.indices[k]) << k;
        }
    }
}

}  // namespace
