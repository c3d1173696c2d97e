// The learner's views on the real device: the stencil view shows at every pixel the colour of the
// count the stencil buffer holds there, for every technique, eye outside and inside the volumes,
// on the three lighting paths; the silhouettes view draws exactly the edges whose two faces
// disagree about facing the light; the eye in the shadow stands still and comes back.
#include "render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

using rendertest::height;
using rendertest::width;

using rendertest::describe;
using rendertest::everyTechnique;

int channelOf(DWORD color, int shift) { return static_cast<int>((color >> shift) & 0xff); }

class LearnerViewsRender : public rendertest::SceneRender {
protected:
    // One frame's 3D passes read back (colours and stencil), then the stencil view drawn over them
    // as the frame driver draws it, inside the font's bracket, and read back again.
    void drawStencilView()
    {
        scene->views.view = LearnerView::Stencil;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xff000000, 1.0f, 128);
        device->BeginScene();
        if (scene->cullFace) {
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        }
        scene->renderPasses();
        ASSERT_TRUE(kx::testing::readBackBuffer(device, &colors, &depths, &stencils));
        scene->font.begin2D();
        scene->views.drawCounts(scene->font);
        scene->font.end2D();
        device->EndScene();
        std::vector<float> unusedDepth;
        ASSERT_TRUE(kx::testing::readBackBuffer(device, &viewColors, &unusedDepth, &viewStencils));
    }

    // Pixels whose colour in the view is not the band's colour over the picture (one step of
    // rounding allowed per channel); the bands seen are added to `seen`.
    int wrongPixels(std::set<int>& seen, std::string& first) const
    {
        int wrong = 0;
        for (size_t i = 0; i < colors.size(); ++i) {
            const D3DCOLOR expected = stencilViewColor(stencils[i], colors[i]);
            seen.insert(static_cast<int>(&stencilCountBandOf(stencils[i]) - stencilCountBands));
            bool same = true;
            for (int shift : {0, 8, 16}) {
                same = same && std::abs(channelOf(expected, shift) - channelOf(viewColors[i], shift)) <= 2;
            }
            if (!same && wrong++ == 0) {
                char text[120];
                std::snprintf(text, sizeof text, "pixel (%zu, %zu) stencil %d: %08x expected, %08x drawn",
                              i % width, i / width, stencils[i], expected, viewColors[i]);
                first = text;
            }
        }
        return wrong;
    }

    // Five views, the last with the eye in the crate's shadow, each with every technique.
    void expectEveryViewColouredByItsCounts(const char* path)
    {
        struct View {
            const char* name;
            Vec3 light;
            bool home;
            Vec3 eye, target;
            bool inShadow;
        };
        const View views[] = {
            {"home view, light left", {-3.5f, 2.5f, 1.0f}, true, {}, {}, false},
            {"home view, light high in front", {0.5f, 4.0f, 3.5f}, true, {}, {}, false},
            {"from the left, light behind", {0.0f, 3.0f, -3.5f}, false, {-8, 5, 3}, {0, 1, 0}, false},
            {"low from the front right, light left", {-3.5f, 2.5f, 1.0f}, false, {6, 2.5f, 7}, {0, 0.5f, -1}, false},
            {"eye in the crate's shadow", {}, true, {}, {}, true},
        };
        std::set<int> seen;
        for (const View& v : views) {
            holdCameraAndLight(v.light);
            if (!v.home) {
                look(v.eye, v.target);
            }
            scene->views.eyeInShadow = v.inShadow;
            for (const ShadowTechnique& t : everyTechnique()) {
                scene->shadows.technique = t;
                drawStencilView();
                std::string first;
                EXPECT_EQ(wrongPixels(seen, first), 0) << path << ", " << v.name << ", " << describe(t) << ": " << first;
                EXPECT_EQ(viewStencils, stencils) << "the view leaves the counts alone";
            }
            scene->views.eyeInShadow = false;
        }
        // Every band showed somewhere: lit, one, two and three or more volumes, and a wrong count.
        EXPECT_EQ(seen.size(), static_cast<size_t>(stencilCountBandCount)) << path;
    }

    std::vector<DWORD> viewColors;
    std::vector<BYTE> viewStencils;
};

TEST_F(LearnerViewsRender, StencilViewColoursEveryPixelByItsCountWithProgramsAndFixedLighting)
{
    startScene();
    if (IsSkipped()) {
        return;
    }
    scene->perPixelLighting = TRUE;
    expectEveryViewColouredByItsCounts("shader programs");
    scene->perPixelLighting = FALSE;
    expectEveryViewColouredByItsCounts("fixed-function light");
}

TEST_F(LearnerViewsRender, StencilViewColoursEveryPixelByItsCountWithDot3)
{
    startScene(false);
    if (IsSkipped()) {
        return;
    }
    scene->perPixelLighting = TRUE;
    expectEveryViewColouredByItsCounts("DOT3 stages");
}

