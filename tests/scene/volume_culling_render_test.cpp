// The program's shadow volumes drawn on the real device with the sides left out for the light and
// drawn whole: every pixel counts the same volume surfaces (each fragment increments the stencil,
// front and back alike, nothing hidden), so a side left out that covers anything shows.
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
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

TEST(VolumeCullingRender, LeftOutSidesChangeNoPixel)
{
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display";
    }
    HWND window = test::createQuietWindow("volume culling test", kWidth, kHeight);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::createWindowedDevice(window, kWidth, kHeight, &direct3d, &device));
    device->GetDeviceCaps(&deviceCaps);
    {
        // A closed sphere and an open slanted grid (the construction for any mesh).
        Model caster;
        casters::makeCaster(caster, {casters::sphere(Vec3{-0.8f, 0.6f, 0.2f}, 0.7f, 48, 24),
                                     casters::grid(Vec3{0.1f, -0.4f, -0.9f}, Vec3{1.3f, 0.4f, -0.3f},
                                                   Vec3{0.2f, -0.5f, 1.6f}, 16)});
        VertexProgram program;
        const std::string file = std::string(KALVEX_SOURCE_DIR) + "/Shaders/020_Kalvex/vs11_shadow_volume_extrusion.txt";
        ASSERT_TRUE(caster.buildExtrusionBuffers());
        ASSERT_TRUE(program.create(file.c_str(), volumeVertexDeclaration, nullptr));
        D3DXMATRIX projection;
        D3DXMatrixPerspectiveFovLH(&projection, 0.9f, float(kWidth) / float(kHeight), 0.1f, 100.0f);
        const Vec3 eye{0.5f, 3.0f, -5.0f}, z = normalize(Vec3{0, 0, 0} - eye);
        const Vec3 x = normalize(cross(Vec3{0, 1, 0}, z)), y = cross(z, x);
        const D3DMATRIX view{{{x.x, y.x, z.x, 0}, {x.y, y.y, z.y, 0}, {x.z, y.z, z.z, 0},
                              {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1}}};
        const D3DMATRIX toClip = matrixTranspose(matrixMultiply(view, projection));

        // The layers of volume surface over every pixel.
        auto layers = [&](const Vec3& light, bool culled) {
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
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
            device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
            device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
            Model::VolumeDraw how;
            how.extrusionProgram = program.handle;
            if (culled) {
                how.light = light;
            }
            caster.drawShadowVolumes(how);
            device->EndScene();
            std::vector<BYTE> stencils;
            EXPECT_TRUE(kx::testing::readBackBuffer(device, nullptr, nullptr, &stencils));
            return stencils;
        };
        // Lights around the casters, and one a hair off the grid's plane.
        const Vec3 a = caster.objects[1].positions[0];
        const Vec3 inGridPlane = a + Vec3{1.3f, 0.4f, -0.3f} * 2.0f + caster.objects[1].faceNormals[0] * 1e-5f;
        for (const Vec3& light : {Vec3{2.0f, 3.0f, 1.0f}, Vec3{-3.0f, 1.0f, -1.5f}, Vec3{0.2f, -2.5f, 0.4f}, inGridPlane}) {
            const std::vector<BYTE> whole = layers(light, false);
            const std::vector<BYTE> culled = layers(light, true);
            ASSERT_EQ(whole.size(), culled.size());
            int covered = 0, differing = 0;
            for (size_t i = 0; i < whole.size(); ++i) {
                covered += whole[i] != 0 ? 1 : 0;
                differing += whole[i] != culled[i] ? 1 : 0;
            }
            EXPECT_GT(covered, kWidth * kHeight / 20) << light.x << " " << light.y << " " << light.z;
            EXPECT_EQ(differing, 0) << light.x << " " << light.y << " " << light.z;
        }
    }
    test::releaseWindowAndDevice(&window, &direct3d, &device);
}

