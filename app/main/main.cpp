// The process entry of the stand-in platform: options, then the program's own entry.
#include "app/command_line.h"
#include "app/shell.h"
#include "model/model.h"
#include "platform/win32_files.h"
#include "scene/frame_benchmark.h"
#include "scene/frame_passes.h"
#include "scene/model_choice.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // SIGTERM and SIGINT end the program as a close of its window does, also while it loads.
    kx::watchTerminationSignals();
    // --benchmark [A|B|C][,menu][,count][,technique] runs the frame benchmark instead of the
    // interactive session.
    static FrameBenchmark benchmark;
    std::string benchmarkError;
    argc = benchmark.takeArguments(argc, argv, benchmarkError);
    if (!benchmarkError.empty()) {
        std::fprintf(stderr, "kalvex: %s\n%s", benchmarkError.c_str(), commandLineUsage());
        return 2;
    }
    CommandLine options;
    if (!parseCommandLine(argc, argv, options)) {
        std::fprintf(stderr, "kalvex: %s\n%s", options.error.c_str(), commandLineUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(commandLineUsage(), stdout);
        return 0;
    }
    frameLimit = options.frames;
    drawUntexturedObjects = options.drawUntextured;
    startModelFile = options.model;
    startHoldAfterFrames = options.hold;
    // The benchmark's words name a technique first; the options, given after, have the last word.
    if (benchmark.techniqueGiven) {
        startShadowTechnique = benchmark.technique;
    }
    startShadowTechnique.counting = options.counting.value_or(startShadowTechnique.counting);
    startShadowTechnique.stencil = options.stencil.value_or(startShadowTechnique.stencil);
    startShadowTechnique.extrusion = options.extrusion.value_or(startShadowTechnique.extrusion);
    startLearnerViews.view = options.view.value_or(startLearnerViews.view);
    startLearnerViews.eyeInShadow = options.eyeInShadow;
    if (benchmark.enabled) {
        activeBenchmark = &benchmark;
        frameLimit = benchmark.totalFrames();
    }
    std::string commandLine = options.text;
    const int exitCode = WinMain(GetModuleHandle(nullptr), nullptr, commandLine.data(), SW_SHOW);
    if (benchmark.enabled && !benchmark.report(stdout)) {
        return 1;
    }
    return exitCode;
}
