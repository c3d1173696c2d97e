// The shadow-volume techniques on the real device: every way of counting, of passing and of
// extruding leaves the stencil buffer the demo's own technique leaves while the eye is outside
// every volume; inside one, depth-pass counts wrong (as it must) and automatic counting does not;
// the volume pixels the statistics show.
#include "render_fixture.h"

#include "model/near_clip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using rendertest::height;
using rendertest::width;

using rendertest::describe;
using rendertest::everyTechnique;

// Pixels whose stencil differs, and of those the ones further than two pixels from any edge of the
// shadows (a neighbour with another count) in either buffer: a wrong region wider than five
// pixels shows there, slivers where a volume's face lies on the caster's own surface do not.
struct Difference {
    int pixels = 0;
    int awayFromEdges = 0;
};

Difference compare(const std::vector<BYTE>& reference, const std::vector<BYTE>& got)
{
    Difference d;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (reference[i] == got[i]) {
                continue;
            }
            ++d.pixels;
            bool nearEdge = false;
            for (int dy = -2; dy <= 2 && !nearEdge; ++dy) {
                for (int dx = -2; dx <= 2 && !nearEdge; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    const size_t n = static_cast<size_t>(ny) * width + nx;
                    nearEdge = nx >= 0 && ny >= 0 && nx < width && ny < height &&
                               (reference[n] != reference[i] || got[n] != got[i]);
                }
            }
            d.awayFromEdges += nearEdge ? 0 : 1;
        }
    }
    return d;
}

class ShadowTechniques : public rendertest::SceneRender {
protected:
    void SetUp() override
    {
        startScene();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(scene->shadows.twoSidedStencilCapable);
    }

    std::vector<BYTE> stencilWith(const ShadowTechnique& technique)
    {
        scene->shadows.technique = technique;
        drawPasses();
        return stencils;
    }

    // With KALVEX_PICTURE_DIR set (tools/shadow_pictures.sh), the last frame's colours go to
    // <dir>/<name>.ppm: the README's pictures are the views these tests check.
    void writePicture(const char* name)
    {
        const char* folder = std::getenv("KALVEX_PICTURE_DIR");
        if (folder == nullptr) {
            return;
        }
        const std::string path = std::string(folder) + "/" + name + ".ppm";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        std::fprintf(file, "P6 %d %d 255\n", width, height);
        for (DWORD c : colors) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                          static_cast<unsigned char>(c)};
            std::fwrite(rgb, 1, 3, file);
        }
        std::fclose(file);
    }

    // The technique of the described demo.
    std::vector<BYTE> described() { return stencilWith(ShadowTechnique{}); }

    // Where no technique may differ from the demo's but by pixels along the volumes' edges.
    void expectAllEqual(const char* where)
    {
        const std::vector<BYTE> reference = described();
        int shadowed = 0;
        for (BYTE s : reference) {
            shadowed += s != 128 ? 1 : 0;
        }
        ASSERT_GT(shadowed, 500) << where << ": the view shows some shadow";
        // everyTechnique() lists each two-pass technique just before its two-sided twin.
        std::vector<BYTE> twoPass;
        for (const ShadowTechnique& t : everyTechnique()) {
            const std::vector<BYTE> got = stencilWith(t);
            if (t.stencil == StencilPasses::TwoPass) {
                twoPass = got;
            } else {
                EXPECT_EQ(compare(twoPass, got).pixels, 0) << where << ": " << describe(t) << " against two passes";
            }
            const Difference d = compare(reference, got);
            if (t.extrusion == VolumeExtrusion::Processor) {
                EXPECT_EQ(d.pixels, 0) << where << ": " << describe(t);
            } else {
                EXPECT_LE(d.pixels, width * height / 1000) << where << ": " << describe(t);
                EXPECT_EQ(d.awayFromEdges, 0) << where << ": " << describe(t);
            }
        }
    }
};

TEST_F(ShadowTechniques, EveryTechniqueCountsAsTheDemoWithTheEyeOutside)
{
    struct View {
        const char* name;
        Vec3 light;
        bool home;
        Vec3 eye, target;
    };
    const View views[] = {
        {"home view, light left", {-3.5f, 2.5f, 1.0f}, true, {}, {}},
        {"home view, light right behind", {3.5f, 2.5f, -1.0f}, true, {}, {}},
        {"home view, light high in front", {0.5f, 4.0f, 3.5f}, true, {}, {}},
        {"from the left, light behind", {0.0f, 3.0f, -3.5f}, false, {-8, 5, 3}, {0, 1, 0}},
        {"low from the front right, light left", {-3.5f, 2.5f, 1.0f}, false, {6, 2.5f, 7}, {0, 0.5f, -1}},
    };
    for (const View& v : views) {
        holdCameraAndLight(v.light);
        if (!v.home) {
            look(v.eye, v.target);
        }
        expectAllEqual(v.name);
    }
}

