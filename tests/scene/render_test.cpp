// The demonstration's picture through the real device: shadows where the box blocks the light,
// the stencil count around 128, the three lighting variants and the drawing options.
#include "render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using rendertest::brightness;
using rendertest::channel;
using rendertest::Pixel;

// With the light at the left front, the steps (x 1.0..2.3, z 1.4..2.6, up to 0.75 high) throw
// their shadow to the right; these floor points lie inside it and beside it.
const Vec3 leftLight{-3.5f, 2.5f, 1.0f};
const Vec3 shadowedFloor{3.0f, 0, 2.0f};
const Vec3 litFloor{-3.5f, 0, 2.5f};
// Far below the floor the light reaches no surface: every pixel shows the ambient pass alone.
const Vec3 lightBelowFloor{0, -60, 0};

struct Variant {
    const char* name;
    bool pixelShaders;
    BOOL perPixelLighting;
};
const Variant variants[] = {
    {"A programs", true, TRUE},
    {"B DOT3", false, TRUE},
    {"C fixed function", true, FALSE},
};

class Render : public rendertest::SceneRender, public ::testing::WithParamInterface<Variant> {
protected:
    void SetUp() override
    {
        startScene(GetParam().pixelShaders);
        if (IsSkipped()) {
            return;
        }
        scene->perPixelLighting = GetParam().perPixelLighting;
    }
};

TEST_P(Render, ShadowedFloorKeepsTheAmbientColourAndLitFloorGetsTheLight)
{
    holdCameraAndLight(lightBelowFloor);
    drawPasses();
    const Pixel shadowed = project(shadowedFloor);
    const Pixel lit = project(litFloor);
    ASSERT_TRUE(seen(shadowed)) << "the shadowed point is hidden from the camera";
    ASSERT_TRUE(seen(lit)) << "the lit point is hidden from the camera";
    const DWORD ambientShadowed = color(shadowed);
    const DWORD ambientLit = color(lit);

    holdCameraAndLight(leftLight);
    drawPasses();
    EXPECT_NE(stencil(shadowed), 128) << "inside a volume";
    EXPECT_EQ(stencil(lit), 128) << "outside every volume";
    for (int shift : {16, 8, 0}) {
        EXPECT_NEAR(channel(color(shadowed), shift), channel(ambientShadowed, shift), 2) << shift;
    }
    EXPECT_GT(brightness(color(lit)), brightness(ambientLit) + 30)
        << std::hex << color(lit) << " against the ambient " << ambientLit;
}

TEST_P(Render, AttenuationDimsTheFarWallExceptInTheDot3Variant)
{
    // The north wall, 10 units behind the room's centre; the light close to the middle.
    holdCameraAndLight(Vec3{0, 4, 0});
    const Pixel wall = project(Vec3{-4, 2, -10});
    scene->attenuation = TRUE;
    drawPasses();
    ASSERT_TRUE(seen(wall));
    const int attenuated = brightness(color(wall));
    scene->attenuation = FALSE;
    drawPasses();
    const int plain = brightness(color(wall));
    if (std::string(GetParam().name) == "B DOT3") {
        EXPECT_EQ(plain, attenuated);
    } else {
        EXPECT_GT(plain, attenuated + 30);
    }
}

// Where the box hides a point from the light, worked out on the processor: the segment from the
// point towards the light meets one of the box's triangles. `beyond` is how far the point lies
// past the nearest such triangle, since the volumes end shadowExtrusion units past the box.
struct LightPath {
    bool blocked = false;
    float beyond = 0;
};

LightPath lightPath(const Model& box, Vec3 point, Vec3 light)
{
    LightPath path;
    const Vec3 toLight = light - point;
    float nearest = 2;  // in units of the segment
    for (const AseGeomObject& object : box.objects) {
        for (const FaceIndices& face : object.faces) {
            const Vec3 a = object.positions[face[0]];
            const Vec3 e1 = object.positions[face[1]] - a;
            const Vec3 e2 = object.positions[face[2]] - a;
            const Vec3 q = cross(toLight, e2);
            const float det = dot(e1, q);
            if (std::abs(det) < 1e-9f) {
                continue;
            }
            const Vec3 s = point - a;
            const float u = dot(s, q) / det;
            const Vec3 r = cross(s, e1);
            const float v = dot(toLight, r) / det;
            const float t = dot(e2, r) / det;
            if (u >= 0 && v >= 0 && u + v <= 1 && t > 1e-4f && t < 1 && t < nearest) {
                nearest = t;
            }
        }
    }
    if (nearest <= 1) {
        path.blocked = true;
        path.beyond = nearest * length(toLight);
    }
    return path;
}

