#include "scene/frame_benchmark.h"

#include "app/process/globals.h"
#include "math/angles.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

FrameBenchmark* activeBenchmark = nullptr;

namespace {

// The camera circles the room's centre once over the measured frames, 30 degrees above it, while
// the light turns three times as fast the other way: shadows and views change every frame.
constexpr float cameraTilt = 30.0f * radiansPerDegree;
constexpr float lightDegreesPerFrame = -1.8f;
const Vec3 pathTarget{0, 2, 0};
constexpr float pathDistance = 10.0f;

}  // namespace

FrameBenchmark::FrameBenchmark()
{
    frameSeconds.reserve(measuredFrames);
    frameInStencilView.reserve(measuredFrames);
    frameByProgram.reserve(measuredFrames);
}

int FrameBenchmark::takeArguments(int count, char** arguments, std::string& error)
{
    int kept = 1;
    for (int i = 1; i < count; ++i) {
        if (std::strcmp(arguments[i], "--benchmark") != 0) {
            arguments[kept++] = arguments[i];
            continue;
        }
        enabled = true;
        const char* value = i + 1 < count ? arguments[i + 1] : nullptr;
        if (value == nullptr || value[0] == '-') {
            continue;
        }
        ++i;
        // Words apart by commas; the first may be the variant letter.
        std::string words = value;
        size_t start = 0;
        bool first = true;
        while (start <= words.size()) {
            const size_t comma = words.find(',', start);
            const std::string word = words.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            start = comma == std::string::npos ? words.size() + 1 : comma + 1;
            const bool isFirst = first;
            first = false;
            if (isFirst && (word == "A" || word == "B" || word == "C")) {
                variant = word[0];
            } else if (word == "menu") {
                menuShown = true;
            } else if (word == "count") {
                countPixels = true;
            } else if (word == "views") {
                alternateViews = true;
            } else if (word == "extrusions") {
                alternateExtrusions = true;
            } else if ((parseShadowCounting(word.c_str(), technique.counting) ||
                           parseStencilPasses(word.c_str(), technique.stencil) ||
                           parseVolumeExtrusion(word.c_str(), technique.extrusion))) {
                techniqueGiven = true;
            } else {
                error = std::string("--benchmark takes A, B or C, optionally followed by ,menu ,count ,views ,extrusions and ,<shadow "
                                    "technique> (depth-fail, depth-pass, auto, two-pass, two-sided, cpu, gpu): ") +
                        value;
                return count;
            }
        }
        // The fallback runs only on a device without pixel shaders; the stand-in reports none
        // when asked to before the device exists.
        if (variant == 'B') {
            setenv("KALVEX_PIXEL_SHADER_VERSION", "0", 1);
        }
    }
    arguments[kept] = nullptr;
    return kept;
}

void FrameBenchmark::frameStarts(Scene& scene)
{
    const auto now = std::chrono::steady_clock::now();
    if (framesStarted > warmUpFrames && frameSeconds.size() < frameSeconds.capacity()) {
        frameSeconds.push_back(std::chrono::duration<float>(now - lastStart).count());
        // What the frame that just ended counted and how.
        if (countPixels) {
            framePixels.push_back(scene.shadows.volumePixels.pixels);
            depthPassFrames += scene.shadows.countingUsed == ShadowCounting::DepthPass ? 1 : 0;
        }
        if (alternateViews) {
            frameInStencilView.push_back(scene.views.view == LearnerView::Stencil);
        }
        // The extrusion the frame really used: the program falls back to the processor on a
        // device that cannot run it.
        if (alternateExtrusions) {
            frameByProgram.push_back(scene.shadows.technique.extrusion == VolumeExtrusion::VertexProgram);
        }
        usedTechnique = scene.shadows.technique;
        usedTwoSided = scene.shadows.twoSidedStencilCapable;
    }
    scene.shadows.measureVolumePixels = countPixels;
    lastStart = now;
    const int index = framesStarted++;
    if (alternateViews) {
        scene.views.view = index % 2 == 1 ? LearnerView::Stencil : LearnerView::Normal;
    }
    if (alternateExtrusions) {
        scene.shadows.technique.extrusion = index % 2 == 1 ? VolumeExtrusion::Processor : VolumeExtrusion::VertexProgram;
    }

    // The menu's own visibility switch also moves the cursor; the benchmark only wants the state.
    scene.menuShown = menuShown ? TRUE : FALSE;
    if (variant == 'A' && !scene.perPixelCapable) {
        variantUnavailable = true;
    }
    if (variant == 'B' && scene.perPixelCapable) {
        variantUnavailable = true;
    }
    scene.perPixelLighting = variant == 'C' ? FALSE : TRUE;

    const float turn = 360.0f * radiansPerDegree * static_cast<float>(index) / static_cast<float>(measuredFrames);
    Camera& camera = scene.camera;
    camera.direction = Vec3{-std::sin(turn) * std::cos(cameraTilt), -std::sin(cameraTilt),
                            -std::cos(turn) * std::cos(cameraTilt)};
    camera.right = Vec3{std::cos(turn), 0, -std::sin(turn)};
    camera.up = cross(camera.direction, camera.right) * -1.0f;
    camera.target = pathTarget;
    camera.distance = pathDistance;
    camera.position = camera.target - camera.direction * camera.distance;

    scene.lightMoving = FALSE;
    const float lightTurn = lightDegreesPerFrame * radiansPerDegree * static_cast<float>(index);
    scene.lightPosition = Vec3{3.5f * std::sin(lightTurn), 2.5f, 3.5f * std::cos(lightTurn)};

    RECT client{0, 0, 0, 0};
    if (GetClientRect(mainWindow, &client)) {
        width = client.right - client.left;
        height = client.bottom - client.top;
    }
}

