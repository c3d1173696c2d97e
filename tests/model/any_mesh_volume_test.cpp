// Shadow volumes of casters that are not closed: the volume's winding number at a point, which is
// what depth-fail and depth-pass counting read, against the number of the caster's faces between
// the point and the light, for the processor's volume and for the program's geometry pushed as
// the extrusion program pushes it.
#include "model/model.h"

#include "model/mesh_math.h"
#include "model/statistics.h"
#include "model/volume_extrusion.h"
#include "tests/support/recording_device.h"
#include "tests/support/test_casters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

struct Caster {
    explicit Caster(const casters::Mesh& mesh, bool anyMesh = true)
    {
        casters::makeCaster(model, {mesh}, anyMesh);
    }

    const ShadowVolume& volume() const { return model.shadowVolumes[0]; }

    std::vector<Vec3> processorTriangles(const Vec3& light)
    {
        model.updateShadow(light);
        const ShadowVolume& v = volume();
        std::vector<Vec3> out(v.triangleCount * 3);
        std::memcpy(out.data(), recorder->vertexBuffer(v.vertexBuffer)->bytes.data(), out.size() * sizeof(Vec3));
        return out;
    }

    std::vector<Vec3> programTriangles(const Vec3& light) const
    {
        ExtrusionGeometry geometry;
        buildExtrusionGeometry(model.objects[0], volume().topology, geometry);
        std::vector<Vec3> out;
        for (size_t i = 0; i < 3 * static_cast<size_t>(geometry.wholeTriangles); ++i) {
            out.push_back(extrudedVertex(geometry.vertices.at(geometry.indices[i]), light));
        }
        return out;
    }

    test::ScopedRecordingDevice recorder;
    Model model;
};

// The winding number of a triangle soup around p: the solid angles its triangles subtend, over
// 4 pi (each triangle's by Van Oosterom and Strackee's formula); +1 inside a closed surface whose
// triangles (a, b, c) have (b - a) x (c - a) pointing out.
double windingNumber(const std::vector<Vec3>& t, const Vec3& p)
{
    double sum = 0;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const Vec3 a = t[i] - p, b = t[i + 1] - p, c = t[i + 2] - p;
        const double la = length(a), lb = length(b), lc = length(c);
        const double numerator = dot(a, cross(b, c));
        const double denominator = la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la;
        sum += 2 * std::atan2(numerator, denominator);
    }
    return sum / (4 * M_PI);
}

// The faces with area that the segment from the light to p passes through, and whether p lies
// too near a face's plane or the plane through the light and one of its edges to tell.
struct Crossings {
    int faces = 0;
    bool unclear = false;
};

Crossings facesBetween(const AseGeomObject& o, const Vec3& light, const Vec3& p)
{
    Crossings c;
    for (const FaceIndices& f : o.faces) {
        const Vec3 a = o.positions[f[0]], b = o.positions[f[1]], d = o.positions[f[2]];
        const Vec3 n = cross(b - a, d - a);
        if (length(n) == 0) {
            continue;
        }
        const Vec3 u = normalize(n);
        const float sp = dot(u, p - a), sl = dot(u, light - a);
        bool inside = sp * sl < 0;
        if (std::fabs(sp) < 1e-3f) {
            c.unclear = true;
        }
        // Within the cone from the light through the triangle: the same side of each plane
        // through the light and an edge as the triangle's third corner.
        const Vec3 corners[3] = {a, b, d};
        for (int k = 0; k < 3; ++k) {
            const Vec3 e0 = corners[k], e1 = corners[(k + 1) % 3], other = corners[(k + 2) % 3];
            const Vec3 m = normalize(cross(e0 - light, e1 - light));
            const float side = dot(m, p - light);
            if (std::fabs(side) < 1e-3f && sp * sl < 0) {
                c.unclear = true;
            }
            inside = inside && side * dot(m, other - light) > 0;
        }
        c.faces += inside ? 1 : 0;
    }
    return c;
}

