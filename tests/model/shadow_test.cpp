#include "model/model.h"

#include "model/mesh_math.h"
#include "model/volume_extrusion.h"
#include "model_fixture.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A shadow caster holding the given meshes, built the way a load builds it (links, normals and
// plane offsets), with its volumes made for the start light.
struct Caster {
    explicit Caster(const std::vector<fixture::Mesh>& meshes)
    {
        model.castsShadow = true;
        for (const fixture::Mesh& m : meshes) {
            AseGeomObject o;
            o.vertexCount = static_cast<int>(m.positions.size());
            o.positions = m.positions;
            o.faceCount = static_cast<int>(m.faces.size());
            o.faces = m.faces;
            o.usable = objectArraysConsistent(o);
            if (o.usable && o.faceCount > 0) {
                o.links.assign(o.faceCount, FaceLink{});
            }
            model.objects.push_back(std::move(o));
        }
        model.linkFaces();
        for (AseGeomObject& o : model.objects) {
            model.computeNormals(o);
        }
        model.buildShadowData();
    }

    int litFaces(size_t object = 0) const
    {
        int n = 0;
        for (uint8_t lit : model.shadowVolumes[object].litFaces) {
            n += lit;
        }
        return n;
    }

    std::vector<Vec3> volumeVertices(size_t object = 0)
    {
        const ShadowVolume& v = model.shadowVolumes[object];
        test::MemoryVertexBuffer* buffer = recorder->vertexBuffer(v.vertexBuffer);
        std::vector<Vec3> out(v.triangleCount * 3);
        std::memcpy(out.data(), buffer->bytes.data(), out.size() * sizeof(Vec3));
        return out;
    }

    test::ScopedRecordingDevice recorder;
    Model model;
};

fixture::Mesh openTriangle()
{
    fixture::Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.faces = {{0, 1, 2}};
    return m;
}

TEST(ShadowVolumes, CubeSilhouettes)
{
    struct Case {
        Vec3 light;
        int lit, edges, triangles;
    };
    const Case cases[] = {
        {{0, 0, 5}, 2, 4, 20},   // one side faces the light
        {{5, 0, 5}, 4, 6, 24},   // two sides
        {{5, 5, 5}, 6, 6, 24},   // three sides: the diagonals inside lit sides are never edges
        {{0, -5, 0}, 2, 4, 20},
    };
    Caster caster({fixture::cube()});
    for (const Case& c : cases) {
        caster.model.updateShadow(c.light);
        EXPECT_EQ(caster.litFaces(), c.lit);
        EXPECT_EQ(caster.model.shadowVolumes[0].edges.size(), static_cast<size_t>(c.edges));
        EXPECT_EQ(caster.model.shadowVolumes[0].triangleCount, c.triangles);
        // The volume is closed: every directed edge of its triangles has its reverse.
        std::vector<Vec3> v = caster.volumeVertices();
        int unmatched = 0;
        for (size_t t = 0; t < v.size(); t += 3) {
            for (int e = 0; e < 3; ++e) {
                Vec3 a = v[t + e], b = v[t + (e + 1) % 3];
                bool found = false;
                for (size_t u = 0; u < v.size() && !found; u += 3) {
                    for (int k = 0; k < 3 && !found; ++k) {
                        found = v[u + k] == b && v[u + (k + 1) % 3] == a;
                    }
                }
                unmatched += !found;
            }
        }
        EXPECT_EQ(unmatched, 0) << c.light.x << " " << c.light.y << " " << c.light.z;
    }
}

