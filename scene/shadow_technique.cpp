/*
 * Turns shadow technique choices into names and back, using one table per choice for both
 * directions so the printed and accepted spellings cannot drift apart.
 */
#include "scene/shadow_technique.h"

#include "scene/option_names.h"

ShadowTechnique startShadowTechnique;

namespace {

// Indexed by the enum's value, so the order must follow the enumerators: Automatic is 2 and gives
// "auto". A new enumerator needs its name at the same position, or the lookup reads past the end.
const char* const countingNames[] = {"depth-fail", "depth-pass", "auto"};
const char* const stencilNames[] = {"two-pass", "two-sided"};
const char* const extrusionNames[] = {"cpu", "gpu"};

}  // namespace

const char* shadowCountingName(ShadowCounting counting) { return countingNames[static_cast<int>(counting)]; }
const char* stencilPassesName(StencilPasses stencil) { return stencilNames[static_cast<int>(stencil)]; }
const char* volumeExtrusionName(VolumeExtrusion extrusion) { return extrusionNames[static_cast<int>(extrusion)]; }

bool parseShadowCounting(const char* text, ShadowCounting& counting)
{
    return parseOptionName(text, countingNames, counting);
}
bool parseStencilPasses(const char* text, StencilPasses& stencil) { return parseOptionName(text, stencilNames, stencil); }
bool parseVolumeExtrusion(const char* text, VolumeExtrusion& extrusion)
{
    return parseOptionName(text, extrusionNames, extrusion);
}
