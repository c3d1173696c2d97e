// The shadow techniques beyond the demo's own (scene/shadow_technique.h names the choices): what
// the user chose, what the last frame counted with, what the device can do, the stencil passes
// that count the caster's volumes in the chosen way, and the status lines that name them.
#pragma once

#include "math/vector.h"
#include "model/model.h"
#include "platform/d3d8.h"
#include "scene/frame_passes.h"
#include "scene/shadow_technique.h"
#include "scene/volume_pixel_count.h"
#include "shader/programs.h"
#include "ui/bitmap_font.h"

class ShadowTechniquePasses {
public:
    // The choice every new scene starts with and whether the device has two-sided stencil.
    void start(const ShadowTechnique& chosen, bool twoSidedCapable);
    // F5 counting, F6 stencil passes, F7 extrusion: each press moves to the next choice.
    void switchOnKeys();
    // Two-sided stencil is chosen and the device has it.
    bool twoSidedInUse() const { return technique.stencil == StencilPasses::TwoSided && twoSidedStencilCapable; }

    // Counts the caster's volumes into the stencil buffer around clearStencil, colour writes off;
    // also their pixels when `countPixels`. Picks the counting of automatic mode for this frame.
    // Each stencil pass begins in `passes`, which tells whether it draws.
    void countVolumes(Model& caster, const Vec3& light, const D3DMATRIX& modelToClip, bool countPixels,
                      FramePasses& passes);
    // The drawing the technique asks for; makes the extrusion program on its first use, and falls
    // back to the processor's volumes when the program or its geometry cannot be made. The program
    // extrudes from `light` (model coordinates), for which the sides known to collapse are left out.
    Model::VolumeDraw volumeDraw(Model& caster, bool caps, const Vec3& light);
    // The extrusion program's constants: the matrix, the light, the distance, the colour shown.
    void writeExtrusionConstants(const D3DMATRIX& modelToClip, const Vec3& light, const float color[4]);

    // Two lines at `row`: the technique in use and the last frame's volume pixels.
    void drawStatusLines(BitmapFont& font, int row);

    ShadowTechnique technique;
    ShadowCounting countingUsed = ShadowCounting::DepthFail;
    bool twoSidedStencilCapable = false;
    // Also counted while the statistics are hidden (the frame benchmark's pixel figures).
    bool measureVolumePixels = false;
    VolumePixelCount volumePixels;
    VertexProgram volumeExtrusionVS;
    char statusText[100] = {};
};
