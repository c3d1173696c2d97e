// The 3D passes of a frame. Order of the passes and why:
//   1. ambient: both models with ambient light only; this also fills the depth buffer;
//   2. the stencil passes over the box's shadow volumes, no colour, counting around the cleared
//      value 128: by default two passes with depth-fail counting (faces kept by CW culling
//      decrement, by CCW culling increment); the other techniques are in shadow_technique_passes.cpp;
//   3. the lit pass, only where the stencil is still 128 (outside every volume), in one of three
//      variants: A shader programs, B DOT3 texture stages, C the fixed-function light;
//   4. optionally the volumes themselves, additively;
//   5. the light marker.
// Each pass tells framePasses that it begins once its states are set, and draws only when told
// to: a held frame draws its first passes and sets the states of all of them.
#include "scene/scene.h"

#include "app/process/globals.h"
#include "math/angles.h"
#include "math/color.h"
#include "math/matrix.h"
#include "scene/render_state.h"

#include <cmath>

namespace {

constexpr float menuStep = 0.02f;
constexpr float lightDegreesPerSecond = 30.0f;
constexpr int cameraMode = 257;
constexpr DWORD defaultAmbient = 0xff4c4c4c;

// The eye in the world of the models: the translation row of the inverse of the camera matrix.
Vec3 eyePosition(const Camera& camera)
{
    D3DMATRIX view{};
    const Vec3 back = -camera.direction;
    const Vec3 columns[3] = {camera.right, camera.up, back};
    for (int c = 0; c < 3; ++c) {
        view.m[0][c] = columns[c].x;
        view.m[1][c] = columns[c].y;
        view.m[2][c] = columns[c].z;
    }
    view.m[3][0] = -dot(camera.position, camera.right);
    view.m[3][1] = -dot(camera.position, camera.up);
    view.m[3][2] = dot(camera.position, camera.direction);
    view.m[3][3] = 1;
    D3DMATRIX inverse{};
    if (!matrixInverse(view, &inverse)) {
        return camera.position;  // a degenerate frame: the position itself is the answer
    }
    return Vec3{inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]};
}

}  // namespace

void Scene::writeVertexProgramConstants(const D3DMATRIX& modelToClip)
{
    D3DMATRIX transposed = matrixTranspose(modelToClip);
    device->SetVertexShaderConstant(0, &transposed, 4);
    const float light4[4] = {lightPosition.x, lightPosition.y, lightPosition.z, 1};
    device->SetVertexShaderConstant(4, light4, 1);
    const float half[4] = {0.5f, 0.5f, 0.5f, 0};
    device->SetVertexShaderConstant(5, half, 1);
    Vec3 eye = eyePosition(*activeCamera);
    const float eye4[4] = {eye.x, eye.y, eye.z, 1};
    device->SetVertexShaderConstant(6, eye4, 1);
    const float scale[4] = {0.1f, 0, 0, 0};
    device->SetVertexShaderConstant(7, scale, 1);
}

void Scene::litPassPrograms(const D3DMATRIX& modelToClip, bool drawn)
{
    writeVertexProgramConstants(modelToClip);
    device->SetPixelShaderConstant(0, ambientColor, 1);
    device->SetPixelShaderConstant(1, diffuseColor, 1);
    device->SetPixelShaderConstant(2, specularColor, 1);

    IDirect3DBaseTexture8* cube = normalizationCubeMap.cubeTexture;
    if (attenuation) {
        device->SetVertexShader(attenuationVS.handle);
        device->SetPixelShader(attenuatedDiffusePS.handle);
        device->SetTexture(2, cube);
        if (drawn) {
            room.drawPerPixel(false);
        }
        device->SetPixelShader(attenuatedSpecularPS.handle);
        device->SetTexture(2, cube);
        if (drawn) {
            box.drawPerPixel(false);
        }
    } else {
        device->SetVertexShader(cubeNormalizerVS.handle);
        device->SetPixelShader(ambientDiffusePS.handle);
        device->SetTexture(2, cube);
        if (drawn) {
            room.drawPerPixel(false);
        }
        device->SetPixelShader(ambientDiffuseSpecularPS.handle);
        device->SetTexture(2, cube);
        device->SetTexture(3, cube);
        if (drawn) {
            box.drawPerPixel(false);
        }
    }
    device->SetPixelShader(0);
    for (DWORD stage = 0; stage < 4; ++stage) {
        device->SetTexture(stage, nullptr);
    }
}