TEST(StencilCountBands, CoverEveryValueOnceAndLookApart)
{
    for (int s = 0; s < 256; ++s) {
        int passing = 0;
        const StencilCountBand* passed = nullptr;
        for (const StencilCountBand& band : stencilCountBands) {
            const DWORD ref = band.reference;
            const bool passes = band.comparison == D3DCMP_EQUAL       ? ref == static_cast<DWORD>(s)
                                : band.comparison == D3DCMP_LESSEQUAL ? ref <= static_cast<DWORD>(s)
                                : band.comparison == D3DCMP_GREATER   ? ref > static_cast<DWORD>(s)
                                                                      : false;
            if (passes) {
                ++passing;
                passed = &band;
            }
        }
        ASSERT_EQ(passing, 1) << "stencil " << s;
        EXPECT_EQ(passed, &stencilCountBandOf(static_cast<BYTE>(s))) << "stencil " << s;
    }
    // Over a mid-grey picture every band gives a colour at least 60 apart (sum of channels) from
    // every other.
    auto valueIn = [](const StencilCountBand& band) {
        return static_cast<BYTE>(band.comparison == D3DCMP_GREATER ? band.reference - 1 : band.reference);
    };
    for (int a = 0; a < stencilCountBandCount; ++a) {
        for (int b = a + 1; b < stencilCountBandCount; ++b) {
            const D3DCOLOR ca = stencilViewColor(valueIn(stencilCountBands[a]), 0xff808080);
            const D3DCOLOR cb = stencilViewColor(valueIn(stencilCountBands[b]), 0xff808080);
            int distance = 0;
            for (int shift : {0, 8, 16}) {
                distance += std::abs(channelOf(ca, shift) - channelOf(cb, shift));
            }
            EXPECT_GT(distance, 60) << a << " " << b;
        }
    }
}

// The edges of one object whose faces disagree about facing the light, found from the positions
// alone: faces meet where they share two corners; a face faces the light when the light lies on
// the side its normal points to; an edge with one face counts the missing one as turned away.
std::vector<std::pair<Vec3, Vec3>> disagreeingEdges(const AseGeomObject& object, Vec3 light)
{
    std::map<std::pair<int, int>, std::vector<int>> facesOfEdge;
    for (int f = 0; f < object.faceCount; ++f) {
        for (int j = 0; j < 3; ++j) {
            const int a = object.faces[f][j], b = object.faces[f][(j + 1) % 3];
            facesOfEdge[{std::min(a, b), std::max(a, b)}].push_back(f);
        }
    }
    auto faces = [&](int f) {
        const Vec3 p0 = object.positions[object.faces[f][0]];
        return dot(object.faceNormals[f], light - p0) > 0;
    };
    std::vector<std::pair<Vec3, Vec3>> edges;
    for (const auto& [edge, list] : facesOfEdge) {
        int lit = 0;
        for (int f : list) {
            lit += faces(f) ? 1 : 0;
        }
        const int unlit = static_cast<int>(list.size()) - lit + (list.size() == 1 ? 1 : 0);
        if (lit > 0 && unlit > 0) {
            edges.emplace_back(object.positions[edge.first], object.positions[edge.second]);
        }
    }
    return edges;
}