TEST(ShadowVolumes, OpenTriangleFacingAndFacingAway)
{
    Caster caster({openTriangle()});
    const FaceLink& link = caster.model.objects[0].links[0];
    EXPECT_EQ(link.neighbours[0], -1);
    EXPECT_EQ(link.neighbours[1], -1);
    EXPECT_EQ(link.neighbours[2], -1);

    // Facing the light: three border edges, 18 side vertices, then the corners themselves.
    caster.model.updateShadow(Vec3{0, 0, 2});
    ASSERT_EQ(caster.model.shadowVolumes[0].triangleCount, 7);
    std::vector<Vec3> v = caster.volumeVertices();
    const ShadowVolume& volume = caster.model.shadowVolumes[0];
    ASSERT_EQ(volume.edges.size(), 3u);
    EXPECT_EQ(volume.edges[0].first, 0);
    EXPECT_EQ(volume.edges[0].second, 1);
    const std::vector<Vec3>& P = caster.model.objects[0].positions;
    auto E = [&](int i) { return P[i] + (12.25f * (P[i] - Vec3{0, 0, 2})) / length(P[i] - Vec3{0, 0, 2}); };
    // Edge (0, 1): E(1), P(1), E(0), E(0), P(1), P(0).
    const Vec3 side[6] = {E(1), P[1], E(0), E(0), P[1], P[0]};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i], side[i]) << i;
    }
    EXPECT_EQ(v[18], P[0]);
    EXPECT_EQ(v[19], P[1]);
    EXPECT_EQ(v[20], P[2]);

    // Facing away: no edges, one back-cap triangle pushed 12.25 away from the light.
    caster.model.updateShadow(Vec3{0, 0, -2});
    EXPECT_TRUE(caster.model.shadowVolumes[0].edges.empty());
    ASSERT_EQ(caster.model.shadowVolumes[0].triangleCount, 1);
    v = caster.volumeVertices();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(length(v[i] - Vec3{0, 0, -2}), length(P[i] - Vec3{0, 0, -2}) + 12.25f, 1e-5f);
    }
}

TEST(ShadowVolumes, ExtrusionDistanceAndLightOnTheVertex)
{
    struct Case {
        Vec3 light;
        float distance;  // from the light to the extruded first corner
    };
    // The triangle faces +z; lights below it see its back, so every corner is extruded.
    const Case cases[] = {{{0, 0, -1}, 13.25f}, {{0, 0, -100}, 112.25f}};
    for (const Case& c : cases) {
        Caster caster({openTriangle()});
        caster.model.updateShadow(c.light);
        std::vector<Vec3> v = caster.volumeVertices();
        EXPECT_EQ(length(v[0] - c.light), c.distance);
    }
    // A light exactly on a vertex, and so on the face's plane: the face is unlit and that corner
    // has nowhere to go, so it stays put instead of becoming NaN.
    Caster caster({openTriangle()});
    caster.model.updateShadow(Vec3{0, 0, 0});   // equals lastLightPosition: nothing happens
    EXPECT_EQ(caster.litFaces(), 1);             // still as built for (0, 0, 5)
    caster.model.updateShadow(Vec3{1, 0, 0});
    EXPECT_EQ(caster.litFaces(), 0);
    std::vector<Vec3> v = caster.volumeVertices();
    EXPECT_EQ(v[1], (Vec3{1, 0, 0}));
    EXPECT_FALSE(std::isnan(v[0].x));
}

TEST(ShadowVolumes, LightInTheFacePlaneIsUnlitAndOpenBordersAreEdges)
{
    // Two triangles sharing edge (1, 2), one facing +z and one tilted up; the light lies in the
    // plane of the first.
    fixture::Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    m.faces = {{0, 1, 2}, {2, 1, 3}};
    Caster caster({m});
    EXPECT_EQ(caster.model.objects[0].links[0].neighbours[1], 1);
    EXPECT_EQ(caster.model.objects[0].links[1].neighbours[0], 0);
    caster.model.updateShadow(Vec3{-5, -5, 0});
    EXPECT_EQ(caster.model.shadowVolumes[0].litFaces[0], 0);
    EXPECT_EQ(caster.model.shadowVolumes[0].litFaces[1], 1);
    // The lit face's two open borders and the shared edge to the unlit face.
    EXPECT_EQ(caster.model.shadowVolumes[0].edges.size(), 3u);
}

