// The stencil passes over the box's shadow volumes, in the technique chosen, and the count of the
// pixels they touch.
//
// Every technique leaves the same count where the eye is outside every volume: 128 plus the back
// faces minus the front faces of the volumes between the surface and infinity (depth-fail), or,
// the same number, the front faces minus the back faces between the eye and the surface
// (depth-pass). The volumes are wound like the box, so on screen their front faces turn
// counter-clockwise: culling CW keeps them, and two-sided stencil gives them the CCW operations.
// Wrapping INCR and DECR commute, so one two-sided pass ends where the two culled passes end.
#include "scene/scene.h"

#include "app/process/globals.h"
#include "math/matrix.h"
#include "model/near_clip.h"
#include "model/shadow_caster.h"

#include <cstdio>

namespace {

const char* const extrusionVSFile = "Shaders/020_Kalvex/vs11_shadow_volume_extrusion.txt";
constexpr DWORD extrusionConstants = 8;  // c8 (distance, 0, 1, 0), c9 the colour when shown

void setState(D3DRENDERSTATETYPE state, DWORD value) { device->SetRenderState(state, value); }

}  // namespace

Model::VolumeDraw Scene::volumeDraw(bool caps)
{
    Model::VolumeDraw how;
    how.caps = caps;
    if (shadowTechnique.extrusion != VolumeExtrusion::VertexProgram) {
        return how;
    }
    // Made on first use; a program or geometry that cannot be made leaves the processor's volumes.
    if (volumeExtrusionVS.handle == 0 && !volumeExtrusionVS.create(extrusionVSFile, volumeVertexDeclaration, nullptr)) {
        shadowTechnique.extrusion = VolumeExtrusion::Processor;
        return how;
    }
    if (!box.buildExtrusionBuffers()) {
        shadowTechnique.extrusion = VolumeExtrusion::Processor;
        return how;
    }
    how.extrusionProgram = volumeExtrusionVS.handle;
    return how;
}

void Scene::writeExtrusionConstants(const D3DMATRIX& modelToClip, const float color[4])
{
    D3DMATRIX transposed = matrixTranspose(modelToClip);
    device->SetVertexShaderConstant(0, &transposed, 4);
    const float light4[4] = {lightPosition.x, lightPosition.y, lightPosition.z, 1};
    device->SetVertexShaderConstant(4, light4, 1);
    const float extrusion[4] = {shadowExtrusion, 0, 1, 0};
    device->SetVertexShaderConstant(extrusionConstants, extrusion, 1);
    device->SetVertexShaderConstant(extrusionConstants + 1, color, 1);
}

void Scene::shadowVolumePasses(const D3DMATRIX& modelToClip)
{
    countingUsed = shadowTechnique.counting;
    if (countingUsed == ShadowCounting::Automatic) {
        countingUsed = nearClipMayBeShadowed(modelToClip, lightPosition, box.boundsMin, box.boundsMax)
                           ? ShadowCounting::DepthFail
                           : ShadowCounting::DepthPass;
    }
    const bool depthFail = countingUsed == ShadowCounting::DepthFail;
    const Model::VolumeDraw how = volumeDraw(depthFail);
    if (how.extrusionProgram != 0) {
        const float black[4] = {0, 0, 0, 1};
        writeExtrusionConstants(modelToClip, black);
    }
    // Depth-fail counts the fragments behind the surface, depth-pass those in front of it.
    const DWORD frontFaces = depthFail ? D3DSTENCILOP_DECR : D3DSTENCILOP_INCR;
    const DWORD backFaces = depthFail ? D3DSTENCILOP_INCR : D3DSTENCILOP_DECR;
    auto behind = [&](DWORD op) { return depthFail ? op : static_cast<DWORD>(D3DSTENCILOP_KEEP); };
    auto inFront = [&](DWORD op) { return depthFail ? static_cast<DWORD>(D3DSTENCILOP_KEEP) : op; };
    // The operations of the faces drawn next: `op` where they count, KEEP elsewhere.
    auto countWith = [&](DWORD op) {
        setState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        setState(D3DRS_STENCILZFAIL, behind(op));
        setState(D3DRS_STENCILPASS, inFront(op));
    };

    setState(D3DRS_COLORWRITEENABLE, 0);
    if (shadowTechnique.stencil == StencilPasses::TwoSided && twoSidedStencilCapable) {
        setState(D3DRS_CULLMODE, D3DCULL_NONE);
        setState(D3DRS_ZWRITEENABLE, FALSE);
        setState(D3DRS_STENCILENABLE, TRUE);
        setState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
        // Clockwise faces, the volumes' back faces, take the ordinary operations.
        countWith(backFaces);
        setState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        setState(D3DRS_STENCILREF, 0);
        setState(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP);
        setState(D3DRS_CCW_STENCILZFAIL, behind(frontFaces));
        setState(D3DRS_CCW_STENCILPASS, inFront(frontFaces));
        setState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
        box.drawShadowVolumes(how);
        setState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
    } else {
        setState(D3DRS_CULLMODE, D3DCULL_CW);
        setState(D3DRS_ZWRITEENABLE, FALSE);
        setState(D3DRS_STENCILENABLE, TRUE);
        countWith(frontFaces);
        setState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        setState(D3DRS_STENCILREF, 0);
        box.drawShadowVolumes(how);
        setState(D3DRS_CULLMODE, D3DCULL_CCW);
        countWith(backFaces);
        box.drawShadowVolumes(how);
    }
    if (printStatistics || measureVolumePixels) {
        countVolumePixels(how);
    }
}

