#include "app/process/startup_report.h"

#include "platform/d3d8_stats.h"
#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

struct StepTimes {
    double seconds = 0;
    Clock::time_point firstBegin{};
    Clock::time_point lastEnd{};
    bool seen = false;
};

struct StartupTimes {
    // Taken while the program's static objects are made, before main runs: as near to the
    // process start as the program itself can see.
    Clock::time_point processStart = Clock::now();
    bool active = kx::environmentFlag("KALVEX_STARTUP_REPORT");
    StepTimes steps[static_cast<int>(StartupStep::Count)];
};

StartupTimes& times()
{
    static StartupTimes instance;
    return instance;
}

// Makes the process start time be taken at static initialisation, not at the first timer.
const bool startTaken = (times(), true);

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

bool startupTimingActive() { return times().active; }

StartupTimer::StartupTimer(StartupStep step) : step(step), active(startupTimingActive())
{
    if (active) {
        begin = Clock::now();
    }
}

StartupTimer::~StartupTimer()
{
    if (!active || !startupTimingActive()) {
        return;
    }
    const Clock::time_point end = Clock::now();
    StepTimes& entry = times().steps[static_cast<int>(step)];
    entry.seconds += secondsBetween(begin, end);
    if (!entry.seen) {
        entry.firstBegin = begin;
        entry.seen = true;
    }
    entry.lastEnd = end;
}

void reportStartupAfterFirstFrame(std::FILE* out)
{
    StartupTimes& t = times();
    if (!t.active || !startTaken) {
        return;
    }
    t.active = false;
    const Clock::time_point presented = Clock::now();
    auto step = [&](StartupStep s) -> const StepTimes& { return t.steps[static_cast<int>(s)]; };
    const StepTimes& scene = step(StartupStep::SceneInit);

    std::fprintf(out, "startup: process start to the first presented frame %.3f s\n",
                 secondsBetween(t.processStart, presented));
    if (scene.seen) {
        std::fprintf(out, "startup:   settings, window and device %.3f s\n", secondsBetween(t.processStart, scene.firstBegin));
    }
    std::fprintf(out, "startup:   scene start-up %.3f s\n", scene.seconds);
    const struct {
        StartupStep step;
        const char* name;
    } parts[] = {{StartupStep::Font, "    scene start-up: font"},
                 {StartupStep::Programs, "    scene start-up: programs"},
                 {StartupStep::CubeMap, "    scene start-up: cube map"},
                 {StartupStep::Models, "    scene start-up: models"},
                 {StartupStep::SceneFiles, "      models: scene files"},
                 {StartupStep::NormalMaps, "      models: normal maps"}};
    for (const auto& part : parts) {
        std::fprintf(out, "startup: %s %.3f s\n", part.name, step(part.step).seconds);
    }
    if (scene.seen) {
        std::fprintf(out, "startup:   first frame %.3f s\n", secondsBetween(scene.lastEnd, presented));
    }
    std::fprintf(out, "startup:   GL compilation, within the steps above %.3f s\n", kx::glCompileSeconds());
    std::fflush(out);
}
