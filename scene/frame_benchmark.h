// The frame benchmark of `kalvex --benchmark`: the menu held hidden (or shown), a fixed camera
// path around the room and the light circling, for a fixed number of frames, then the median and
// 95th-percentile frame time and the frame rate on standard output.
#pragma once

#include "scene/shadow_technique.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

class Scene;

class FrameBenchmark {
public:
    // Frames drawn before the measured ones (start-up, first shadow build, driver warm-up).
    static constexpr int warmUpFrames = 30;
    static constexpr int measuredFrames = 600;

    // 'A' shader programs, 'B' the DOT3 fallback (the device then reports no pixel shaders), 'C'
    // the fixed-function light.
    char variant = 'A';
    bool menuShown = false;
    bool enabled = false;
    // The shadow technique of the run (given: written to startShadowTechnique), and whether the
    // volume pixels of every measured frame are counted and reported.
    bool techniqueGiven = false;
    ShadowTechnique technique;
    bool countPixels = false;
    // ",views": the stencil view on every odd frame, the normal view on the others, and the two
    // views' frame times reported apart (a ratio of frames drawn in turn on the same path).
    bool alternateViews = false;
    // ",extrusions": the volumes extruded by the vertex program on every even frame, by the
    // processor on the odd ones, and the two kinds' frame times reported apart.
    bool alternateExtrusions = false;

    FrameBenchmark();

    // Takes "--benchmark [A|B|C][,menu][,count][,views][,extrusions][,<shadow technique names>]"
    // out of the arguments (the variant is optional, A by default) and returns the count left;
    // sets `error` for a bad variant or word.
    int takeArguments(int count, char** arguments, std::string& error);
    // Frames the main loop must draw: the warm-up, the measured ones and one that closes the last.
    long totalFrames() const { return warmUpFrames + measuredFrames + 1; }
    // Called by the scene at the start of every frame: times the frame that just ended and puts
    // camera, light and options where this frame of the path wants them.
    void frameStarts(Scene& scene);
    // False when the measured frames were not all drawn or the variant could not run.
    bool report(std::FILE* out) const;

    std::vector<float> frameSeconds;
    // Per measured frame with `countPixels`: the volume pixels, and whether depth-pass counted.
    std::vector<long long> framePixels;
    int depthPassFrames = 0;
    // Per measured frame with `alternateViews`: whether it was drawn in the stencil view.
    std::vector<bool> frameInStencilView;
    // Per measured frame with `alternateExtrusions`: whether the program extruded its volumes.
    std::vector<bool> frameByProgram;
    // The technique the scene really used (a device may lack one part).
    ShadowTechnique usedTechnique;
    bool usedTwoSided = false;
    int framesStarted = 0;
    bool variantUnavailable = false;
    int width = 0;
    int height = 0;

private:
    std::chrono::steady_clock::time_point lastStart;
};

// The benchmark the running scene serves, or null (the normal program).
extern FrameBenchmark* activeBenchmark;

// Median and 95th percentile (nearest rank) of the values; both 0 for none. Sorts `values`.
void framePercentiles(std::vector<float>& values, float& median, float& percentile95);