void framePercentiles(std::vector<float>& values, float& median, float& percentile95)
{
    median = 0;
    percentile95 = 0;
    if (values.empty()) {
        return;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // Nearest rank: the smallest value with at least 95 % of the values at or below it.
    const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
    percentile95 = values[std::max<size_t>(rank, 1) - 1];
}

bool FrameBenchmark::report(std::FILE* out) const
{
    const char* name = variant == 'A' ? "A (shader programs)" : variant == 'B' ? "B (DOT3)" : "C (fixed function)";
    if (variantUnavailable) {
        std::fprintf(out, "benchmark %s: not available on this device (pixel shaders %s)\n", name,
                     variant == 'A' ? "missing" : "present");
        return false;
    }
    if (frameSeconds.size() < static_cast<size_t>(measuredFrames)) {
        std::fprintf(out, "benchmark %s: only %zu of %d frames measured\n", name, frameSeconds.size(),
                     measuredFrames);
        return false;
    }
    std::vector<float> sorted = frameSeconds;
    float median = 0;
    float percentile95 = 0;
    framePercentiles(sorted, median, percentile95);
    const double total = std::accumulate(frameSeconds.begin(), frameSeconds.end(), 0.0);
    // The demo's own technique is not named, so the line reads as it always did.
    char shadows[96] = "";
    const ShadowTechnique used{usedTechnique.counting,
                               usedTwoSided ? usedTechnique.stencil : StencilPasses::TwoPass, usedTechnique.extrusion};
    if (techniqueGiven || !(used == ShadowTechnique{})) {
        std::snprintf(shadows, sizeof shadows, ", shadows %s %s %s", shadowCountingName(used.counting),
                      stencilPassesName(used.stencil), volumeExtrusionName(used.extrusion));
    }
    std::fprintf(out,
                 "benchmark %s%s%s: %zu frames at %d x %d: median %.3f ms, 95th percentile %.3f ms, "
                 "%.1f frames per second",
                 name, menuShown ? " with the menu" : "", shadows, frameSeconds.size(), width, height,
                 median * 1000.0, percentile95 * 1000.0, static_cast<double>(frameSeconds.size()) / total);
    if (countPixels) {
        long long sum = 0;
        long long least = -1;
        long long most = -1;
        bool known = !framePixels.empty();
        for (long long p : framePixels) {
            known = known && p >= 0;
            sum += p;
            least = least < 0 || p < least ? p : least;
            most = p > most ? p : most;
        }
        if (known) {
            std::fprintf(out, ", volume pixels per frame: mean %.0f, least %lld, most %lld, depth-pass in %d frames",
                         static_cast<double>(sum) / static_cast<double>(framePixels.size()), least, most,
                         depthPassFrames);
        } else {
            std::fprintf(out, ", volume pixels: not counted by this device");
        }
    }
    // The frames of each kind apart: median and count.
    auto apart = [&](const std::vector<bool>& second, const char* secondName, const char* firstName) {
        std::vector<float> kinds[2];
        for (size_t i = 0; i < frameSeconds.size(); ++i) {
            kinds[second[i] ? 1 : 0].push_back(frameSeconds[i]);
        }
        float medians[2] = {};
        for (int k = 0; k < 2; ++k) {
            float unused = 0;
            framePercentiles(kinds[k], medians[k], unused);
        }
        std::fprintf(out, ", %s: median %.3f ms over %zu frames, %s: median %.3f ms over %zu frames", secondName,
                     medians[1] * 1000.0, kinds[1].size(), firstName, medians[0] * 1000.0, kinds[0].size());
    };
    if (alternateViews && frameInStencilView.size() == frameSeconds.size()) {
        apart(frameInStencilView, "stencil view", "normal view");
    }
    if (alternateExtrusions && frameByProgram.size() == frameSeconds.size()) {
        apart(frameByProgram, "vertex program", "processor");
    }
    std::fprintf(out, "\n");
    return true;
}