// Every few pixels of the room (not of the box itself) as the camera sees it: whether its stencil
// says shadow must agree with the light's path there, wherever the eye looks through a volume,
// past one, or at a surface in front of one, and when the eye itself stands in a volume. Lit floor near the light must also have received the
// lit pass: its colour is not the ambient pass's alone.
TEST_P(Render, StencilShadowMatchesWhereTheBoxHidesTheLight)
{
    scene->attenuation = FALSE;
    Vec3 boxMin{1e9f, 1e9f, 1e9f};
    Vec3 boxMax{-1e9f, -1e9f, -1e9f};
    for (const AseGeomObject& object : scene->box.objects) {
        for (const Vec3& p : object.positions) {
            boxMin = {std::min(boxMin.x, p.x), std::min(boxMin.y, p.y), std::min(boxMin.z, p.z)};
            boxMax = {std::max(boxMax.x, p.x), std::max(boxMax.y, p.y), std::max(boxMax.z, p.z)};
        }
    }
    ASSERT_LT(boxMin.x, boxMax.x) << "no box";

    constexpr int step = 6;
    constexpr int columns = rendertest::width / step;
    constexpr int rows = rendertest::height / step;
    // -1 unknown (the box, nothing drawn, or too near the volume's far end), 0 lit, 1 shadowed.
    std::vector<int> expected(static_cast<size_t>(columns * rows));
    // The home view with the light around the box, and one eye standing in the box's shadow itself,
    // looking away from the light: the volume's faces then lie behind and beside the eye.
    struct View {
        Vec3 light;
        bool eyeInShadow;
    };
    const View views[] = {{leftLight, false},
                          {Vec3{3.5f, 2.5f, 1.0f}, false},
                          {Vec3{0.5f, 5.0f, -2.0f}, false},
                          {Vec3{-1.0f, 1.2f, -4.0f}, false},
                          {leftLight, true}};
    // The eye for a view standing in the shadow: low behind the object nearest the light, just
    // clear of it, on the line away from the light, looking further away and down.
    auto placeEyeInShadow = [&](Vec3 light) {
        const AseGeomObject* nearest = nullptr;
        Vec3 centre{};
        for (const AseGeomObject& object : scene->box.objects) {
            const Vec3 c = (object.boundsMin + object.boundsMax) * 0.5f;
            if (nearest == nullptr || length(c - light) < length(centre - light)) {
                nearest = &object;
                centre = c;
            }
        }
        ASSERT_NE(nearest, nullptr);
        const Vec3 away = normalize(Vec3{centre.x - light.x, 0, centre.z - light.z});
        Camera& camera = scene->camera;
        camera.position = centre;
        camera.position.y = 0.2f;
        auto clear = [&](Vec3 p) {
            return p.x < nearest->boundsMin.x - 0.3f || p.x > nearest->boundsMax.x + 0.3f ||
                   p.z < nearest->boundsMin.z - 0.3f || p.z > nearest->boundsMax.z + 0.3f;
        };
        while (!clear(camera.position)) {
            camera.position = camera.position + away * 0.05f;
        }
        ASSERT_TRUE(lightPath(scene->box, camera.position, light).blocked) << "the eye is not in the shadow";
        camera.direction = normalize(away - Vec3{0, 0.3f, 0});
        camera.right = normalize(cross(camera.direction, Vec3{0, 1, 0}));
        camera.up = cross(camera.right, camera.direction);
        camera.distance = 1;
        camera.target = camera.position + camera.direction;
    };
    for (const View& view : views) {
        const Vec3 light = view.light;
        // The same view lit from far below the floor: the ambient pass's colours alone.
        holdCameraAndLight(lightBelowFloor);
        if (view.eyeInShadow) {
            placeEyeInShadow(light);
        }
        drawPasses();
        const std::vector<DWORD> ambientOnly = colors;
        holdCameraAndLight(light);
        if (view.eyeInShadow) {
            placeEyeInShadow(light);
            ASSERT_FALSE(HasFatalFailure());
        }
        drawPasses();
        D3DMATRIX world{};
        D3DMATRIX projection{};
        D3DMATRIX fromClip{};
        scene->camera.applyViewMatrix();  // the light marker left its own world matrix
        device->GetTransform(D3DTS_WORLD, &world);
        device->GetTransform(D3DTS_PROJECTION, &projection);
        ASSERT_TRUE(matrixInverse(matrixMultiply(world, projection), &fromClip));
        std::vector<Vec3> points(expected.size());
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                const int x = column * step + step / 2;
                const int y = row * step + step / 2;
                const size_t i = static_cast<size_t>(row * columns + column);
                const float depth = depths[static_cast<size_t>(y) * rendertest::width + x];
                const float clip[4] = {(x + 0.5f) / rendertest::width * 2 - 1, 1 - (y + 0.5f) / rendertest::height * 2,
                                       depth, 1};
                float at[4];
                transformPoint(fromClip, clip, at);
                const Vec3 p{at[0] / at[3], at[1] / at[3], at[2] / at[3]};
                points[i] = p;
                const bool onBox = p.x > boxMin.x - 0.05f && p.x < boxMax.x + 0.05f && p.y > boxMin.y - 0.05f &&
                                   p.y < boxMax.y + 0.05f && p.z > boxMin.z - 0.05f && p.z < boxMax.z + 0.05f;
                const LightPath path = lightPath(scene->box, p, light);
                if (depth >= 1 || onBox || (path.blocked && std::abs(path.beyond - shadowExtrusion) < 1.5f)) {
                    expected[i] = -1;
                } else {
                    expected[i] = path.blocked && path.beyond < shadowExtrusion ? 1 : 0;
                }
            }
        }
        int checked = 0;
        int shadowed = 0;
        int wrong = 0;
        int wrongColour = 0;
        int unlit = 0;
        int litFloor = 0;
        std::string examples;
        for (int row = 1; row + 1 < rows; ++row) {
            for (int column = 1; column + 1 < columns; ++column) {
                const size_t i = static_cast<size_t>(row * columns + column);
                const int e = expected[i];
                // Beside a shadow's edge a pixel may fall either way.
                if (e < 0 || expected[i - 1] != e || expected[i + 1] != e || expected[i - columns] != e ||
                    expected[i + columns] != e) {
                    continue;
                }
                const size_t pixel = static_cast<size_t>(row * step + step / 2) * rendertest::width +
                                     static_cast<size_t>(column * step + step / 2);
                ++checked;
                shadowed += e;
                if ((stencils[pixel] != 128) != (e == 1)) {
                    if (++wrong <= 5) {
                        examples += " (" + std::to_string(column * step + step / 2) + ", " +
                                    std::to_string(row * step + step / 2) + ") stencil " +
                                    std::to_string(stencils[pixel]);
                    }
                }
                // What the user sees: shadow keeps the ambient pass's colour; floor near the light is
                // brighter than that.
                const Vec3 p = points[i];
                const float dx = p.x - light.x;
                const float dz = p.z - light.z;
                if (e == 1) {
                    for (int shift : {16, 8, 0}) {
                        if (std::abs(channel(colors[pixel], shift) - channel(ambientOnly[pixel], shift)) > 2) {
                            ++wrongColour;
                            break;
                        }
                    }
                } else if (std::abs(p.y) < 0.02f && light.y > 0 && dx * dx + dz * dz < 25) {
                    ++litFloor;
                    unlit += brightness(colors[pixel]) < brightness(ambientOnly[pixel]) + 6;
                }
            }
        }
        const std::string where = std::to_string(light.x) + " " + std::to_string(light.y) + " " +
                                  std::to_string(light.z) + (view.eyeInShadow ? ", the eye in the shadow" : "");
        EXPECT_GT(shadowed, 20) << "light at " << where << ": too little shadow in view to judge";
        EXPECT_GT(checked - shadowed, 200) << "light at " << where;
        EXPECT_EQ(wrong, 0) << "light at " << where << ", " << checked << " points:" << examples;
        EXPECT_EQ(wrongColour, 0) << "light at " << where << ": shadow with light in it";
        // Texels of a normal-mapped floor that turn away from the light stay dark: a few, not many.
        EXPECT_LT(unlit * 10, litFloor) << "light at " << where << ": lit floor left with the ambient colour";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, Render, ::testing::ValuesIn(variants),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             return std::string(1, info.param.name[0]);
                         });

