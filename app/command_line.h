// The program's options. The demo itself takes none; these serve runs without a user.
#pragma once

#include "scene/learner_views.h"
#include "scene/shadow_technique.h"

#include <optional>
#include <string>

struct CommandLine {
    // --frames N: end as Escape would after N frames (0: run until the user ends it).
    long frames = 0;
    // --help (or -h): print the usage text and end.
    bool help = false;
    // --draw-untextured: objects without texture coordinates are drawn in plain white instead of
    // casting only their shadow.
    bool drawUntextured = false;
    // --model FILE: a model (OBJ with its MTL, glTF, GLB) in the box's place (empty: the box).
    std::string model;
    // --shadows depth-fail|depth-pass|auto, --stencil two-pass|two-sided, --extrusion cpu|gpu:
    // the shadow technique every scene starts with (unset: the demo's own).
    std::optional<ShadowCounting> counting;
    std::optional<StencilPasses> stencil;
    std::optional<VolumeExtrusion> extrusion;
    // --view normal|stencil|silhouettes: the view every scene starts in; --eye shadow: the eye
    // starts at its fixed place inside the crate's shadow.
    std::optional<LearnerView> view;
    bool eyeInShadow = false;
    // --hold N: each scene holds its frame after N frames, to be stepped through pass by pass.
    long hold = 0;
    // The arguments after the program name, joined by blanks (what WinMain receives).
    std::string text;
    // Why parsing failed.
    std::string error;
};

// Reads the options; false, with `error` set, on an unknown option or a missing or bad value.
bool parseCommandLine(int argumentCount, const char* const* arguments, CommandLine& options);

// One line per option, for the usage text.
const char* commandLineUsage();