// The pixels touched are every fragment the passes rasterise, whether it then passed the depth
// test or not: the volumes drawn once more, unculled, without depth test or writes of any kind,
// inside an occlusion query. The query read is the one issued a frame earlier, which is finished
// by now, so the count never waits for the frame being drawn.
void Scene::countVolumePixels(const Model::VolumeDraw& how)
{
    if (volumeQueryUnavailable) {
        return;
    }
    const int slot = static_cast<int>(passFrame & 1);
    for (IDirect3DQuery9*& query : volumeQueries) {
        if (query == nullptr && FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query))) {
            query = nullptr;
            volumeQueryUnavailable = true;
            volumePixels = -1;
            return;
        }
    }
    IDirect3DQuery9* previous = volumeQueries[slot ^ 1];
    if (volumeQueryFrame[slot ^ 1] == passFrame - 1) {
        DWORD pixels = 0;
        HRESULT result = S_FALSE;
        while ((result = previous->GetData(&pixels, sizeof pixels, D3DGETDATA_FLUSH)) == S_FALSE) {
        }
        volumePixels = result == S_OK ? static_cast<long long>(pixels) : -1;
    }
    Model::VolumeDraw counting = how;
    counting.counted = false;
    IDirect3DQuery9* query = volumeQueries[slot];
    query->Issue(D3DISSUE_BEGIN);
    setState(D3DRS_ZENABLE, D3DZB_FALSE);
    setState(D3DRS_STENCILENABLE, FALSE);
    setState(D3DRS_CULLMODE, D3DCULL_NONE);
    box.drawShadowVolumes(counting);
    query->Issue(D3DISSUE_END);
    setState(D3DRS_ZENABLE, D3DZB_TRUE);
    setState(D3DRS_STENCILENABLE, TRUE);
    volumeQueryFrame[slot] = passFrame;
}

void Scene::switchShadowTechnique()
{
    if (KeyState[VK_F5]) {
        KeyState[VK_F5] = 0;
        shadowTechnique.counting = static_cast<ShadowCounting>((static_cast<int>(shadowTechnique.counting) + 1) % 3);
    }
    if (KeyState[VK_F6]) {
        KeyState[VK_F6] = 0;
        // A device without two-sided stencil keeps the two passes.
        if (twoSidedStencilCapable) {
            shadowTechnique.stencil = shadowTechnique.stencil == StencilPasses::TwoPass ? StencilPasses::TwoSided
                                                                                       : StencilPasses::TwoPass;
        }
    }
    if (KeyState[VK_F7]) {
        KeyState[VK_F7] = 0;
        shadowTechnique.extrusion = shadowTechnique.extrusion == VolumeExtrusion::Processor
                                        ? VolumeExtrusion::VertexProgram
                                        : VolumeExtrusion::Processor;
    }
}

void Scene::drawShadowTechnique()
{
    const bool twoSided = shadowTechnique.stencil == StencilPasses::TwoSided && twoSidedStencilCapable;
    int written = std::snprintf(techniqueText, sizeof techniqueText, "shadows: %s", shadowCountingName(shadowTechnique.counting));
    if (shadowTechnique.counting == ShadowCounting::Automatic && written > 0) {
        written += std::snprintf(techniqueText + written, sizeof techniqueText - written, " (%s)",
                                 shadowCountingName(countingUsed));
    }
    if (written > 0 && static_cast<size_t>(written) < sizeof techniqueText) {
        std::snprintf(techniqueText + written, sizeof techniqueText - written, ", %s, %s",
                      stencilPassesName(twoSided ? StencilPasses::TwoSided : StencilPasses::TwoPass),
                      volumeExtrusionName(shadowTechnique.extrusion));
    }
    // Under the three statistics lines, or under the camera's four when those are shown too.
    const int row = printVariables ? 8 : 4;
    font.drawText(0, row, techniqueText, 0);
    if (volumePixels >= 0) {
        font.drawInt(0, row + 1, static_cast<int>(volumePixels), "volume pixels:");
    } else {
        font.drawText(0, row + 1, volumeQueryUnavailable ? "volume pixels: not counted" : "volume pixels:", 0);
    }
}