const Vec3 lights[] = {{0.3f, 3.5f, 0.2f}, {2.6f, 1.1f, -1.7f}, {-0.4f, -3.2f, 0.7f}, {0.15f, 0.25f, 0.6f}};

TEST(AnyMeshVolumes, EachKindOfCasterGetsTheConstructionThatHoldsForIt)
{
    struct Expected {
        casters::Mesh mesh;
        VolumeShape shape;
        EdgeFigures figures;
    };
    const Expected cases[] = {
        {casters::closedCube(), VolumeShape::AsLinked, {18, 0, 0, 0}},
        {casters::seamCube(), VolumeShape::Joined, {18, 0, 0, 0}},
        {casters::openBox(), VolumeShape::AnyMesh, {17, 4, 0, 0}},
        {casters::flatSheet(), VolumeShape::AnyMesh, {16, 8, 0, 0}},
        {casters::fin(), VolumeShape::AnyMesh, {7, 6, 1, 0}},
        {casters::oneFaceWrong(), VolumeShape::AnyMesh, {18, 0, 0, 3}},
    };
    for (const Expected& e : cases) {
        Caster caster(e.mesh);
        const VolumeTopology& t = caster.volume().topology;
        EXPECT_EQ(t.shape, e.shape) << e.mesh.name;
        EXPECT_EQ(t.figures.edges, e.figures.edges) << e.mesh.name;
        EXPECT_EQ(t.figures.open, e.figures.open) << e.mesh.name;
        EXPECT_EQ(t.figures.nonManifold, e.figures.nonManifold) << e.mesh.name;
        EXPECT_EQ(t.figures.sameDirection, e.figures.sameDirection) << e.mesh.name;
        EdgeFigures measured;
        ASSERT_TRUE(measureEdges(caster.model.objects[0], measured));
        EXPECT_EQ(measured.open, e.figures.open) << e.mesh.name;
        // Without the choice every object keeps the described construction.
        Caster described(e.mesh, false);
        EXPECT_EQ(described.volume().topology.shape, VolumeShape::AsLinked) << e.mesh.name;
    }
}

// Inside a closed caster's shadow the described volume counts 1; any other caster's volume counts
// the faces between the point and the light, so that the lit pass (stencil 128 only) leaves every
// point with a face between it and the light in shadow, whatever way that face looks.
TEST(AnyMeshVolumes, CountIsTheFacesBetweenThePointAndTheLight)
{
    std::mt19937 random(2026);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    for (const casters::Mesh& mesh : casters::everyKind()) {
        Caster caster(mesh);
        const bool described = caster.volume().topology.shape != VolumeShape::AnyMesh;
        std::vector<Vec3> surface;
        for (const FaceIndices& f : mesh.faces) {
            for (uint16_t k : f) {
                surface.push_back(mesh.positions[k]);
            }
        }
        for (const Vec3& light : lights) {
            const std::vector<Vec3> processor = caster.processorTriangles(light);
            const std::vector<Vec3> program = caster.programTriangles(light);
            int checked = 0, shadowed = 0;
            for (int i = 0; i < 400; ++i) {
                const Vec3 p{coordinate(random), coordinate(random), coordinate(random)};
                const Crossings between = facesBetween(caster.model.objects[0], light, p);
                // Inside a closed caster the described volume counts whatever the light does there:
                // no one sees those points.
                if (between.unclear || (described && std::fabs(windingNumber(surface, p)) > 0.5)) {
                    continue;
                }
                ++checked;
                shadowed += between.faces > 0 ? 1 : 0;
                const int expected = described ? (between.faces > 0 ? 1 : 0) : between.faces;
                const double cpu = windingNumber(processor, p);
                const double gpu = windingNumber(program, p);
                ASSERT_NEAR(cpu, expected, 1e-3) << mesh.name << ", light " << light.x << " " << light.y << " "
                                                 << light.z << ", point " << p.x << " " << p.y << " " << p.z;
                ASSERT_NEAR(gpu, expected, 1e-3) << mesh.name << " (program), light " << light.x << " " << light.y
                                                 << " " << light.z << ", point " << p.x << " " << p.y << " " << p.z;
            }
            EXPECT_GT(checked, 300) << mesh.name;
            EXPECT_GT(shadowed, 5) << mesh.name << ": the points reach into the shadow";
        }
    }
}

