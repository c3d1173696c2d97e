// The stencil passes over the caster's shadow volumes in the technique chosen, the keys that choose
// it and the lines that name it.
//
// Every technique leaves the same count where the eye is outside every volume: 128 plus the back
// faces minus the front faces of the volumes between the surface and infinity (depth-fail), or,
// the same number, the front faces minus the back faces between the eye and the surface
// (depth-pass). The volumes are wound like the box, so on screen their front faces turn
// counter-clockwise: culling CW keeps them, and two-sided stencil gives them the CCW operations.
// Wrapping INCR and DECR commute, so one two-sided pass ends where the two culled passes end.
#include "scene/shadow_technique_passes.h"

#include "app/process/globals.h"
#include "math/matrix.h"
#include "model/frustum.h"
#include "model/near_clip.h"
#include "model/shadow_caster.h"
#include "scene/render_state.h"

#include <cstdio>

namespace {

const char* const extrusionVSFile = "Shaders/020_Kalvex/vs11_shadow_volume_extrusion.txt";
constexpr DWORD extrusionConstants = 8;  // c8 (distance, 0, 1, 0), c9 the colour when shown

}  // namespace

void ShadowTechniquePasses::start(const ShadowTechnique& chosen, bool twoSidedCapable)
{
    technique = chosen;
    twoSidedStencilCapable = twoSidedCapable;
}

Model::VolumeDraw ShadowTechniquePasses::volumeDraw(Model& caster, bool caps, const Vec3& light)
{
    Model::VolumeDraw how;
    how.caps = caps;
    if (technique.extrusion != VolumeExtrusion::VertexProgram) {
        return how;
    }
    // Made on first use; a program or geometry that cannot be made leaves the processor's volumes.
    if (volumeExtrusionVS.handle == 0 && !volumeExtrusionVS.create(extrusionVSFile, volumeVertexDeclaration, nullptr)) {
        technique.extrusion = VolumeExtrusion::Processor;
        return how;
    }
    if (!caster.buildExtrusionBuffers()) {
        technique.extrusion = VolumeExtrusion::Processor;
        return how;
    }
    how.extrusionProgram = volumeExtrusionVS.handle;
    how.light = light;
    return how;
}

void ShadowTechniquePasses::writeExtrusionConstants(const D3DMATRIX& modelToClip, const Vec3& light, const float color[4])
{
    D3DMATRIX transposed = matrixTranspose(modelToClip);
    device->SetVertexShaderConstant(0, &transposed, 4);
    const float light4[4] = {light.x, light.y, light.z, 1};
    device->SetVertexShaderConstant(4, light4, 1);
    const float extrusion[4] = {shadowExtrusion, 0, 1, 0};
    device->SetVertexShaderConstant(extrusionConstants, extrusion, 1);
    device->SetVertexShaderConstant(extrusionConstants + 1, color, 1);
}

