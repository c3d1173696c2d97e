// The demonstration's picture through the real device: shadows where the box blocks the light,
// the stencil count around 128, the three lighting variants and the drawing options.
#include "render_fixture.h"

#include <gtest/gtest.h>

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
