#include "scene/scene.h"

#include "app/process/globals.h"
#include "app/process/startup_report.h"
#include "math/matrix.h"
#include "platform/d3dx8.h"
#include "scene/model_choice.h"

#include <cmath>

namespace {

constexpr float fieldOfView = 0.7853982f;  // pi / 4, vertical
constexpr float nearPlane = 0.1f;
constexpr float farPlane = 100.0f;

const char* const cubeNormalizerVSFile = "Shaders/020_Kalvex/vs10_Diffuse_Specular_with_cubemap_normalizer.txt";
const char* const ambientDiffusePSFile = "Shaders/020_Kalvex/ps11_2_AD_cube_normalizer.txt";
const char* const ambientDiffuseSpecularPSFile = "Shaders/020_Kalvex/ps11_4_ADS16_cube_normalizer.txt";
const char* const attenuationVSFile = "Shaders/020_Kalvex/vs10_Diffuse_Specular_attenuation_for_ps11_cn.txt";
const char* const attenuatedDiffusePSFile = "Shaders/020_Kalvex/ps11_9_AD_cn_attenuation_1.txt";
const char* const attenuatedSpecularPSFile = "Shaders/020_Kalvex/ps11_9_ADS16_cn_attenuation_1.txt";

// Pixel shader 1.1 or higher: a nonzero major version that is not exactly 1.0.
bool pixelShader11Capable(DWORD version)
{
    DWORD majorMinor = version & 0xFFFF;
    return (majorMinor & 0xFF00) != 0 && majorMinor != 0x0100;
}

D3DCOLORVALUE colorValue(float r, float g, float b, float a) { return D3DCOLORVALUE{r, g, b, a}; }

}  // namespace

Scene::Scene() { activeCamera = &camera; }

Scene::~Scene()
{
    if (helpPanel != nullptr) {
        helpPanel->Release();
        helpPanel = nullptr;
    }
    // The frame hid the cursor when it hid the menu.
    if (!menuShown) {
        ShowCursor(TRUE);
    }
    // The members follow, in reverse declaration order.
}

bool Scene::init()
{
    const StartupTimer startupTimer(StartupStep::SceneInit);
    menuShown = TRUE;
    perPixelCapable = pixelShader11Capable(deviceCaps.PixelShaderVersion) ? TRUE : FALSE;
    perPixelLighting = perPixelCapable;
    frameRate = 200;
    frameTime = 0.005f;
    shadows.start(startShadowTechnique, (deviceCaps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) != 0);
    views.start(startLearnerViews);
    framePasses.holdAfterFrames = startHoldAfterFrames;
    setupDeviceState();

    if (!font.load("data/font.bmp")) {
        return false;
    }

    // The programs and the cube map exist only where pixel shader 1.1 can run them.
    if (perPixelCapable) {
        if (!cubeNormalizerVS.create(cubeNormalizerVSFile, modelVertexDeclaration, nullptr) ||
            !attenuationVS.create(attenuationVSFile, modelVertexDeclaration, nullptr) ||
            !ambientDiffusePS.create(ambientDiffusePSFile, nullptr) ||
            !ambientDiffuseSpecularPS.create(ambientDiffuseSpecularPSFile, nullptr) ||
            !attenuatedDiffusePS.create(attenuatedDiffusePSFile, nullptr) ||
            !attenuatedSpecularPS.create(attenuatedSpecularPSFile, nullptr)) {
            return false;
        }
        // Fails on a device without cube textures, and with it the start-up.
        if (!normalizationCubeMap.buildNormalizationCubeMap(64)) {
            return false;
        }
    }

    // Content: both models with the full mip chain, axes swapped into the demo's and a tenth of
    // the file's scale; only the box casts a shadow. Its volumes hold for any mesh: the stock box
    // is closed and keeps the described construction, an open model gets one that holds for it.
    box.volumesForAnyMesh = true;
    if (!createHelpPanel(10, 555, 720, 230, 0.6f) ||
        !room.load("data/020dxmodel/room.ase", 0, true, 0.1f, false, false) ||
        !placeModelFile(startModelFile) || !lightMarker.build(10, 20, 0.1f)) {
        return false;
    }
    // Writes the defaults of every option the menus are bound to.
    if (!buildMenus()) {
        return false;
    }

    // The orbit camera looks down at the room's centre from above the door side.
    activeCamera = &camera;
    camera.startMouseLook();
    camera.setDefaultKeys();
    camera.homePosition = Vec3{0, 5, 10};
    constexpr float tilt = -0.5235987715423107f;  // -30 degrees about the x axis
    auto tiltAboutX = [](Vec3 v) {
        float c = std::cos(tilt);
        float s = std::sin(tilt);
        return Vec3{v.x, v.y * c - v.z * s, v.z * c + v.y * s};
    };
    camera.homeDirection = tiltAboutX(Vec3{0, 0, -1});
    camera.homeUp = tiltAboutX(Vec3{0, 1, 0});
    camera.homeRight = Vec3{1, 0, 0};
    camera.homeTarget = Vec3{0, 2, 0};
    camera.homeDistance = 10;
    menuCursor = camera.savedCursor;
    camera.reset();
    camera.update(200, 257);

    lightPosition = Vec3{0, 2.5f, 3.5f};
    return true;
}

void Scene::setupDeviceState()
{
    if (startupSettings.fullScreen) {
        setProjection(startupSettings.width, startupSettings.height);
    } else {
        RECT client{0, 0, 0, 0};
        GetClientRect(mainWindow, &client);
        setProjection(client.right - client.left, client.bottom - client.top);
    }

    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);

    // The camera writes its matrix into the world transform; the view stays identity.
    D3DMATRIX identity = matrixIdentity();
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_WORLD, &identity);

    D3DMATERIAL8 material{};
    material.Diffuse = colorValue(1, 1, 1, 1);
    material.Ambient = colorValue(1, 1, 1, 1);
    device->SetMaterial(&material);

    light = D3DLIGHT8{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = colorValue(1, 1, 1, 1);
    light.Specular = colorValue(1, 1, 1, 1);
    light.Ambient = colorValue(0, 0, 0, 1);
    light.Position = D3DVECTOR{0, 0, -10};
    light.Direction = D3DVECTOR{0, 0, 1};
    light.Range = 1000;
    light.Attenuation0 = 1;
    device->SetLight(0, &light);
    device->LightEnable(0, FALSE);

    device->SetRenderState(D3DRS_AMBIENT, 0xff4c4c4c);

    for (DWORD stage = 0; stage < deviceCaps.MaxSimultaneousTextures; ++stage) {
        device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
        // Stages 3 and up hold the cube map's neighbours and the attenuation lookups.
        if (stage >= 3) {
            device->SetTextureStageState(stage, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
            device->SetTextureStageState(stage, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
        }
        device->SetTextureStageState(stage, D3DTSS_MAXANISOTROPY, 16);
    }

    device->SetRenderState(D3DRS_LIGHTING, FALSE);
}

void Scene::setProjection(int width, int height)
{
    // A minimised window reports a zero size: nothing is drawn then, and the next size message
    // brings the real one, so the last projection simply stays.
    if (width <= 0 || height <= 0) {
        return;
    }
    D3DMATRIX projection{};
    D3DXMatrixPerspectiveFovLH(&projection, fieldOfView, static_cast<float>(width) / static_cast<float>(height), nearPlane,
                     farPlane);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}
