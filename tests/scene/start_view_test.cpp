// What a user sees first: the committed scene at the home view, the light where it starts and
// every option at its default, drawn through the real device. The shadows of both of the box's
// objects must be on screen, the floor next to them clearly brighter than the floor inside them,
// and the tread plate's highlight must not run into white anywhere on the light's circle.
#include "render_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

namespace {

using rendertest::brightness;
using rendertest::channel;
using rendertest::height;
using rendertest::width;

constexpr int kBand = 5;  // pixels on either side of a shadow's outline that are compared

class StartView : public rendertest::SceneRender {
protected:
    void SetUp() override
    {
        startScene(true);
        if (scene) {
            scene->lightPosition = Vec3{0, 2.5f, 3.5f};
        }
    }

    // The world point seen at a pixel, from the depth buffer and the camera of the last frame.
    Vec3 unproject(int x, int y) const
    {
        const Camera& c = scene->camera;
        const float nearPlane = 0.1f, farPlane = 100.0f;
        const float d = depths[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
        const float viewZ = farPlane * nearPlane / (farPlane - d * (farPlane - nearPlane));
        const float tanHalf = std::tan(0.7853982f / 2);
        const float ndcX = (static_cast<float>(x) + 0.5f) / width * 2 - 1;
        const float ndcY = 1 - (static_cast<float>(y) + 0.5f) / height * 2;
        const Vec3 ray = c.direction + c.right * (ndcX * tanHalf * width / height) + c.up * (ndcY * tanHalf);
        return c.position + ray * viewZ;
    }

    // Pixels whose visible point is on the floor.
    std::vector<bool> floorPixels() const
    {
        std::vector<bool> floor(colors.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Vec3 p = unproject(x, y);
                floor[static_cast<size_t>(y) * width + x] = std::abs(p.y - floorLevel) < 2e-3f;
            }
        }
        return floor;
    }

    // Draws the start view with only the volumes of object `only` (all of them for -1) counted.
    void drawWithVolumesOf(int only)
    {
        drawPasses();  // builds the volumes for the light
        std::vector<int32_t> counts;
        for (ShadowVolume& v : scene->box.shadowVolumes) {
            counts.push_back(v.triangleCount);
        }
        for (size_t i = 0; i < counts.size(); ++i) {
            if (only >= 0 && static_cast<int>(i) != only) {
                scene->box.shadowVolumes[i].triangleCount = 0;
            }
        }
        drawPasses();
        for (size_t i = 0; i < counts.size(); ++i) {
            scene->box.shadowVolumes[i].triangleCount = counts[i];
        }
    }

    float floorLevel = 0;
};

struct Contrast {
    int shadowed = 0;           // floor pixels in shadow
    double inside = 0;          // mean brightness of shadowed floor within the band of the outline
    double outside = 0;         // the same for lit floor
    double ratio() const { return inside > 0 ? outside / inside : 0; }
};

// Compares the floor on both sides of the shadows' outlines, kBand pixels deep on each side.
Contrast measure(const std::vector<DWORD>& colors, const std::vector<BYTE>& stencils, const std::vector<bool>& floor)
{
    const size_t n = colors.size();
    // Distance (in 4-neighbour steps over floor pixels) from the other side of an outline.
    std::vector<int> distance(n, 1 << 20);
    std::deque<size_t> queue;
    auto shadow = [&](size_t i) { return stencils[i] != 128; };
    // The floor pixels beside pixel i, up to four.
    auto floorNeighbours = [&](size_t i) {
        std::vector<size_t> found;
        const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
        const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k) {
            const int u = x + dx[k], v = y + dy[k];
            if (u >= 0 && v >= 0 && u < width && v < height && floor[static_cast<size_t>(v) * width + u]) {
                found.push_back(static_cast<size_t>(v) * width + u);
            }
        }
        return found;
    };
    for (size_t i = 0; i < n; ++i) {
        if (!floor[i]) {
            continue;
        }
        for (const size_t j : floorNeighbours(i)) {
            if (shadow(j) != shadow(i)) {
                distance[i] = 0;
                queue.push_back(i);
                break;
            }
        }
    }
    while (!queue.empty()) {
        const size_t i = queue.front();
        queue.pop_front();
        for (const size_t j : floorNeighbours(i)) {
            if (shadow(j) == shadow(i) && distance[j] > distance[i] + 1) {
                distance[j] = distance[i] + 1;
                queue.push_back(j);
            }
        }
    }
    Contrast c;
    double sums[2] = {0, 0};
    int counts[2] = {0, 0};
    for (size_t i = 0; i < n; ++i) {
        if (!floor[i]) {
            continue;
        }
        c.shadowed += shadow(i);
        if (distance[i] < kBand) {
            sums[shadow(i)] += brightness(colors[i]);
            ++counts[shadow(i)];
        }
    }
    if (counts[0] > 0 && counts[1] > 0) {
        c.outside = sums[0] / counts[0];
        c.inside = sums[1] / counts[1];
    }
    return c;
}

