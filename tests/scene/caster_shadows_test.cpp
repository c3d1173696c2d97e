// Shadows of every kind of caster in the box's place, on the real device with every technique:
// the stencil count read back agrees, at every floor and wall point the camera sees, with a ray
// cast from that point to the light, which is in shadow when any triangle of the caster lies
// between them, whatever way it faces. Pixels within two pixels of a shadow's edge, or next to the
// caster's own outline, are not judged. Casters: small meshes of each kind written as OBJ files
// (closed, split at its seams, open, a flat sheet, a fin of three faces on one edge, one face
// wound wrong), the stock crate and steps, and every model of the real test data.
#include "render_fixture.h"
#include "support/scratch_folder.h"
#include "support/test_casters.h"
#include "support/window_and_device.h"

#include "app/process/globals.h"
#include "math/matrix.h"
#include "platform/d3d8_testing.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int width = 160;
constexpr int height = 120;

// The caster's triangles in a bounding-volume hierarchy, for segment and nearness queries.
class Triangles {
public:
    explicit Triangles(const Model& model)
    {
        for (const AseGeomObject& o : model.objects) {
            if (!o.usable) {
                continue;
            }
            for (const FaceIndices& f : o.faces) {
                triangles.push_back({o.positions[f[0]], o.positions[f[1]], o.positions[f[2]]});
            }
        }
        order.resize(triangles.size());
        std::iota(order.begin(), order.end(), 0);
        if (!triangles.empty()) {
            build(0, triangles.size());
        }
    }

    size_t size() const { return triangles.size(); }

    // A light, an eye in the caster's shadow and a floor point in that shadow for the eye to look
    // at: the light 3 units to one side of and 1 above a triangle near p, the floor point where
    // the line from the light through the triangle's centroid meets the floor, the eye on that
    // line between the two with nothing between it and the floor point. False when no triangle
    // serves.
    bool placeInShadow(const Vec3& p, Vec3& light, Vec3& eye, Vec3& floorPoint) const
    {
        std::vector<size_t> nearest(triangles.size());
        std::iota(nearest.begin(), nearest.end(), 0);
        std::sort(nearest.begin(), nearest.end(),
                  [&](size_t a, size_t b) { return length(centre(a) - p) < length(centre(b) - p); });
        const Vec3 sides[] = {{-3.0f, 1.0f, 0.4f}, {0.4f, 1.0f, 3.0f}, {3.0f, 1.0f, -0.4f}, {-0.4f, 1.0f, -3.0f}};
        for (size_t t : nearest) {
            const Vec3 c = centre(t);
            for (const Vec3& side : sides) {
                light = c + side;
                floorPoint = light + (c - light) * (light.y / (light.y - c.y)) + Vec3{0, 0.005f, 0};
                eye = c + (floorPoint - c) * 0.4f;
                if (eye.y > 0.1f && between(eye, light) && between(floorPoint, light) && !between(eye, floorPoint)) {
                    return true;
                }
            }
        }
        return false;
    }

    // True when a triangle crosses the open segment from p to the light, no further than the
    // volumes reach beyond it.
    bool between(const Vec3& p, const Vec3& light) const
    {
        const Vec3 d = light - p;
        bool hit = false;
        visit(
            [&](const Box& b) { return segmentMeetsBox(p, d, b); },
            [&](const Triangle& t) {
                float s = 0;
                hit = hit || (crosses(t, p, d, s) && s * length(d) <= shadowExtrusion);
            },
            hit);
        return hit;
    }