void Scene::litPassDot3(const D3DMATRIX& modelToClip, bool drawn)
{
    // The models' own light-vector programs read the same constants; attenuation has no part here.
    writeVertexProgramConstants(modelToClip);
    setState(D3DRS_ALPHABLENDENABLE, TRUE);
    setState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    setState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    framePasses.drawsWith();
    if (drawn) {
        room.drawFixed(Dot3Mode, room.diffuseProgram.handle);
        box.drawFixed(Dot3Mode, box.diffuseProgram.handle);
    }
    setState(D3DRS_ALPHABLENDENABLE, FALSE);
}

void Scene::litPassFixed(const D3DMATRIX& world, bool drawn)
{
    light.Diffuse.r = diffuseColor[0];
    light.Diffuse.g = diffuseColor[1];
    light.Diffuse.b = diffuseColor[2];
    light.Specular.r = specularColor[0];
    light.Specular.g = specularColor[1];
    light.Specular.b = specularColor[2];
    const float light4[4] = {lightPosition.x, lightPosition.y, lightPosition.z, 1};
    float placed[4];
    transformPoint(world, light4, placed);
    light.Position = D3DVECTOR{placed[0], placed[1], placed[2]};
    light.Attenuation0 = 1;
    light.Attenuation1 = 0;
    light.Attenuation2 = attenuation ? 0.1f : 0.0f;
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    setState(D3DRS_LIGHTING, TRUE);
    setState(D3DRS_AMBIENT, packColor(ambientColor));

    // The room takes the material last set: no specular part.
    if (drawn) {
        room.drawFixed(TextureMode, modelVertexFormat);
    }

    // Only the box shows highlights.
    D3DMATERIAL8 material{};
    material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    material.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
    material.Specular = D3DCOLORVALUE{1, 1, 1, 1};
    material.Power = 16;
    device->SetMaterial(&material);
    setState(D3DRS_SPECULARENABLE, TRUE);
    if (drawn) {
        box.drawFixed(TextureMode, modelVertexFormat);
    }

    setState(D3DRS_SPECULARENABLE, FALSE);
    setState(D3DRS_LIGHTING, FALSE);
    device->LightEnable(0, FALSE);
    material.Specular.r = 0;
    material.Specular.g = 0;
    material.Specular.b = 0;
    device->SetMaterial(&material);
}