// Two passes that cull one winding each, every fragment counted: the caps each pass leaves out
// for the eye change no pixel, from eyes around the casters, one in a volume, one close to the
// sphere and through a mirroring view.
TEST(VolumeCullingRender, CapsLeftOutOfAPassChangeNoPixel)
{
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display";
    }
    HWND window = test::createQuietWindow("cap culling test", kWidth, kHeight);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::createWindowedDevice(window, kWidth, kHeight, &direct3d, &device));
    device->GetDeviceCaps(&deviceCaps);
    {
        Model caster;
        casters::makeCaster(caster, {casters::sphere(Vec3{-0.8f, 0.6f, 0.2f}, 0.7f, 48, 24),
                                     casters::grid(Vec3{0.1f, -0.4f, -0.9f}, Vec3{1.3f, 0.4f, -0.3f},
                                                   Vec3{0.2f, -0.5f, 1.6f}, 16)});
        VertexProgram program;
        const std::string file = std::string(KALVEX_SOURCE_DIR) + "/Shaders/020_Kalvex/vs11_shadow_volume_extrusion.txt";
        ASSERT_TRUE(caster.buildExtrusionBuffers());
        ASSERT_TRUE(program.create(file.c_str(), volumeVertexDeclaration, nullptr));
        D3DXMATRIX projection;
        D3DXMatrixPerspectiveFovLH(&projection, 1.2f, float(kWidth) / float(kHeight), 0.05f, 100.0f);
        auto toClipFrom = [&](const Vec3& eye, const Vec3& at, bool mirrored) {
            const Vec3 z = normalize(at - eye);
            Vec3 x = normalize(cross(Vec3{0, 1, 0}, z));
            const Vec3 y = cross(z, x);
            if (mirrored) {
                x = x * -1.0f;
            }
            const D3DMATRIX view{{{x.x, y.x, z.x, 0}, {x.y, y.y, z.y, 0}, {x.z, y.z, z.z, 0},
                                  {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1}}};
            return matrixMultiply(view, projection);
        };
        auto layers = [&](const D3DMATRIX& modelToClip, const Vec3& light, bool capsLeftOut) {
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
            Model::VolumeDraw how;
            how.extrusionProgram = program.handle;
            how.light = light;
            if (capsLeftOut) {
                how.eye = eyeOf(modelToClip);
            }
            for (DWORD cull : {D3DCULL_CW, D3DCULL_CCW}) {
                device->SetRenderState(D3DRS_CULLMODE, cull);
                how.cull = cull;
                caster.drawShadowVolumes(how);
            }
            device->EndScene();
            std::vector<BYTE> stencils;
            EXPECT_TRUE(kx::testing::readBackBuffer(device, nullptr, nullptr, &stencils));
            return stencils;
        };
        struct View {
            Vec3 eye, at;
            bool mirrored;
            const char* what;
        };
        const Vec3 sphere{-0.8f, 0.6f, 0.2f};
        const View views[] = {
            {{0.5f, 3.0f, -5.0f}, {0, 0, 0}, false, "above, in front"},
            {{-4.0f, -1.0f, 3.0f}, {0, 0, 0}, false, "below, behind"},
            {sphere + Vec3{0.0f, 0.0f, -0.75f}, sphere, false, "a hair off the sphere"},
            {{-4.5f, -2.5f, 1.0f}, sphere, false, "in the sphere's volume"},
            {{0.5f, 3.0f, -5.0f}, {0, 0, 0}, true, "mirrored"},
        };
        const Vec3 light{2.0f, 3.0f, -1.0f};
        for (const View& view : views) {
            const D3DMATRIX modelToClip = toClipFrom(view.eye, view.at, view.mirrored);
            const std::vector<BYTE> all = layers(modelToClip, light, false);
            const std::vector<BYTE> some = layers(modelToClip, light, true);
            ASSERT_EQ(all.size(), some.size());
            int covered = 0, differing = 0;
            for (size_t i = 0; i < all.size(); ++i) {
                covered += all[i] != 0 ? 1 : 0;
                differing += all[i] != some[i] ? 1 : 0;
            }
            EXPECT_GT(covered, kWidth * kHeight / 20) << view.what;
            EXPECT_EQ(differing, 0) << view.what;
        }
        // Most caps, pushed or not, are left out of one pass.
        const ExtrusionCulling::VolumeList list =
            ExtrusionCulling(caster.shadowVolumes[0].extrusionCulling)
                .volumeFor(light, eyeOf(toClipFrom(views[0].eye, views[0].at, false)), shadowExtrusion);
        EXPECT_GT(list.counterClockwise, 0u);
        EXPECT_GT(list.clockwise, 0u);
        EXPECT_LT(list.either * 10, list.counterClockwise + list.clockwise);
    }
    test::releaseWindowAndDevice(&window, &direct3d, &device);
}

}  // namespace