    // True when a triangle passes within `distance` of p.
    bool near(const Vec3& p, float distance) const
    {
        bool close = false;
        visit(
            [&](const Box& b) {
                return p.x >= b.min.x - distance && p.y >= b.min.y - distance && p.z >= b.min.z - distance &&
                       p.x <= b.max.x + distance && p.y <= b.max.y + distance && p.z <= b.max.z + distance;
            },
            [&](const Triangle& t) { close = close || pointTriangleDistance(p, t) < distance; }, close);
        return close;
    }

private:
    using Triangle = std::array<Vec3, 3>;
    struct Box {
        Vec3 min{1e30f, 1e30f, 1e30f}, max{-1e30f, -1e30f, -1e30f};
        void grow(const Vec3& v)
        {
            min = Vec3{std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z)};
            max = Vec3{std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z)};
        }
    };
    struct Node {
        Box box;
        size_t begin, end;  // triangles in `order` for a leaf
        int left = -1, right = -1;
    };

    int build(size_t begin, size_t end)
    {
        Node node;
        node.begin = begin;
        node.end = end;
        Box centres;
        for (size_t i = begin; i < end; ++i) {
            for (const Vec3& v : triangles[order[i]]) {
                node.box.grow(v);
            }
            centres.grow(centre(order[i]));
        }
        const int index = static_cast<int>(nodes.size());
        nodes.push_back(node);
        if (end - begin > 4) {
            const Vec3 extent = centres.max - centres.min;
            const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : extent.y >= extent.z ? 1 : 2;
            const size_t middle = (begin + end) / 2;
            std::nth_element(order.begin() + begin, order.begin() + middle, order.begin() + end, [&](size_t a, size_t b) {
                return component(centre(a), axis) < component(centre(b), axis);
            });
            const int left = build(begin, middle);
            const int right = build(middle, end);
            nodes[index].left = left;
            nodes[index].right = right;
        }
        return index;
    }

    template <typename Enter, typename Leaf>
    void visit(Enter enter, Leaf leaf, const bool& done) const
    {
        std::vector<int> stack{0};
        while (!stack.empty() && !done) {
            const Node& n = nodes[stack.back()];
            stack.pop_back();
            if (!enter(n.box)) {
                continue;
            }
            if (n.left < 0) {
                for (size_t i = n.begin; i < n.end && !done; ++i) {
                    leaf(triangles[order[i]]);
                }
            } else {
                stack.push_back(n.left);
                stack.push_back(n.right);
            }
        }
    }

    Vec3 centre(size_t t) const { return (triangles[t][0] + triangles[t][1] + triangles[t][2]) * (1.0f / 3.0f); }
    static float component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

    static bool segmentMeetsBox(const Vec3& p, const Vec3& d, const Box& b)
    {
        float t0 = 0, t1 = 1;
        for (int axis = 0; axis < 3; ++axis) {
            const float o = component(p, axis), v = component(d, axis);
            const float lo = component(b.min, axis) - 1e-4f, hi = component(b.max, axis) + 1e-4f;
            if (std::fabs(v) < 1e-12f) {
                if (o < lo || o > hi) {
                    return false;
                }
                continue;
            }
            float a = (lo - o) / v, c = (hi - o) / v;
            if (a > c) {
                std::swap(a, c);
            }
            t0 = std::max(t0, a);
            t1 = std::min(t1, c);
            if (t0 > t1) {
                return false;
            }
        }
        return true;
    }

    // Moeller and Trumbore's test: p + s d meets the triangle for some s strictly inside 0..1.
    static bool crosses(const Triangle& t, const Vec3& p, const Vec3& d, float& s)
    {
        const Vec3 e1 = t[1] - t[0], e2 = t[2] - t[0];
        const Vec3 q = cross(d, e2);
        const float det = dot(e1, q);
        if (std::fabs(det) < 1e-12f) {
            return false;
        }
        const Vec3 r = p - t[0];
        const float u = dot(r, q) / det;
        const Vec3 w = cross(r, e1);
        const float v = dot(d, w) / det;
        s = dot(e2, w) / det;
        return u >= 0 && v >= 0 && u + v <= 1 && s > 1e-4f && s < 1 - 1e-4f;
    }

    static float pointTriangleDistance(const Vec3& p, const Triangle& t)
    {
        const Vec3 n = cross(t[1] - t[0], t[2] - t[0]);
        float best = 1e30f;
        if (length(n) > 0) {
            const Vec3 u = normalize(n);
            const float h = dot(p - t[0], u);
            const Vec3 q = p - u * h;
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                inside = inside && dot(cross(t[(k + 1) % 3] - t[k], q - t[k]), n) >= 0;
            }
            if (inside) {
                return std::fabs(h);
            }
        }
        for (int k = 0; k < 3; ++k) {
            const Vec3 a = t[k], e = t[(k + 1) % 3] - a;
            const float l = dot(e, e);
            const float s = l > 0 ? std::clamp(dot(p - a, e) / l, 0.0f, 1.0f) : 0.0f;
            best = std::min(best, length(p - (a + e * s)));
        }
        return best;
    }

    std::vector<Triangle> triangles;
    std::vector<size_t> order;
    std::vector<Node> nodes;
};

std::vector<ShadowTechnique> everyTechnique()
{
    std::vector<ShadowTechnique> all;
    for (ShadowCounting c : {ShadowCounting::DepthFail, ShadowCounting::DepthPass, ShadowCounting::Automatic}) {
        for (StencilPasses s : {StencilPasses::TwoPass, StencilPasses::TwoSided}) {
            for (VolumeExtrusion e : {VolumeExtrusion::Processor, VolumeExtrusion::VertexProgram}) {
                all.push_back(ShadowTechnique{c, s, e});
            }
        }
    }
    return all;
}

std::string describe(const ShadowTechnique& t)
{
    return std::string(shadowCountingName(t.counting)) + " " + stencilPassesName(t.stencil) + " " +
           volumeExtrusionName(t.extrusion);
}

// Where the caster comes from: a small mesh written as an OBJ file, a file of the real test data,
// or (neither) the stock box.
struct CasterCase {
    std::string name;
    bool synthetic = false;
    casters::Mesh mesh;
    fs::path file;
};

