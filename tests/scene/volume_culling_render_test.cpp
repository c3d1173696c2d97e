// The program's shadow volumes drawn on the real device with the sides left out for the light, or
// the caps a culled pass does not keep, and drawn whole: every pixel counts the same volume
// surfaces (each fragment increments the stencil, front and back alike, nothing hidden), so a
// side or cap left out that covers anything shows.
#include "support/window_and_device.h"
#include "app/process/globals.h"
#include "math/matrix.h"
#include "model/frustum.h"
#include "model/mesh_math.h"
#include "model/model.h"
#include "platform/d3d8_testing.h"
#include "platform/d3dx8.h"
#include "tests/support/test_casters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A window and device, a closed sphere and an open slanted grid (the construction for any mesh),
// and the extrusion program.
class VolumeCullingRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display";
        }
        window = test::createQuietWindow("volume culling test", kWidth, kHeight);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(test::createWindowedDevice(window, kWidth, kHeight, &direct3d, &device));
        device->GetDeviceCaps(&deviceCaps);
        caster.emplace();
        casters::makeCaster(*caster, {casters::sphere(sphereCentre, 0.7f, 48, 24),
                                      casters::grid(Vec3{0.1f, -0.4f, -0.9f}, Vec3{1.3f, 0.4f, -0.3f},
                                                    Vec3{0.2f, -0.5f, 1.6f}, 16)});
        program.emplace();
        const std::string file = std::string(KALVEX_SOURCE_DIR) + "/Shaders/020_Kalvex/vs11_shadow_volume_extrusion.txt";
        ASSERT_TRUE(caster->buildExtrusionBuffers());
        ASSERT_TRUE(program->create(file.c_str(), volumeVertexDeclaration, nullptr));
    }

    void TearDown() override
    {
        program.reset();
        caster.reset();
        if (window != nullptr) {
            test::releaseWindowAndDevice(&window, &direct3d, &device);
        }
    }

    // The model-to-clip matrix of a camera at `eye` looking at `at` (its x axis turned round
    // when `mirrored`).
    static D3DMATRIX toClipFrom(const Vec3& eye, const Vec3& at, bool mirrored, float fieldOfView, float nearPlane)
    {
        D3DXMATRIX projection;
        D3DXMatrixPerspectiveFovLH(&projection, fieldOfView, float(kWidth) / float(kHeight), nearPlane, 100.0f);
        const Vec3 z = normalize(at - eye);
        Vec3 x = normalize(cross(Vec3{0, 1, 0}, z));
        const Vec3 y = cross(z, x);
        if (mirrored) {
            x = x * -1.0f;
        }
        const D3DMATRIX view{{{x.x, y.x, z.x, 0}, {x.y, y.y, z.y, 0}, {x.z, y.z, z.z, 0},
                              {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1}}};
        return matrixMultiply(view, projection);
    }

    // The layers of volume surface over every pixel: with no depth test every fragment of what
    // `draw` draws increments the stencil.
    std::vector<BYTE> layers(const D3DMATRIX& modelToClip, const Vec3& light, const std::function<void()>& draw)
    {
        const D3DMATRIX toClip = matrixTranspose(modelToClip);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
        device->BeginScene();
        device->SetVertexShaderConstant(0, &toClip, 4);
        const float light4[4] = {light.x, light.y, light.z, 1};
        device->SetVertexShaderConstant(4, light4, 1);
        const float constants[8] = {shadowExtrusion, 0, 1, 0, 0, 0, 0, 1};
        device->SetVertexShaderConstant(8, constants, 2);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
        draw();
        device->EndScene();
        std::vector<BYTE> stencils;
        EXPECT_TRUE(kx::testing::readBackBuffer(device, nullptr, nullptr, &stencils));
        return stencils;
    }

    // Both pictures cover a twentieth of the frame or more, and alike.
    static void expectSame(const std::vector<BYTE>& expected, const std::vector<BYTE>& got, const std::string& what)
    {
        ASSERT_EQ(expected.size(), got.size());
        int covered = 0, differing = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            covered += expected[i] != 0 ? 1 : 0;
            differing += expected[i] != got[i] ? 1 : 0;
        }
        EXPECT_GT(covered, kWidth * kHeight / 20) << what;
        EXPECT_EQ(differing, 0) << what;
    }

    const Vec3 sphereCentre{-0.8f, 0.6f, 0.2f};
    HWND window = nullptr;
    std::optional<Model> caster;
    std::optional<VertexProgram> program;
};