class RenderOptions : public rendertest::SceneRender {
protected:
    void SetUp() override { startScene(true); }
};

TEST_F(RenderOptions, StencilIsLeft128OutsideTheVolumesAndTheShadowFollowsTheLight)
{
    drawPasses();
    const Pixel shadowed = project(shadowedFloor);
    ASSERT_TRUE(seen(shadowed));
    ASSERT_NE(stencil(shadowed), 128);
    const DWORD inShadow = color(shadowed);
    // The far wall lies outside every volume of this light.
    for (Vec3 far : {Vec3{-6, 2, -10}, Vec3{6, 2, -10}, Vec3{0, 1, -10}}) {
        const Pixel p = project(far);
        ASSERT_TRUE(seen(p));
        EXPECT_EQ(stencil(p), 128) << far.x << " " << far.y << " " << far.z;
    }

    // The light moved to the right: the same floor is lit now.
    holdCameraAndLight(Vec3{3.5f, 2.5f, 1.0f});
    drawPasses();
    EXPECT_EQ(stencil(shadowed), 128);
    EXPECT_GT(brightness(color(shadowed)), brightness(inShadow) + 30);
}

TEST_F(RenderOptions, VisibleVolumesAddDarkRedOrDarkCyan)
{
    const Pixel shadowed = project(shadowedFloor);
    drawPasses();
    const DWORD plain = color(shadowed);
    scene->showShadowVolume = TRUE;
    drawPasses();
    const DWORD shown = color(shadowed);
    // The eye looks through faces of the volume before it meets the floor inside it: each adds
    // dark red (25, 0, 0) or dark cyan (0, 25, 25).
    const int red = channel(shown, 16) - channel(plain, 16);
    const int green = channel(shown, 8) - channel(plain, 8);
    const int blue = channel(shown, 0) - channel(plain, 0);
    auto steps = [](int added) { return (added + 12) / 25; };
    const int redFaces = steps(red), cyanFaces = steps(green);
    EXPECT_GE(redFaces + cyanFaces, 1) << red << " " << green << " " << blue;
    EXPECT_NEAR(red, 25 * redFaces, redFaces + 1);
    EXPECT_NEAR(green, 25 * cyanFaces, cyanFaces + 1);
    EXPECT_NEAR(blue, 25 * cyanFaces, cyanFaces + 1);
    // Only pixels behind volume faces change: the far wall does not.
    const Pixel farWall = project(Vec3{-6, 2, -10});
    scene->showShadowVolume = FALSE;
    drawPasses();
    const DWORD wallPlain = color(farWall);
    scene->showShadowVolume = TRUE;
    drawPasses();
    EXPECT_EQ(color(farWall), wallPlain);
}

