// The program's shadow volumes drawn on the real device with the sides left out for the light and
// drawn whole: every pixel counts the same volume surfaces (each fragment increments the stencil,
// front and back alike, nothing hidden), so a side left out that covers anything shows.
#include "support/window_and_device.h"
#include "app/process/globals.h"
#include "math/matrix.h"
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

}  // namespace
