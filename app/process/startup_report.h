// Where the start-up time goes. With KALVEX_STARTUP_REPORT=1 in the environment the steps of the
// first start-up are timed and, once the first frame has been presented, one line per step is
// written to standard error ("startup: ..."). Without it the timers cost one branch each.
#pragma once

#include <chrono>
#include <cstdio>

enum class StartupStep {
    SceneInit,   // Scene::init as a whole
    Font,        // the font bitmap and its buffers
    Programs,    // the six lighting programs read, assembled and created
    CubeMap,     // the normalisation cube map
    Models,      // both models: scene files, textures, normal maps, buffers, first shadow
    SceneFiles,  // reading the scene files (inside Models)
    NormalMaps,  // normal maps from companions or height maps (inside Models)
    Count
};

// True when KALVEX_STARTUP_REPORT=1 and the report has not been written yet.
bool startupTimingActive();

// Times one step from construction to destruction while start-up timing is active; a step timed
// several times (one per model) adds up.
class StartupTimer {
public:
    explicit StartupTimer(StartupStep step);
    ~StartupTimer();
    StartupTimer(const StartupTimer&) = delete;
    StartupTimer& operator=(const StartupTimer&) = delete;

private:
    StartupStep step;
    bool active;
    std::chrono::steady_clock::time_point begin;
};

// Called after every presented frame: the first call while timing is active writes the report
// to `out` and ends the timing, so that F4 rebuilds are not counted.
void reportStartupAfterFirstFrame(std::FILE* out);