void Scene::renderPasses()
{
    activeCamera = &camera;
    // While the menu is shown the camera stands still and the shortcut keys belong to the menu.
    // A held frame keeps its camera and its light; the options still change.
    const bool held = framePasses.held();
    if (!menuShown) {
        menus[englishLanguage ? 0 : 1].applyShortcuts(menuStep);
        if (!held) {
            camera.update(frameRate, cameraMode);
        }
    }
    bool lightHeld = false;
    views.placeEye(camera, lightPosition, box, lightHeld);
    camera.applyViewMatrix();

    D3DMATRIX world{};
    D3DMATRIX projection{};
    device->GetTransform(D3DTS_WORLD, &world);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    const D3DMATRIX modelToClip = matrixMultiply(world, projection);
    room.updateVisibility(modelToClip);
    box.updateVisibility(modelToClip);

    // A light that follows the eye still turns by this frame's angle.
    if (setLightPosition && !lightHeld && !held) {
        lightPosition = camera.position;
    }
    if (lightMoving && !lightHeld && !held) {
        float a = frameTime * lightDegreesPerSecond * radiansPerDegree;
        float c = std::cos(a);
        float s = std::sin(a);
        float x = lightPosition.x * c + lightPosition.z * s;
        float z = lightPosition.z * c - lightPosition.x * s;
        lightPosition.x = x;
        lightPosition.z = z;
    }
    // Volumes extruded by the program need no rebuild; the processor's catch up when chosen again.
    shadows.volumePixels.frameStarts();
    if (shadows.technique.extrusion == VolumeExtrusion::Processor) {
        box.updateShadow(lightPosition);
    }

    const DWORD cullAsSet = cullFace ? D3DCULL_CW : D3DCULL_NONE;
    setState(D3DRS_CULLMODE, cullAsSet);

    // Ambient pass; no light is enabled, so the models show ambient x texture. Depth test LESS
    // with writes on, as the last frame (or the start-up) left it.
    setState(D3DRS_AMBIENT, packColor(ambientColor));
    setState(D3DRS_LIGHTING, TRUE);
    if (framePasses.begins(FramePass::Ambient)) {
        room.drawFixed(TextureMode, modelVertexFormat);
        box.drawFixed(TextureMode, modelVertexFormat);
    }
    setState(D3DRS_LIGHTING, FALSE);

    // Stencil passes: only the stencil buffer changes.
    device->SetPixelShader(0);
    for (DWORD stage = 0; stage < 6; ++stage) {
        device->SetTexture(stage, nullptr);
    }
    shadows.countVolumes(box, lightPosition, modelToClip, printStatistics || shadows.measureVolumePixels, framePasses);

    // Lit pass: only where no volume left its count, on the surfaces the ambient pass laid down.
    setState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    setState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    setState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    setState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    setState(D3DRS_STENCILREF, clearStencil);
    setState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    setState(D3DRS_COLORWRITEENABLE, 0xffffffff);
    setState(D3DRS_ZBIAS, 2);
    setState(D3DRS_CULLMODE, cullAsSet);
    const bool litDrawn = framePasses.begins(FramePass::Lit);
    if (perPixelLighting && perPixelCapable) {
        litPassPrograms(modelToClip, litDrawn);
    } else if (perPixelLighting) {
        litPassDot3(modelToClip, litDrawn);
    } else {
        litPassFixed(world, litDrawn);
    }
    setState(D3DRS_ZBIAS, 0);
    setState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    setState(D3DRS_STENCILENABLE, FALSE);

    // The volumes made visible: dark red where CW culling keeps faces, dark cyan for the others.
    if (showShadowVolume) {
        setState(D3DRS_ALPHABLENDENABLE, TRUE);
        setState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        setState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        setState(D3DRS_LIGHTING, TRUE);
        // Drawn as counted: without caps under depth-pass, through the program when it extrudes.
        const Model::VolumeDraw how =
            shadows.volumeDraw(box, shadows.countingUsed == ShadowCounting::DepthFail, lightPosition);
        // Each side's colour as the ambient light of fixed-function drawing and as the extrusion
        // program's constant.
        struct ShownSide {
            FramePass pass;
            DWORD cull;
            D3DCOLOR ambient;
            float color[4];
        };
        const ShownSide sides[] = {
            {FramePass::ShownFrontFaces, D3DCULL_CW, 0xff190000, {25.0f / 255, 0, 0, 1}},
            {FramePass::ShownBackFaces, D3DCULL_CCW, 0xff001919, {0, 25.0f / 255, 25.0f / 255, 1}},
        };
        for (const ShownSide& side : sides) {
            setState(D3DRS_AMBIENT, side.ambient);
            setState(D3DRS_CULLMODE, side.cull);
            if (how.extrusionProgram != 0) {
                shadows.writeExtrusionConstants(modelToClip, lightPosition, side.color);
            }
            if (framePasses.begins(side.pass)) {
                box.drawShadowVolumes(how);
            }
        }
        setState(D3DRS_AMBIENT, 0xff000000);
        setState(D3DRS_LIGHTING, FALSE);
        setState(D3DRS_ALPHABLENDENABLE, FALSE);
        setState(D3DRS_CULLMODE, cullAsSet);
    }

    views.drawOverPicture(box, lightPosition, shadows.technique.extrusion);

    setState(D3DRS_ZFUNC, D3DCMP_LESS);
    setState(D3DRS_ZWRITEENABLE, TRUE);
    setState(D3DRS_FILLMODE, wireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);

    // The marker's origin goes to the light; the world keeps this matrix until the camera writes
    // its own again next frame.
    D3DMATRIX markerWorld{};
    device->GetTransform(D3DTS_WORLD, &markerWorld);
    const float light4[4] = {lightPosition.x, lightPosition.y, lightPosition.z, 1};
    float placed[4];
    transformPoint(markerWorld, light4, placed);
    for (int i = 0; i < 4; ++i) {
        markerWorld.m[3][i] = placed[i];
    }
    device->SetTransform(D3DTS_WORLD, &markerWorld);
    setState(D3DRS_LIGHTING, TRUE);
    setState(D3DRS_AMBIENT, 0xffffffff);
    if (framePasses.begins(FramePass::LightMarker)) {
        lightMarker.draw(lightMarkerVertexFormat);
    }
    setState(D3DRS_AMBIENT, defaultAmbient);
    setState(D3DRS_LIGHTING, FALSE);
}