TEST_F(StartView, BothShadowsFallOnTheFloorInViewAndStandOutFromTheLitFloor)
{
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->box.objects.size(), 2u);
    ASSERT_TRUE(scene->attenuation);
    for (int only : {0, 1}) {
        drawWithVolumesOf(only);
        const Contrast c = measure(colors, stencils, floorPixels());
        std::printf("%s: %d shadowed floor pixels, floor inside %.1f, outside %.1f, ratio %.2f\n",
                    scene->box.objects[only].name, c.shadowed, c.inside, c.outside, c.ratio());
        EXPECT_GT(c.shadowed, 2000) << scene->box.objects[only].name << ": its shadow is not in view";
    }
    for (BOOL attenuation : {TRUE, FALSE}) {
        scene->attenuation = attenuation;
        drawWithVolumesOf(-1);
        const Contrast c = measure(colors, stencils, floorPixels());
        std::printf("attenuation %s: floor inside the shadows %.1f, just outside %.1f, ratio %.2f\n",
                    attenuation ? "on" : "off", c.inside, c.outside, c.ratio());
        EXPECT_GE(c.ratio(), 1.8) << "attenuation " << (attenuation ? "on" : "off");
    }
}

// The highlight on the tread plate (the shader path, attenuation on as at start, and off)
// brightens the plate without running into white, wherever the light is on its circle.
TEST_F(StartView, TreadPlateHighlightStaysBelowWhiteAllRoundTheLightsCircle)
{
    ASSERT_TRUE(scene);
    ASSERT_TRUE(scene->perPixelLighting);
    const AseGeomObject& steps = scene->box.objects[1];
    ASSERT_STREQ(steps.name, "Steps");
    const Vec3 slack{5e-3f, 5e-3f, 5e-3f};
    const Vec3 low = steps.boundsMin - slack, high = steps.boundsMax + slack;
    for (BOOL attenuation : {TRUE, FALSE}) {
    scene->attenuation = attenuation;
    int brightest = 0, clipped = 0, seen = 0;
    for (int step = 0; step < 16; ++step) {
        const float a = static_cast<float>(step) * 3.14159265f / 8;
        scene->lightPosition = Vec3{3.5f * std::sin(a), 2.5f, 3.5f * std::cos(a)};
        drawPasses();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Vec3 p = unproject(x, y);
                if (p.x < low.x || p.y < low.y || p.z < low.z || p.x > high.x || p.y > high.y || p.z > high.z) {
                    continue;
                }
                const DWORD c = colors[static_cast<size_t>(y) * width + x];
                const int top = std::max({channel(c, 16), channel(c, 8), channel(c, 0)});
                ++seen;
                brightest = std::max(brightest, top);
                clipped += top == 255;
            }
        }
    }
    std::printf("tread plate, attenuation %s: %d pixels seen over the circle, brightest channel %d, %d at 255\n",
                attenuation ? "on" : "off", seen, brightest, clipped);
    EXPECT_GT(seen, 16 * 3000);
    EXPECT_EQ(clipped, 0) << "attenuation " << (attenuation ? "on" : "off");
    if (!attenuation) {
        EXPECT_GT(brightest, 140) << "no highlight: the plate's texels are at most 128 before it";
    }
    }
}

}  // namespace