TEST_F(LearnerViewsRender, SilhouetteLinesAreTheEdgesWhoseFacesDisagree)
{
    startScene();
    if (IsSkipped()) {
        return;
    }
    const DWORD line = silhouetteColor & 0xffffff;
    const Vec3 lights[] = {{-3.5f, 2.5f, 1.0f}, {3.5f, 2.5f, -1.0f}, {0.5f, 4.0f, 3.5f}};
    for (const Vec3& light : lights) {
        for (VolumeExtrusion extrusion : {VolumeExtrusion::Processor, VolumeExtrusion::VertexProgram}) {
            holdCameraAndLight(light);
            scene->shadows.technique = ShadowTechnique{ShadowCounting::DepthFail, StencilPasses::TwoPass, extrusion};
            scene->views.view = LearnerView::Silhouettes;
            drawPasses();
            const std::string where = std::string(volumeExtrusionName(extrusion)) + ", light at " +
                                      std::to_string(light.x) + " " + std::to_string(light.z);
            // The segments on screen, in pixels; the light marker is drawn over the lines.
            struct Segment {
                float x0, y0, x1, y1;
            };
            std::vector<Segment> segments;
            for (const AseGeomObject& object : scene->box.objects) {
                for (const auto& [a, b] : disagreeingEdges(object, light)) {
                    const rendertest::Pixel pa = project(a), pb = project(b);
                    segments.push_back({static_cast<float>(pa.x), static_cast<float>(pa.y), static_cast<float>(pb.x),
                                        static_cast<float>(pb.y)});
                }
            }
            ASSERT_GT(segments.size(), 8u) << where;
            const rendertest::Pixel marker = project(light);
            const float markerRadius =
                std::hypot(static_cast<float>(project(light + scene->camera.right * 0.1f).x - marker.x), 0.0f) + 3;
            auto onLine = [&](int x, int y) {
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < width && ny < height &&
                            (colors[static_cast<size_t>(ny) * width + nx] & 0xffffff) == line) {
                            return true;
                        }
                    }
                }
                return false;
            };
            // Every such edge is drawn along its length.
            int samples = 0, missed = 0;
            for (const Segment& s : segments) {
                for (int k = 1; k < 10; ++k) {
                    const float t = static_cast<float>(k) / 10;
                    const int x = static_cast<int>(s.x0 + (s.x1 - s.x0) * t);
                    const int y = static_cast<int>(s.y0 + (s.y1 - s.y0) * t);
                    if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2 ||
                        std::hypot(static_cast<float>(x - marker.x), static_cast<float>(y - marker.y)) < markerRadius) {
                        continue;
                    }
                    ++samples;
                    missed += onLine(x, y) ? 0 : 1;
                }
            }
            EXPECT_GT(samples, 50) << where;
            EXPECT_EQ(missed, 0) << where << " of " << samples << " points along the edges";
            // Every line pixel lies on one of them.
            int linePixels = 0, astray = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    if ((colors[static_cast<size_t>(y) * width + x] & 0xffffff) != line) {
                        continue;
                    }
                    ++linePixels;
                    float nearest = 1e9f;
                    for (const Segment& s : segments) {
                        const float vx = s.x1 - s.x0, vy = s.y1 - s.y0;
                        const float lengthSquared = vx * vx + vy * vy;
                        float t = lengthSquared > 0 ? ((x - s.x0) * vx + (y - s.y0) * vy) / lengthSquared : 0;
                        t = std::clamp(t, 0.0f, 1.0f);
                        nearest = std::min(nearest, std::hypot(x - (s.x0 + t * vx), y - (s.y0 + t * vy)));
                    }
                    astray += nearest > 2.0f ? 1 : 0;
                }
            }
            EXPECT_GT(linePixels, 200) << where;
            EXPECT_EQ(astray, 0) << where << " of " << linePixels << " line pixels";
        }
    }
    // The normal view draws no line.
    scene->views.view = LearnerView::Normal;
    drawPasses();
    EXPECT_EQ(std::count_if(colors.begin(), colors.end(), [&](DWORD c) { return (c & 0xffffff) == line; }), 0);
}

TEST(LearnerKeys, F2StepsThroughTheViewsAndF3TakesTheEyeIntoTheShadowAndBack)
{
    for (BYTE& key : KeyState) {
        key = 0;
    }
    LearnerViews views;
    const LearnerView order[] = {LearnerView::Stencil, LearnerView::Silhouettes, LearnerView::Normal};
    for (LearnerView next : order) {
        KeyState[VK_F2] = 1;
        views.switchOnKeys();
        EXPECT_EQ(KeyState[VK_F2], 0) << "once per press";
        EXPECT_EQ(views.view, next);
        views.switchOnKeys();
        EXPECT_EQ(views.view, next);
    }

    Model caster;
    caster.boundsMin = Vec3{-1, 0, -1};
    caster.boundsMax = Vec3{1, 2, 1};
    Camera camera;
    camera.position = Vec3{1, 2, 3};
    camera.target = Vec3{0, 1, 0};
    Vec3 light{0, 2.5f, 3.5f};
    bool lightHeld = true;
    views.placeEye(camera, light, caster, lightHeld);
    EXPECT_FALSE(lightHeld);

    KeyState[VK_F3] = 1;
    views.switchOnKeys();
    EXPECT_TRUE(views.eyeInShadow);
    Vec3 eye, target, shadowLight;
    LearnerViews::eyeInShadowPlaces(caster, eye, target, shadowLight);
    // Every frame in the shadow puts camera and light back at their places, whatever moved them.
    for (int frame = 0; frame < 2; ++frame) {
        views.placeEye(camera, light, caster, lightHeld);
        EXPECT_TRUE(lightHeld);
        EXPECT_EQ(camera.position.x, eye.x);
        EXPECT_EQ(camera.position.z, eye.z);
        EXPECT_EQ(light.x, shadowLight.x);
        EXPECT_NEAR(dot(camera.direction, normalize(target - eye)), 1, 1e-5f);
        camera.position = Vec3{9, 9, 9};
        light = Vec3{5, 5, 5};
    }
    // The eye lies on the far side of the crate from the light, level with its middle.
    EXPECT_LT(dot(eye - Vec3{0, 1, 0}, shadowLight - Vec3{0, 1, 0}), 0);

    KeyState[VK_F3] = 1;
    views.switchOnKeys();
    views.placeEye(camera, light, caster, lightHeld);
    EXPECT_FALSE(lightHeld);
    EXPECT_EQ(camera.position.x, 1);
    EXPECT_EQ(camera.position.z, 3);
    EXPECT_EQ(camera.target.y, 1);
    EXPECT_EQ(light.z, 3.5f);
}

}  // namespace