// The sides left out for the light and the volumes drawn whole, no culling.
TEST_F(VolumeCullingRender, LeftOutSidesChangeNoPixel)
{
    const D3DMATRIX modelToClip = toClipFrom(Vec3{0.5f, 3.0f, -5.0f}, Vec3{0, 0, 0}, false, 0.9f, 0.1f);
    auto drawn = [&](const Vec3& light, bool culled) {
        return layers(modelToClip, light, [&]() {
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            Model::VolumeDraw how;
            how.extrusionProgram = program->handle;
            if (culled) {
                how.light = light;
            }
            caster->drawShadowVolumes(how);
        });
    };
    // Lights around the casters, and one a hair off the grid's plane.
    const Vec3 a = caster->objects[1].positions[0];
    const Vec3 inGridPlane = a + Vec3{1.3f, 0.4f, -0.3f} * 2.0f + caster->objects[1].faceNormals[0] * 1e-5f;
    for (const Vec3& light : {Vec3{2.0f, 3.0f, 1.0f}, Vec3{-3.0f, 1.0f, -1.5f}, Vec3{0.2f, -2.5f, 0.4f}, inGridPlane}) {
        expectSame(drawn(light, false), drawn(light, true),
                   std::to_string(light.x) + " " + std::to_string(light.y) + " " + std::to_string(light.z));
    }
}

// Two passes that cull one winding each: the caps each pass leaves out for the eye change no
// pixel, from eyes around the casters, one in a volume, one close to the sphere and through a
// mirroring view.
TEST_F(VolumeCullingRender, CapsLeftOutOfAPassChangeNoPixel)
{
    const Vec3 light{2.0f, 3.0f, -1.0f};
    auto drawn = [&](const D3DMATRIX& modelToClip, bool capsLeftOut) {
        return layers(modelToClip, light, [&]() {
            Model::VolumeDraw how;
            how.extrusionProgram = program->handle;
            how.light = light;
            if (capsLeftOut) {
                how.eye = eyeOf(modelToClip);
            }
            for (DWORD cull : {D3DCULL_CW, D3DCULL_CCW}) {
                device->SetRenderState(D3DRS_CULLMODE, cull);
                how.cull = cull;
                caster->drawShadowVolumes(how);
            }
        });
    };
    struct View {
        Vec3 eye, at;
        bool mirrored;
        const char* what;
    };
    const View views[] = {
        {{0.5f, 3.0f, -5.0f}, {0, 0, 0}, false, "above, in front"},
        {{-4.0f, -1.0f, 3.0f}, {0, 0, 0}, false, "below, behind"},
        {sphereCentre + Vec3{0.0f, 0.0f, -0.75f}, sphereCentre, false, "a hair off the sphere"},
        {{-4.5f, -2.5f, 1.0f}, sphereCentre, false, "in the sphere's volume"},
        {{0.5f, 3.0f, -5.0f}, {0, 0, 0}, true, "mirrored"},
    };
    for (const View& view : views) {
        const D3DMATRIX modelToClip = toClipFrom(view.eye, view.at, view.mirrored, 1.2f, 0.05f);
        expectSame(drawn(modelToClip, false), drawn(modelToClip, true), view.what);
    }
    // Most caps, pushed or not, are left out of one pass.
    const ExtrusionCulling::VolumeList list =
        ExtrusionCulling(caster->shadowVolumes[0].extrusionCulling)
            .volumeFor(light, eyeOf(toClipFrom(views[0].eye, views[0].at, false, 1.2f, 0.05f)),
                       caster->objects[0].positions);
    EXPECT_GT(list.counterClockwise, 0u);
    EXPECT_GT(list.clockwise, 0u);
    EXPECT_LT(list.either * 10, list.counterClockwise + list.clockwise);
}

}  // namespace
