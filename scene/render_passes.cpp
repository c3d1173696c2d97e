// The 3D passes of a frame: camera and light motion, the ambient pass, the shadow volumes counted
// into the stencil buffer, the lit pass where the stencil is untouched, and the light marker.
#include "scene/scene.h"

#include "app/process/globals.h"
#include "math/matrix.h"

#include <cmath>

namespace {

constexpr float menuStep = 0.02f;
constexpr float lightDegreesPerSecond = 30.0f;
constexpr float radiansPerDegree = 0.017453292f;

}  // namespace

void Scene::renderPasses()
{
    activeCamera = &camera;
    // While the menu is shown the camera stands still.
    if (!menuShown) {
        camera.update(frameRate, 257);
    }
    camera.applyViewMatrix();

    if (setLightPosition) {
        lightPosition = camera.position;
    }
    if (lightMoving) {
        // Turns about the world vertical through the origin, keeping height and radius.
        float a = frameTime * lightDegreesPerSecond * radiansPerDegree;
        float c = std::cos(a);
        float s = std::sin(a);
        float x = lightPosition.x * c + lightPosition.z * s;
        float z = lightPosition.z * c - lightPosition.x * s;
        lightPosition.x = x;
        lightPosition.z = z;
    }

    device->SetRenderState(D3DRS_CULLMODE, cullFace ? D3DCULL_CW : D3DCULL_NONE);

    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_FILLMODE, wireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);

    // The marker's origin goes to the light, in the camera space that the world transform holds.
    D3DMATRIX world{};
    device->GetTransform(D3DTS_WORLD, &world);
    float light4[4] = {lightPosition.x, lightPosition.y, lightPosition.z, 1};
    float placed[4];
    transformPoint(world, light4, placed);
    for (int i = 0; i < 4; ++i) {
        world.m[3][i] = placed[i];
    }
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0xffffffff);
    lightMarker.draw(lightMarkerVertexFormat);
    device->SetRenderState(D3DRS_AMBIENT, 0xff4c4c4c);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
}