TEST_F(ShadowTechniques, InsideAVolumeDepthPassMissesOneFaceAndAutomaticDoesNot)
{
    // A low light beside the crate throws its shadow across the room; the eye stands in that
    // shadow behind the crate and looks away from the light.
    const AseGeomObject& crate = scene->box.objects[0];
    const Vec3 centre = (crate.boundsMin + crate.boundsMax) * 0.5f;
    const Vec3 light = centre + Vec3{-3, 0.1f, 0.3f};
    const Vec3 away = normalize(centre - light);
    const Vec3 eye = centre + away * 2.0f;
    holdCameraAndLight(light);
    // Across the shadow's edge on the floor, with the crate at the side.
    const Vec3 side = normalize(cross(away, Vec3{0, 1, 0}));
    look(eye, eye + away * 2.0f + side * 2.5f + Vec3{0, -1.0f, 0});

    const std::vector<BYTE> reference = described();
    writePicture("depth_fail_inside_shadow");
    const std::vector<BYTE> depthPass = stencilWith(ShadowTechnique{ShadowCounting::DepthPass});
    writePicture("depth_pass_inside_shadow");
    // The volume's face behind the eye is never drawn in front of anything: every pixel counts one
    // less than it should, the shadow inside the volume reads as lit and the light outside as dark.
    int oneLess = 0;
    int shadowSeenAsLit = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        oneLess += static_cast<BYTE>(reference[i] - 1) == depthPass[i] ? 1 : 0;
        shadowSeenAsLit += reference[i] == 129 && depthPass[i] == 128 ? 1 : 0;
    }
    EXPECT_GT(oneLess, static_cast<int>(reference.size() * 9 / 10)) << "the expected failure of depth-pass";
    EXPECT_GT(shadowSeenAsLit, 1000);

    for (StencilPasses s : {StencilPasses::TwoPass, StencilPasses::TwoSided}) {
        for (VolumeExtrusion e : {VolumeExtrusion::Processor, VolumeExtrusion::VertexProgram}) {
            const ShadowTechnique t{ShadowCounting::Automatic, s, e};
            const Difference d = compare(reference, stencilWith(t));
            EXPECT_EQ(scene->shadows.countingUsed, ShadowCounting::DepthFail) << describe(t);
            EXPECT_LE(d.pixels, e == VolumeExtrusion::Processor ? 0 : width * height / 1000) << describe(t);
        }
    }
}

TEST_F(ShadowTechniques, VolumePixelsCountEveryFragmentOfThePasses)
{
    holdCameraAndLight(Vec3{-3.5f, 2.5f, 1.0f});
    scene->shadows.measureVolumePixels = true;
    // The count shown is the previous frame's: two frames per technique.
    auto pixelsWith = [&](const ShadowTechnique& t) {
        scene->shadows.technique = t;
        drawPasses();
        drawPasses();
        return scene->shadows.volumePixels.pixels;
    };
    const long long depthFail = pixelsWith(ShadowTechnique{});
    EXPECT_GT(depthFail, 10000);
    EXPECT_EQ(pixelsWith(ShadowTechnique{ShadowCounting::DepthFail, StencilPasses::TwoSided}), depthFail);
    const long long depthPass = pixelsWith(ShadowTechnique{ShadowCounting::DepthPass});
    EXPECT_LT(depthPass, depthFail) << "depth-pass draws no caps";
    EXPECT_GT(depthPass, 0);
    // The home view sees the near plane far from the shadows: automatic counting picks depth-pass.
    EXPECT_EQ(pixelsWith(ShadowTechnique{ShadowCounting::Automatic}), depthPass);
    EXPECT_EQ(scene->shadows.countingUsed, ShadowCounting::DepthPass);
    const long long program = pixelsWith(ShadowTechnique{ShadowCounting::DepthFail, StencilPasses::TwoPass,
                                                         VolumeExtrusion::VertexProgram});
    EXPECT_NEAR(static_cast<double>(program), static_cast<double>(depthFail), depthFail * 0.002);

    // Counting draws nothing anyone sees: the stencil and the picture stay the same.
    const std::vector<BYTE> counted = stencils;
    const std::vector<DWORD> picture = colors;
    scene->shadows.measureVolumePixels = false;
    drawPasses();
    EXPECT_EQ(stencils, counted);
    EXPECT_EQ(colors, picture);
}