std::vector<CasterCase> everyCaster()
{
    std::vector<CasterCase> all{{"stock_box", false, {}, {}}};
    for (casters::Mesh mesh : casters::everyKind()) {
        if (mesh.name == "flat sheet") {
            // Standing tilted, so that its shadow falls on the floor beside it.
            for (Vec3& p : mesh.positions) {
                p = Vec3{p.x, 0.8f * p.z + 1.0f, 0.6f * p.z};
            }
        }
        std::string name = mesh.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        all.push_back({name, true, mesh, {}});
    }
    const fs::path folder = fs::path(KALVEX_TESTDATA_DIR) / "models";
    if (fs::is_directory(folder)) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".obj" || extension == ".gltf" || extension == ".glb") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::string name = file.stem().string();
            std::replace(name.begin(), name.end(), '.', '_');
            all.push_back({name, false, {}, file});
        }
    }
    return all;
}

void PrintTo(const CasterCase& c, std::ostream* out) { *out << c.name; }

std::string writeObj(const casters::Mesh& mesh)
{
    static const test::ScratchFolder scratch("caster_shadows_");
    const fs::path& folder = scratch.path;
    std::string name = mesh.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    const fs::path path = folder / (name + ".obj");
    std::ofstream out(path);
    for (const Vec3& p : mesh.positions) {
        out << "v " << p.x << " " << p.y << " " << p.z << "\n";
    }
    for (const FaceIndices& f : mesh.faces) {
        out << "f " << f[0] + 1 << " " << f[1] + 1 << " " << f[2] + 1 << "\n";
    }
    return path.string();
}

class CasterShadows : public ::testing::TestWithParam<CasterCase> {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display";
        }
        ASSERT_NO_FATAL_FAILURE(rendertest::openScene("caster shadows test", width, height, true, window, scene));
        ASSERT_TRUE(scene->shadows.twoSidedStencilCapable);
        scene->menuShown = TRUE;
        scene->lightMoving = FALSE;
        scene->setLightPosition = FALSE;
    }

    void TearDown() override
    {
        scene.reset();
        test::releaseWindowAndDevice(&window, &direct3d, &device);
        mainWindow = nullptr;
    }

    void look(Vec3 eye, Vec3 target) { placeCamera(scene->camera, eye, target); }

    void drawPasses()
    {
        rendertest::drawScenePasses(*scene, static_cast<size_t>(width * height), colors, depths, stencils);
    }

    // The expected shadow at every pixel: 1 in shadow, 0 lit, -1 not judged (not a floor or wall
    // point, or one that touches the caster).
    std::vector<int> expectedShadow(const Triangles& caster, const Vec3& light)
    {
        // The room alone, for its depth: a pixel whose depth the caster did not change shows room.
        std::vector<ObjectBuffer> hidden;
        hidden.swap(scene->box.objectBuffers);
        drawPasses();
        hidden.swap(scene->box.objectBuffers);
        const std::vector<float> roomDepths = depths;
        drawPasses();
        D3DMATRIX world{}, projection{}, toModel{};
        device->GetTransform(D3DTS_PROJECTION, &projection);
        scene->camera.applyViewMatrix();
        device->GetTransform(D3DTS_WORLD, &world);
        EXPECT_TRUE(matrixInverse(matrixMultiply(world, projection), &toModel));
        std::vector<int> expected(width * height, -1);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                if (depths[i] >= 1.0f || std::fabs(depths[i] - roomDepths[i]) > 1e-6f) {
                    continue;
                }
                const float clip[4] = {(x + 0.5f) / width * 2 - 1, 1 - (y + 0.5f) / height * 2, depths[i], 1};
                float q[4];
                transformPoint(toModel, clip, q);
                const Vec3 point{q[0] / q[3], q[1] / q[3], q[2] / q[3]};
                if (caster.near(point, 0.02f)) {
                    continue;
                }
                expected[i] = caster.between(point, light) ? 1 : 0;
            }
        }
        return expected;
    }

    // Judged pixels whose count disagrees with the ray cast, away from shadow edges.
    int disagreements(const std::vector<int>& expected, std::vector<int>* shadowed = nullptr)
    {
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                if (expected[i] < 0) {
                    continue;
                }
                bool nearEdge = false;
                for (int dy = -2; dy <= 2 && !nearEdge; ++dy) {
                    for (int dx = -2; dx <= 2 && !nearEdge; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
                            continue;
                        }
                        const size_t n = static_cast<size_t>(ny) * width + nx;
                        nearEdge = expected[n] != expected[i] || (stencils[n] != 128) != (stencils[i] != 128);
                    }
                }
                if (!nearEdge && (stencils[i] != 128) != (expected[i] == 1)) {
                    ++wrong;
                }
                if (shadowed != nullptr && !nearEdge && expected[i] == 1) {
                    ++(*shadowed)[0];
                }
            }
        }
        return wrong;
    }

    void loadCaster()
    {
        const CasterCase& c = GetParam();
        int stockFaces = 0;
        for (const AseGeomObject& o : scene->box.objects) {
            stockFaces += o.faceCount;
        }
        if (c.synthetic) {
            ASSERT_TRUE(scene->placeModelFile(writeObj(c.mesh)));
        } else if (!c.file.empty()) {
            ASSERT_TRUE(scene->placeModelFile(c.file.string()));
        }
        int faces = 0;
        for (const AseGeomObject& o : scene->box.objects) {
            faces += o.faceCount;
        }
        if (c.synthetic) {
            EXPECT_EQ(faces, static_cast<int>(c.mesh.faces.size()));
        } else if (!c.file.empty()) {
            EXPECT_NE(faces, stockFaces) << "the model was refused";
        }
    }

    HWND window = nullptr;
    std::unique_ptr<Scene> scene;
    std::vector<DWORD> colors;
    std::vector<float> depths;
    std::vector<BYTE> stencils;
};

