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

FrameBenchmark::FrameBenchmark() { frameSeconds.reserve(measuredFrames); }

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
        if (value[0] != 'A' && value[0] != 'B' && value[0] != 'C') {
            error = std::string("--benchmark takes A, B or C, optionally followed by ,menu: ") + value;
            return count;
        }
        variant = value[0];
        // The fallback runs only on a device without pixel shaders; the stand-in reports none
        // when asked to before the device exists.
        if (variant == 'B') {
            setenv("KALVEX_PIXEL_SHADER_VERSION", "0", 1);
        }
        if (value[1] == ',' && std::strcmp(value + 2, "menu") == 0) {
            menuShown = true;
        } else if (value[1] != '\0') {
            error = std::string("--benchmark takes A, B or C, optionally followed by ,menu: ") + value;
            return count;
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
    }
    lastStart = now;
    const int index = framesStarted++;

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
    std::fprintf(out,
                 "benchmark %s%s: %zu frames at %d x %d: median %.3f ms, 95th percentile %.3f ms, "
                 "%.1f frames per second\n",
                 name, menuShown ? " with the menu" : "", frameSeconds.size(), width, height, median * 1000.0,
                 percentile95 * 1000.0, static_cast<double>(frameSeconds.size()) / total);
    return true;
}