TEST(ShadowKeys, F5F6F7StepThroughTheChoicesOncePerPress)
{
    for (BYTE& key : KeyState) {
        key = 0;
    }
    Scene scene;
    scene.shadows.twoSidedStencilCapable = true;
    struct Press {
        int key;
        ShadowTechnique after;
    };
    const Press presses[] = {
        {VK_F5, {ShadowCounting::DepthPass}},
        {VK_F5, {ShadowCounting::Automatic}},
        {VK_F6, {ShadowCounting::Automatic, StencilPasses::TwoSided}},
        {VK_F7, {ShadowCounting::Automatic, StencilPasses::TwoSided, VolumeExtrusion::VertexProgram}},
        {VK_F5, {ShadowCounting::DepthFail, StencilPasses::TwoSided, VolumeExtrusion::VertexProgram}},
        {VK_F6, {ShadowCounting::DepthFail, StencilPasses::TwoPass, VolumeExtrusion::VertexProgram}},
        {VK_F7, {}},
    };
    for (const Press& p : presses) {
        KeyState[p.key] = 1;
        scene.shadows.switchOnKeys();
        EXPECT_EQ(KeyState[p.key], 0) << "once per press";
        EXPECT_EQ(describe(scene.shadows.technique), describe(p.after));
        scene.shadows.switchOnKeys();  // held without auto-repeat: nothing more
        EXPECT_EQ(describe(scene.shadows.technique), describe(p.after));
    }
    // Without two-sided stencil F6 keeps the two passes.
    scene.shadows.twoSidedStencilCapable = false;
    KeyState[VK_F6] = 1;
    scene.shadows.switchOnKeys();
    EXPECT_EQ(scene.shadows.technique.stencil, StencilPasses::TwoPass);
}

TEST(NearClip, ShadowCanReachTheNearRectangleOnlyInsideTheLightsPyramid)
{
    // The eye at the origin looking along +z: a plain perspective with the near plane at 1.
    D3DMATRIX projection{};
    projection.m[0][0] = 1;
    projection.m[1][1] = 1;
    projection.m[2][2] = 100.0f / 99.0f;
    projection.m[2][3] = 1;
    projection.m[3][2] = -100.0f / 99.0f;
    Vec3 corners[4];
    ASSERT_TRUE(nearClipCorners(projection, corners));
    EXPECT_NEAR(corners[0].x, -1, 1e-4f);
    EXPECT_NEAR(corners[0].y, -1, 1e-4f);
    EXPECT_NEAR(corners[2].z, 1, 1e-4f);
    struct Case {
        const char* what;
        Vec3 light, boxMin, boxMax;
        bool mayBeShadowed;
    };
    const Case cases[] = {
        {"box between the light and the rectangle", {0, 0, 10}, {-0.5f, -0.5f, 4}, {0.5f, 0.5f, 5}, true},
        {"box beside the light's pyramid", {0, 0, 10}, {5, -0.5f, 4}, {6, 0.5f, 5}, false},
        {"box behind the light", {0, 0, 10}, {-0.5f, -0.5f, 12}, {0.5f, 0.5f, 13}, false},
        {"box behind the eye, light in front", {0, 0, 10}, {-0.5f, -0.5f, -3}, {0.5f, 0.5f, -2}, false},
        {"light behind the eye, box behind it", {0, 0, -10}, {-0.5f, -0.5f, -5}, {0.5f, 0.5f, -4}, true},
        {"box around the rectangle", {0, 0, 10}, {-2, -2, 0}, {2, 2, 2}, true},
        {"light on the near plane", {3, 0, 1}, {5, 5, 5}, {6, 6, 6}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearClipMayBeShadowed(projection, c.light, c.boxMin, c.boxMax), c.mayBeShadowed) << c.what;
    }
    D3DMATRIX singular{};
    EXPECT_TRUE(nearClipMayBeShadowed(singular, {0, 0, 10}, {5, 5, 5}, {6, 6, 6})) << "no rectangle: be safe";
}

}  // namespace