TEST_F(RenderOptions, WireFrameDrawsEveryPassAsLines)
{
    auto blackShare = [&] {
        size_t black = 0;
        for (DWORD c : colors) {
            black += (c & 0xFFFFFF) == 0;
        }
        return static_cast<double>(black) / static_cast<double>(colors.size());
    };
    auto volumeShare = [&] {
        size_t counted = 0;
        for (BYTE s : stencils) {
            counted += s != 128;
        }
        return static_cast<double>(counted) / static_cast<double>(stencils.size());
    };
    drawPasses();
    EXPECT_LT(blackShare(), 0.01);
    const double solidVolumes = volumeShare();
    EXPECT_GT(solidVolumes, 0.01);
    scene->wireFrame = TRUE;
    drawPasses();
    EXPECT_GT(blackShare(), 0.5) << "the room's surfaces are lines now";
    // The stencil passes draw lines too: only their pixels count.
    EXPECT_LT(volumeShare(), solidVolumes / 3);
    EXPECT_GT(volumeShare(), 0.0);
}

TEST_F(RenderOptions, WithoutFaceCullingTheRoomIsSeenFromOutsideAsWell)
{
    // From outside the south wall, looking in: culled, the wall's back is not drawn and the eye
    // sees the far wall through it; unculled, the wall itself is in front.
    Camera& camera = scene->camera;
    camera.position = Vec3{0, 4, 16};
    camera.direction = Vec3{0, 0, -1};
    camera.up = Vec3{0, 1, 0};
    camera.right = Vec3{1, 0, 0};
    camera.target = Vec3{0, 4, 6};
    camera.distance = 10;
    const Pixel southWall = project(Vec3{-5, 4, 10});
    const Pixel northWall = project(Vec3{-5, 4, -10});
    ASSERT_EQ(southWall.x, northWall.x - (northWall.x - southWall.x));
    drawPasses();
    EXPECT_NEAR(depths[at(southWall)], northWall.depth, 2e-4f) << "culled: the far wall shows";
    scene->cullFace = FALSE;
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    drawPasses();
    EXPECT_NEAR(depths[at(southWall)], southWall.depth, 2e-4f) << "unculled: the near wall's back shows";
}

}  // namespace
