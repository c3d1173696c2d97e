#include "scene/shadow_technique.h"

#include <cstring>

ShadowTechnique startShadowTechnique;

namespace {

template <typename Choice, size_t N>
bool parseName(const char* text, const char* const (&names)[N], Choice& choice)
{
    if (text == nullptr) {
        return false;
    }
    for (size_t i = 0; i < N; ++i) {
        if (std::strcmp(text, names[i]) == 0) {
            choice = static_cast<Choice>(i);
            return true;
        }
    }
    return false;
}

const char* const countingNames[] = {"depth-fail", "depth-pass", "auto"};
const char* const stencilNames[] = {"two-pass", "two-sided"};
const char* const extrusionNames[] = {"cpu", "gpu"};

}  // namespace

const char* shadowCountingName(ShadowCounting counting) { return countingNames[static_cast<int>(counting)]; }
const char* stencilPassesName(StencilPasses stencil) { return stencilNames[static_cast<int>(stencil)]; }
const char* volumeExtrusionName(VolumeExtrusion extrusion) { return extrusionNames[static_cast<int>(extrusion)]; }

bool parseShadowCounting(const char* text, ShadowCounting& counting) { return parseName(text, countingNames, counting); }
bool parseStencilPasses(const char* text, StencilPasses& stencil) { return parseName(text, stencilNames, stencil); }
bool parseVolumeExtrusion(const char* text, VolumeExtrusion& extrusion)
{
    return parseName(text, extrusionNames, extrusion);
}
