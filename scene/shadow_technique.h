// The ways of counting shadow volumes into the stencil buffer that the demo can switch between.
// The first value of each choice is the demo's own: depth-fail counting in two culled passes of
// volumes the processor rebuilds whenever the light moves.
#pragma once

// Which fragments of a volume count: those behind the scene's surface (depth-fail, volumes closed
// by caps), those in front of it (depth-pass, no caps; wrong while the eye is inside a volume),
// or per frame depth-pass when no volume can reach the near clip rectangle, else depth-fail.
enum class ShadowCounting { DepthFail, DepthPass, Automatic };
// Two passes with opposite culling, or one unculled pass with two-sided stencil operations.
enum class StencilPasses { TwoPass, TwoSided };
// Volumes rebuilt on the processor, or built once and pushed away from the light by a program.
enum class VolumeExtrusion { Processor, VertexProgram };

struct ShadowTechnique {
    ShadowCounting counting = ShadowCounting::DepthFail;
    StencilPasses stencil = StencilPasses::TwoPass;
    VolumeExtrusion extrusion = VolumeExtrusion::Processor;
    bool operator==(const ShadowTechnique&) const = default;
};

// What every new scene starts with: the defaults above unless the command line chose others.
extern ShadowTechnique startShadowTechnique;

// The names used on the command line and on screen: "depth-fail", "depth-pass", "auto";
// "two-pass", "two-sided"; "cpu", "gpu".
const char* shadowCountingName(ShadowCounting counting);
const char* stencilPassesName(StencilPasses stencil);
const char* volumeExtrusionName(VolumeExtrusion extrusion);
// Reads one name into the choice; false (choice untouched) for any other text.
bool parseShadowCounting(const char* text, ShadowCounting& counting);
bool parseStencilPasses(const char* text, StencilPasses& stencil);
bool parseVolumeExtrusion(const char* text, VolumeExtrusion& extrusion);