TEST(ShadowVolumes, RebuildsOnlyForANewLightAndKeepsItsBuffer)
{
    Caster caster({fixture::cube()});
    // After the load the volume exists for (0, 0, 5), but the last light is still the origin.
    EXPECT_EQ(caster.model.lastLightPosition, (Vec3{0, 0, 0}));
    ShadowVolume& volume = caster.model.shadowVolumes[0];
    ASSERT_NE(volume.vertexBuffer, nullptr);
    test::MemoryVertexBuffer* first = caster.recorder->vertexBuffer(volume.vertexBuffer);
    EXPECT_EQ(volume.capacity, 20 + 50);
    EXPECT_EQ(first->bytes.size(), 70u * 36);
    EXPECT_EQ(first->usage, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
    EXPECT_EQ(first->fvf, D3DFVF_XYZ);
    EXPECT_EQ(first->lastLockFlags, D3DLOCK_DISCARD);
    int locks = first->lockCount;

    struct Step {
        Vec3 light;
        bool rebuilds;
    };
    const Step steps[] = {{{0, 0, 0}, false}, {{0, 0, 5}, true}, {{0, 0, 5}, false},
                          {{0, 0, 5.0001f}, true}, {{0.0001f, 0, 5.0001f}, true}, {{5, 5, 5}, true}};
    for (const Step& s : steps) {
        caster.model.updateShadow(s.light);
        EXPECT_EQ(first->lockCount, locks + (s.rebuilds ? 1 : 0));
        locks = first->lockCount;
    }
    EXPECT_EQ(caster.model.lastLightPosition, (Vec3{5, 5, 5}));
    // 24 triangles still fit: the same buffer was reused all along.
    EXPECT_EQ(caster.recorder->vertexBuffer(volume.vertexBuffer), first);
    EXPECT_EQ(caster.recorder->callsNamed("CreateVertexBuffer").size(), 1u);
}

TEST(ShadowVolumes, FailedBufferIsMadeAgainAtTheNextLight)
{
    Caster caster({fixture::cube(), fixture::cube()});
    caster.model.releaseShadowData();
    caster.recorder->failVertexBufferCreation = 1;
    caster.model.buildShadowData();
    // The first object's buffer failed, so the update stopped before the second object.
    EXPECT_EQ(caster.model.shadowVolumes[0].vertexBuffer, nullptr);
    EXPECT_EQ(caster.model.shadowVolumes[1].vertexBuffer, nullptr);
    Model& model = caster.model;
    caster.recorder->clearCalls();
    model.drawShadowVolumes();
    EXPECT_TRUE(caster.recorder->callsNamed("DrawPrimitive").empty());
    model.updateShadow(Vec3{0, 3, 0});
    EXPECT_NE(model.shadowVolumes[0].vertexBuffer, nullptr);
    EXPECT_NE(model.shadowVolumes[1].vertexBuffer, nullptr);

    // A lock that fails keeps the old contents with the new count, which still fits.
    caster.recorder->failVertexBufferLock = 1;
    model.updateShadow(Vec3{3, 3, 3});
    EXPECT_EQ(model.shadowVolumes[0].triangleCount, 24);
    EXPECT_LE(model.shadowVolumes[0].triangleCount, model.shadowVolumes[0].capacity);
}

TEST(ShadowVolumes, ModelThatCastsNoShadowHasNoVolumes)
{
    Caster caster({fixture::cube()});
    caster.model.releaseShadowData();
    caster.model.castsShadow = false;
    caster.model.updateShadow(Vec3{1, 2, 3});
    EXPECT_TRUE(caster.model.shadowVolumes.empty());
    EXPECT_EQ(caster.model.lastLightPosition, (Vec3{0, 0, 0}));
    caster.recorder->clearCalls();
    caster.model.drawShadowVolumes();
    EXPECT_TRUE(caster.recorder->calls.empty());
}

TEST(ShadowVolumes, UnusableObjectGetsNoVolumeAndOthersDo)
{
    fixture::Mesh broken = openTriangle();
    broken.faces[0][2] = 9;  // names a position the object does not have
    Caster caster({broken, fixture::cube()});
    EXPECT_FALSE(caster.model.objects[0].usable);
    EXPECT_TRUE(caster.model.objects[0].links.empty());
    EXPECT_TRUE(caster.model.shadowVolumes[0].litFaces.empty());
    EXPECT_EQ(caster.model.shadowVolumes[0].triangleCount, 0);
    EXPECT_EQ(caster.model.shadowVolumes[0].vertexBuffer, nullptr);
    EXPECT_EQ(caster.model.shadowVolumes[1].triangleCount, 20);
    caster.model.updateShadow(Vec3{5, 5, 5});
    EXPECT_EQ(caster.model.shadowVolumes[1].triangleCount, 24);
}

}  // namespace

