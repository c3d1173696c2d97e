// The whole scene on the real device in an 800 x 600 window, for the render tests: the camera at
// its home view and the light held where the test puts it, frames drawn as the frame driver
// draws its 3D part, and colour, depth and stencil read back.
#pragma once

#include "support/window_and_device.h"
#include "app/process/globals.h"
#include "math/matrix.h"
#include "platform/d3d8_testing.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace rendertest {

constexpr int width = 800;
constexpr int height = 600;

struct Pixel {
    int x = -1;
    int y = -1;
    float depth = 0;  // where the point itself lies, 0..1
};

// A window of `w` x `h` client pixels (the settings windowed at that size, English, no key held)
// with the real device in it and the Scene initialised there; `pixelShaders` false makes the
// device report none, as KALVEX_PIXEL_SHADER_VERSION=0 does. Fails fatally on the way; the
// caller skips without a display before.
inline void openScene(const char* title, int w, int h, bool pixelShaders, HWND& window, std::unique_ptr<Scene>& scene)
{
    setenv("KALVEX_NO_DIALOGS", "1", 1);
    if (pixelShaders) {
        unsetenv("KALVEX_PIXEL_SHADER_VERSION");
    } else {
        setenv("KALVEX_PIXEL_SHADER_VERSION", "0", 1);
    }
    startupSettings = StartupSettings{};
    startupSettings.fullScreen = false;
    startupSettings.width = w;
    startupSettings.height = h;
    englishLanguage = true;
    for (BYTE& key : KeyState) {
        key = 0;
    }
    RECT frame{0, 0, w, h};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    window = test::createQuietWindow(title, frame.right - frame.left, frame.bottom - frame.top);
    ASSERT_NE(window, nullptr);
    mainWindow = window;
    ASSERT_TRUE(test::createWindowedDevice(window, w, h, &direct3d, &device));
    ASSERT_EQ(device->GetDeviceCaps(&deviceCaps), D3D_OK);
    scene = std::make_unique<Scene>();
    ASSERT_TRUE(scene->init());
    ASSERT_EQ(scene->perPixelCapable, pixelShaders ? TRUE : FALSE);
}

// The 3D part of one frame as the frame driver draws it, without the overlay and present; then
// the back buffer's colour, depth and stencil read back (`pixels` of each).
inline void drawScenePasses(Scene& scene, size_t pixels, std::vector<DWORD>& colors, std::vector<float>& depths,
                            std::vector<BYTE>& stencils)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xff000000, 1.0f, 128);
    device->BeginScene();
    device->SetRenderState(D3DRS_FILLMODE, scene.wireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    if (scene.cullFace) {
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    }
    scene.renderPasses();
    device->EndScene();
    ASSERT_TRUE(kx::testing::readBackBuffer(device, &colors, &depths, &stencils));
    ASSERT_EQ(colors.size(), pixels);
    ASSERT_EQ(stencils.size(), pixels);
}

class SceneRender : public ::testing::Test {
protected:
    // `pixelShaders` false starts a device that reports none, as KALVEX_PIXEL_SHADER_VERSION=0 does.
    void startScene(bool pixelShaders = true)
    {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display";
        }
        ASSERT_NO_FATAL_FAILURE(openScene("scene render test", width, height, pixelShaders, window, scene));
        holdCameraAndLight(Vec3{-3.5f, 2.5f, 1.0f});
    }

    void TearDown() override
    {
        scene.reset();
        test::releaseWindowAndDevice(&window, &direct3d, &device);
        mainWindow = nullptr;
        unsetenv("KALVEX_PIXEL_SHADER_VERSION");
    }

    // The home view (eye at (0, 7, 8.660254) looking 30 degrees down at (0, 2, 0)), the menu
    // shown so that the camera stands still, and the light at `light`, not moving.
    void holdCameraAndLight(Vec3 light)
    {
        Camera& camera = scene->camera;
        camera.reset();
        camera.position = camera.target - camera.direction * camera.distance;
        scene->menuShown = TRUE;
        scene->lightMoving = FALSE;
        scene->setLightPosition = FALSE;
        scene->lightPosition = light;
    }

    // The 3D part of one frame as the frame driver draws it, without the overlay and present;
    // then the buffers are read back.
    void drawPasses() { drawScenePasses(*scene, static_cast<size_t>(width * height), colors, depths, stencils); }

    // Where a point of the world lands on the back buffer under the camera of the last frame.
    Pixel project(Vec3 point)
    {
        scene->camera.applyViewMatrix();
        D3DMATRIX world{};
        D3DMATRIX projection{};
        device->GetTransform(D3DTS_WORLD, &world);
        device->GetTransform(D3DTS_PROJECTION, &projection);
        const float in[4] = {point.x, point.y, point.z, 1};
        float clip[4];
        transformPoint(matrixMultiply(world, projection), in, clip);
        Pixel p;
        p.x = static_cast<int>((clip[0] / clip[3] + 1) / 2 * width);
        p.y = static_cast<int>((1 - clip[1] / clip[3]) / 2 * height);
        p.depth = clip[2] / clip[3];
        return p;
    }

    // The eye at `eye` looking at `target`, upright.
    void look(Vec3 eye, Vec3 target) { placeCamera(scene->camera, eye, target); }

    size_t at(const Pixel& p) const { return static_cast<size_t>(p.y) * width + static_cast<size_t>(p.x); }
    DWORD color(const Pixel& p) const { return colors[at(p)]; }
    BYTE stencil(const Pixel& p) const { return stencils[at(p)]; }
    // True when the point is what the camera sees at its pixel (nothing in front of it).
    bool seen(const Pixel& p) const
    {
        return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height && std::abs(depths[at(p)] - p.depth) < 2e-4f;
    }

    HWND window = nullptr;
    std::unique_ptr<Scene> scene;
    std::vector<DWORD> colors;
    std::vector<float> depths;
    std::vector<BYTE> stencils;
};

inline std::string describe(const ShadowTechnique& t)
{
    return std::string(shadowCountingName(t.counting)) + " " + stencilPassesName(t.stencil) + " " +
           volumeExtrusionName(t.extrusion);
}

// The twelve techniques, each two-pass one just before its two-sided twin.
inline std::vector<ShadowTechnique> everyTechnique()
{
    std::vector<ShadowTechnique> all;
    for (ShadowCounting c : {ShadowCounting::DepthFail, ShadowCounting::DepthPass, ShadowCounting::Automatic}) {
        for (VolumeExtrusion e : {VolumeExtrusion::Processor, VolumeExtrusion::VertexProgram}) {
            for (StencilPasses s : {StencilPasses::TwoPass, StencilPasses::TwoSided}) {
                all.push_back(ShadowTechnique{c, s, e});
            }
        }
    }
    return all;
}

inline int channel(DWORD color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }
inline int brightness(DWORD color) { return channel(color, 16) + channel(color, 8) + channel(color, 0); }

}  // namespace rendertest