TEST_P(CasterShadows, StencilAgreesWithARayCastToTheLight)
{
    loadCaster();
    const Model& box = scene->box;
    const Vec3 centre = (box.boundsMin + box.boundsMax) * 0.5f;
    Triangles caster(box);
    ASSERT_GT(caster.size(), 0u);
    if (GetParam().name == "stock_box") {
        // The crate and the steps are closed: they keep the described construction.
        for (const ShadowVolume& volume : box.shadowVolumes) {
            EXPECT_EQ(volume.topology.shape, VolumeShape::AsLinked);
        }
    }
    struct View {
        const char* name;
        Vec3 light, eye;
        bool eyeInShadow;
    };
    // Lights low enough for long shadows and eyes near the caster, looking at where its shadow
    // falls. The last eye stands in the shadow of the first object (the crate of the stock box),
    // behind a triangle near its middle, looking down at the shadow on the floor.
    const AseGeomObject& first = box.objects[0];
    Vec3 shadowLight, shadowEye, shadowFloor;
    ASSERT_TRUE(caster.placeInShadow((first.boundsMin + first.boundsMax) * 0.5f, shadowLight, shadowEye, shadowFloor));
    const View views[] = {
        {"light left, eye in front", centre + Vec3{-2.5f, 1.2f, 0.8f}, centre + Vec3{0.6f, 2.6f, 3.2f}, false},
        {"light right behind, eye left", centre + Vec3{2.5f, 1.4f, -1.2f}, centre + Vec3{-3.0f, 2.2f, 1.8f}, false},
        {"light in front, eye low right", centre + Vec3{0.4f, 1.6f, 2.2f}, centre + Vec3{2.8f, 1.2f, 2.6f}, false},
        {"eye in the shadow", shadowLight, shadowEye, true},
    };
    int shadowedInViews = 0;
    for (const View& v : views) {
        SCOPED_TRACE(std::string(GetParam().name) + ", " + v.name);
        scene->lightPosition = v.light;
        if (v.eyeInShadow) {
            look(v.eye, shadowFloor);
        } else {
            // Halfway from the caster to where the light through its centre meets the floor.
            const Vec3 floorHit = v.light + (centre - v.light) * (v.light.y / (v.light.y - centre.y));
            look(v.eye, (centre + floorHit) * 0.5f);
        }
        scene->shadows.technique = ShadowTechnique{};
        const std::vector<int> expected = expectedShadow(caster, v.light);
        std::vector<int> shadowed{0};
        EXPECT_EQ(disagreements(expected, &shadowed), 0) << "the demo's own technique";
        shadowedInViews += shadowed[0];
        if (v.eyeInShadow) {
            EXPECT_GT(shadowed[0], 100) << "the view from inside the shadow shows shadow";
        }
        for (const ShadowTechnique& t : everyTechnique()) {
            // With the eye in a volume depth-pass counting is wrong by its nature; automatic
            // counting must see that and count depth-fail.
            if (v.eyeInShadow && t.counting == ShadowCounting::DepthPass) {
                continue;
            }
            scene->shadows.technique = t;
            drawPasses();
            EXPECT_EQ(disagreements(expected), 0) << describe(t);
            if (v.eyeInShadow && t.counting == ShadowCounting::Automatic) {
                EXPECT_EQ(scene->shadows.countingUsed, ShadowCounting::DepthFail) << describe(t);
            }
        }
    }
    EXPECT_GT(shadowedInViews, 400) << "the views show the shadows they judge";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CasterShadows, ::testing::ValuesIn(everyCaster()),
                         [](const ::testing::TestParamInfo<CasterCase>& info) { return info.param.name; });

}  // namespace
