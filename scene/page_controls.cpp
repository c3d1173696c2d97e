#include "scene/page_controls.h"

#include "app/process/globals.h"
#include "scene/scene.h"

#include <cstdio>

int describeControls(const Scene& scene, char* text, size_t size)
{
    const FramePasses& passes = scene.framePasses;
    const bool held = passes.held();
    const int shown = passes.shown();
    const char* name = held && shown > 0 ? framePassName(passes.passAt(shown - 1), englishLanguage) : "";
    const ShadowTechniquePasses& shadows = scene.shadows;
    const int written = std::snprintf(
        text, size,
        "menu=%d volumes=%d counting=%s used=%s stencil=%s extrusion=%s view=%s eye=%d held=%d pass=%d passes=%d name=%s",
        scene.menuShown ? 1 : 0, scene.showShadowVolume ? 1 : 0, shadowCountingName(shadows.technique.counting),
        shadowCountingName(shadows.countingUsed),
        stencilPassesName(shadows.twoSidedInUse() ? StencilPasses::TwoSided : StencilPasses::TwoPass),
        volumeExtrusionName(shadows.technique.extrusion), learnerViewName(scene.views.view),
        scene.views.eyeInShadow ? 1 : 0, held ? 1 : 0, held ? shown : 0, passes.passCount(), name);
    return written < 0 ? 0 : written;
}

bool toggleShownVolumes(Scene& scene)
{
    for (MenuItem& item : scene.menus[englishLanguage ? 0 : 1].items) {
        if (item.intValue() == &scene.showShadowVolume) {
            item.activate();
            return true;
        }
    }
    return false;
}