namespace {

using Triangle = std::array<Vec3, 3>;

bool lessVec(const Vec3& a, const Vec3& b)
{
    return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
}

// A triangle rotated to start at its smallest corner: the same triangle with the same winding
// compares equal whatever corner it started from.
Triangle canonical(Triangle t)
{
    const int first = lessVec(t[1], t[0]) ? (lessVec(t[2], t[1]) ? 2 : 1) : (lessVec(t[2], t[0]) ? 2 : 0);
    return Triangle{t[first], t[(first + 1) % 3], t[(first + 2) % 3]};
}

bool lessTriangle(const Triangle& a, const Triangle& b)
{
    for (int k = 0; k < 3; ++k) {
        if (!(a[k] == b[k])) {
            return lessVec(a[k], b[k]);
        }
    }
    return false;
}

std::vector<Triangle> sortedTriangles(const std::vector<Vec3>& vertices)
{
    std::vector<Triangle> out;
    for (size_t i = 0; i + 2 < vertices.size(); i += 3) {
        const Triangle t{vertices[i], vertices[i + 1], vertices[i + 2]};
        // A collapsed side covers nothing.
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) {
            continue;
        }
        out.push_back(canonical(t));
    }
    std::sort(out.begin(), out.end(), lessTriangle);
    return out;
}

fixture::Mesh twoTrianglesAtAnAngle()
{
    fixture::Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.faces = {{0, 1, 2}, {0, 3, 1}};
    return m;
}

}  // namespace

// The load-time geometry, pushed the way the extrusion program pushes it, gives the triangles
// the processor writes for the same light, with the same winding; the sides come first.
TEST(ShadowVolumes, ProgramGeometryExtrudesToTheProcessorsVolume)
{
    struct Case {
        const char* what;
        fixture::Mesh mesh;
        std::vector<Vec3> lights;
    };
    const Case cases[] = {
        {"closed cube", fixture::cube(), {{0, 0, 5}, {5, 0, 5}, {5, 5, 5}, {-3, 4, -7}, {0.5f, -6, 0.25f}}},
        {"open triangle", openTriangle(), {{0.2f, 0.2f, 3}, {0.2f, 0.2f, -3}}},
        {"two open faces along one edge", twoTrianglesAtAnAngle(), {{1, 1, 1}, {-1, 2, 2}, {2, -1, 2}, {-1, -1, -1}}},
    };
    for (const Case& c : cases) {
        Caster caster({c.mesh});
        ASSERT_TRUE(caster.model.buildExtrusionBuffers()) << c.what;
        ExtrusionGeometry geometry;
        buildExtrusionGeometry(caster.model.objects[0], caster.model.shadowVolumes[0].topology, geometry);
        // Sides and caps, padded to whole batches with triangles that cover nothing.
        EXPECT_GE(geometry.wholeTriangles, geometry.sideTriangles + caster.model.objects[0].faceCount) << c.what;
        EXPECT_EQ(geometry.wholeTriangles % volumeBatchTriangles, 0u) << c.what;
        EXPECT_EQ(caster.model.shadowVolumes[0].extrusionTriangles, geometry.wholeTriangles) << c.what;
        for (const Vec3& light : c.lights) {
            caster.model.updateShadow(light);
            const std::vector<Vec3> processor = caster.volumeVertices();
            std::vector<Vec3> program, sides;
            // The whole volume, then the sides alone.
            for (size_t i = 0; i < 3 * static_cast<size_t>(geometry.wholeTriangles + geometry.sideTriangles); ++i) {
                const bool whole = i < 3 * static_cast<size_t>(geometry.wholeTriangles);
                (whole ? program : sides).push_back(extrudedVertex(geometry.vertices[geometry.indices[i]], light));
            }
            const std::vector<Triangle> expected = sortedTriangles(processor);
            const std::vector<Triangle> got = sortedTriangles(program);
            ASSERT_EQ(got.size(), expected.size()) << c.what << " light " << light.x << " " << light.y << " " << light.z;
            for (size_t i = 0; i < got.size(); ++i) {
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(got[i][k].x, expected[i][k].x, 1e-5f) << c.what;
                    EXPECT_NEAR(got[i][k].y, expected[i][k].y, 1e-5f) << c.what;
                    EXPECT_NEAR(got[i][k].z, expected[i][k].z, 1e-5f) << c.what;
                }
            }
            // Without its caps the program's geometry is the processor's sides alone.
            EXPECT_EQ(sortedTriangles(sides).size(), 2 * caster.model.shadowVolumes[0].edges.size()) << c.what;
        }
    }
}