TEST(AnyMeshVolumes, FlatSheetCastsItsShadowFromEitherSide)
{
    Caster caster(casters::flatSheet());
    for (const Vec3 light : {Vec3{0.1f, 3, 0.2f}, Vec3{0.1f, -3, 0.2f}}) {
        caster.model.updateShadow(light);
        // Every face turned toward the light: the eight outer border edges are sides, those
        // between two faces cancel; front and back cap for each face.
        EXPECT_EQ(caster.volume().edges.size(), 8u) << light.y;
        EXPECT_EQ(caster.volume().capTriangles, 16) << light.y;
        EXPECT_EQ(caster.volume().triangleCount, 16 + 2 * 8) << light.y;
        const Vec3 below = light * -1.0f;
        EXPECT_NEAR(windingNumber(caster.processorTriangles(light), below), 1.0, 1e-4) << light.y;
    }
}

// The program's geometry in the device: 16-bit indices while its vertices fit them, 32-bit
// beyond; the index buffer holds the geometry's indices, and every draw of the whole volume
// starts at a whole batch of patches.
TEST(AnyMeshVolumes, ProgramGeometryGoesIntoIndexBuffersOfTheWidthItNeeds)
{
    // A strip of 2 x n triangles over 2 (n + 1) positions along an arc: open, so that every face
    // has its negated corners too (six vertices a face).
    auto ribbon = [](int n) {
        casters::Mesh m{"ribbon", {}, {}};
        for (int i = 0; i <= n; ++i) {
            const float a = 0.001f * float(i);
            m.positions.push_back(Vec3{std::cos(a), 0, std::sin(a)});
            m.positions.push_back(Vec3{std::cos(a), 1, std::sin(a)});
        }
        for (int i = 0; i < n; ++i) {
            const uint16_t b = static_cast<uint16_t>(2 * i);
            m.faces.push_back(FaceIndices{b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2)});
            m.faces.push_back(FaceIndices{static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 3),
                                          static_cast<uint16_t>(b + 2)});
        }
        return m;
    };
    struct Case {
        int quads;
        D3DFORMAT format;
    };
    for (const Case& c : {Case{100, D3DFMT_INDEX16}, Case{12000, D3DFMT_INDEX32}}) {
        Caster caster(ribbon(c.quads));
        ASSERT_EQ(caster.volume().topology.shape, VolumeShape::AnyMesh);
        ASSERT_TRUE(caster.model.buildExtrusionBuffers());
        const ShadowVolume& v = caster.volume();
        test::MemoryIndexBuffer* indices = caster.recorder->indexBuffer(v.extrusionIndices);
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(indices->format, c.format) << v.extrusionVertices << " vertices";
        ExtrusionGeometry geometry;
        buildExtrusionGeometry(caster.model.objects[0], v.topology, geometry);
        ASSERT_EQ(static_cast<size_t>(v.extrusionVertices), geometry.vertices.size());
        for (UINT i = 0; i < geometry.indices.size(); ++i) {
            ASSERT_EQ(indices->index(i), geometry.indices[i]) << i;
        }
        caster.recorder->clearCalls();
        Model::VolumeDraw how;
        how.extrusionProgram = 1;
        caster.model.drawShadowVolumes(how);
        UINT drawn = 0;
        for (const test::Call& call : caster.recorder->callsNamed("DrawIndexedPrimitive")) {
            EXPECT_EQ(call.args[3] % (3 * volumeBatchTriangles), 0u) << "a call starts inside a batch";
            EXPECT_LE(call.args[4], trianglesPerCall);
            EXPECT_EQ(call.args[2], static_cast<DWORD>(v.extrusionVertices));
            drawn += call.args[4];
        }
        EXPECT_EQ(drawn, static_cast<UINT>(v.extrusionTriangles));
    }
}

}  // namespace