void ShadowTechniquePasses::countVolumes(Model& caster, const Vec3& light, const D3DMATRIX& modelToClip, bool countPixels,
                                         FramePasses& passes)
{
    countingUsed = technique.counting;
    if (countingUsed == ShadowCounting::Automatic) {
        countingUsed = nearClipMayBeShadowed(modelToClip, light, caster.boundsMin, caster.boundsMax)
                           ? ShadowCounting::DepthFail
                           : ShadowCounting::DepthPass;
    }
    const bool depthFail = countingUsed == ShadowCounting::DepthFail;
    Model::VolumeDraw how = volumeDraw(caster, depthFail, light);
    if (how.extrusionProgram != 0) {
        const float black[4] = {0, 0, 0, 1};
        writeExtrusionConstants(modelToClip, light, black);
        // Each pass that culls one winding draws only the caps it keeps.
        how.eye = eyeOf(modelToClip);
    }
    // Depth-fail counts the fragments behind the surface, depth-pass those in front of it.
    const DWORD frontFaces = depthFail ? D3DSTENCILOP_DECR : D3DSTENCILOP_INCR;
    const DWORD backFaces = depthFail ? D3DSTENCILOP_INCR : D3DSTENCILOP_DECR;
    auto behind = [&](DWORD op) { return depthFail ? op : static_cast<DWORD>(D3DSTENCILOP_KEEP); };
    auto inFront = [&](DWORD op) { return depthFail ? static_cast<DWORD>(D3DSTENCILOP_KEEP) : op; };
    // One stencil pass over the volumes, a pass of the frame of its own: with caps (depth-fail)
    // or their sides alone.
    bool drawn = false;
    auto countPass = [&](FramePass pass, DWORD cull) {
        drawn = passes.begins(pass, how.caps ? VolumePart::SidesAndCaps : VolumePart::Sides);
        if (drawn) {
            Model::VolumeDraw culled = how;
            culled.cull = cull;
            caster.drawShadowVolumes(culled);
        }
    };
    // The operations of the faces drawn next: `op` where they count, KEEP elsewhere.
    auto countWith = [&](DWORD op) {
        setState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        setState(D3DRS_STENCILZFAIL, behind(op));
        setState(D3DRS_STENCILPASS, inFront(op));
    };

    setState(D3DRS_COLORWRITEENABLE, 0);
    if (twoSidedInUse()) {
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
        countPass(FramePass::BothFaces, D3DCULL_NONE);
        setState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
    } else {
        setState(D3DRS_CULLMODE, D3DCULL_CW);
        setState(D3DRS_ZWRITEENABLE, FALSE);
        setState(D3DRS_STENCILENABLE, TRUE);
        countWith(frontFaces);
        setState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        setState(D3DRS_STENCILREF, 0);
        countPass(FramePass::FrontFaces, D3DCULL_CW);
        setState(D3DRS_CULLMODE, D3DCULL_CCW);
        countWith(backFaces);
        countPass(FramePass::BackFaces, D3DCULL_CCW);
    }
    // The count belongs to the last stencil pass: a held frame that stops before it has none.
    if (countPixels && drawn) {
        volumePixels.count(caster, how);
    }
}

void ShadowTechniquePasses::switchOnKeys()
{
    if (KeyState[VK_F5]) {
        KeyState[VK_F5] = 0;
        technique.counting = static_cast<ShadowCounting>((static_cast<int>(technique.counting) + 1) % 3);
    }
    if (KeyState[VK_F6]) {
        KeyState[VK_F6] = 0;
        // A device without two-sided stencil keeps the two passes.
        if (twoSidedStencilCapable) {
            technique.stencil =
                technique.stencil == StencilPasses::TwoPass ? StencilPasses::TwoSided : StencilPasses::TwoPass;
        }
    }
    if (KeyState[VK_F7]) {
        KeyState[VK_F7] = 0;
        technique.extrusion = technique.extrusion == VolumeExtrusion::Processor ? VolumeExtrusion::VertexProgram
                                                                                : VolumeExtrusion::Processor;
    }
}

void ShadowTechniquePasses::drawStatusLines(BitmapFont& font, int row)
{
    const bool twoSided = twoSidedInUse();
    int written = std::snprintf(statusText, sizeof statusText, "shadows: %s", shadowCountingName(technique.counting));
    if (technique.counting == ShadowCounting::Automatic && written > 0) {
        written += std::snprintf(statusText + written, sizeof statusText - written, " (%s)",
                                 shadowCountingName(countingUsed));
    }
    if (written > 0 && static_cast<size_t>(written) < sizeof statusText) {
        std::snprintf(statusText + written, sizeof statusText - written, ", %s, %s",
                      stencilPassesName(twoSided ? StencilPasses::TwoSided : StencilPasses::TwoPass),
                      volumeExtrusionName(technique.extrusion));
    }
    font.drawText(0, row, statusText, 0);
    if (volumePixels.pixels >= 0) {
        font.drawInt(0, row + 1, static_cast<int>(volumePixels.pixels), "volume pixels:");
    } else {
        font.drawText(0, row + 1, volumePixels.unavailable ? "volume pixels: not counted" : "volume pixels:", 0);
    }
}
