#include "scene/frame_benchmark.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(FrameBenchmark, TakesItsOptionOutOfTheArguments)
{
    struct ArgumentCase {
        std::vector<std::string> arguments;
        bool enabled;
        char variant;
        bool menu;
        std::vector<std::string> left;
        bool error;
    } cases[] = {
        {{"kalvex"}, false, 'A', false, {"kalvex"}, false},
        {{"kalvex", "--benchmark"}, true, 'A', false, {"kalvex"}, false},
        {{"kalvex", "--benchmark", "C"}, true, 'C', false, {"kalvex"}, false},
        {{"kalvex", "--benchmark", "B,menu", "--frames", "5"}, true, 'B', true, {"kalvex", "--frames", "5"}, false},
        {{"kalvex", "--benchmark", "--frames", "5"}, true, 'A', false, {"kalvex", "--frames", "5"}, false},
        {{"kalvex", "--benchmark", "D"}, true, 'A', false, {}, true},
        {{"kalvex", "--benchmark", "A,menus"}, true, 'A', false, {}, true},
        {{"kalvex", "--benchmark", "C,two-sided,menu"}, true, 'C', true, {"kalvex"}, false},
        {{"kalvex", "--benchmark", "A,count,gpu,depth-pass"}, true, 'A', false, {"kalvex"}, false},
        {{"kalvex", "--benchmark", "A,views"}, true, 'A', false, {"kalvex"}, false},
        {{"kalvex", "--benchmark", "A,view"}, true, 'A', false, {}, true},
        {{"kalvex", "--benchmark", "A,extrusions,menu"}, true, 'A', true, {"kalvex"}, false},
        {{"kalvex", "--benchmark", "A,extrusion"}, true, 'A', false, {}, true},
        {{"kalvex", "--benchmark", "A,depth-pass,"}, true, 'A', false, {}, true},
        {{"kalvex", "--benchmark", "A,three-sided"}, true, 'A', false, {}, true},
    };
    for (const ArgumentCase& c : cases) {
        std::vector<char*> argv;
        for (const std::string& a : c.arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        FrameBenchmark benchmark;
        std::string error;
        int left = benchmark.takeArguments(static_cast<int>(c.arguments.size()), argv.data(), error);
        const std::string name = c.arguments.size() > 2 ? c.arguments[2] : "";
        EXPECT_EQ(!error.empty(), c.error) << name;
        if (c.error) {
            continue;
        }
        EXPECT_EQ(benchmark.enabled, c.enabled) << name;
        EXPECT_EQ(benchmark.variant, c.variant) << name;
        EXPECT_EQ(benchmark.menuShown, c.menu) << name;
        ASSERT_EQ(left, static_cast<int>(c.left.size())) << name;
        for (int i = 0; i < left; ++i) {
            EXPECT_EQ(argv[i], c.left[i]) << name;
        }
        EXPECT_EQ(argv[left], nullptr);
        // Technique words reach the technique; a run without them keeps the demo's own.
        const bool twoSided = name.find("two-sided") != std::string::npos;
        const bool gpu = name.find("gpu") != std::string::npos;
        EXPECT_EQ(benchmark.techniqueGiven, twoSided || gpu) << name;
        EXPECT_EQ(benchmark.technique.stencil == StencilPasses::TwoSided, twoSided) << name;
        EXPECT_EQ(benchmark.technique.extrusion == VolumeExtrusion::VertexProgram, gpu) << name;
        EXPECT_EQ(benchmark.technique.counting == ShadowCounting::DepthPass, gpu) << name;
        EXPECT_EQ(benchmark.countPixels, name.find("count") != std::string::npos) << name;
        EXPECT_EQ(benchmark.alternateViews, name.find("views") != std::string::npos) << name;
        EXPECT_EQ(benchmark.alternateExtrusions, name.find("extrusions") != std::string::npos) << name;
        // The fallback asks the device stand-in for one without pixel shaders.
        EXPECT_EQ(std::getenv("KALVEX_PIXEL_SHADER_VERSION") != nullptr, c.variant == 'B') << name;
        unsetenv("KALVEX_PIXEL_SHADER_VERSION");
    }
}

TEST(FrameBenchmark, PercentilesByNearestRank)
{
    struct PercentileCase {
        std::vector<float> values;
        float median, p95;
    } cases[] = {
        {{}, 0, 0},
        {{3}, 3, 3},
        {{4, 1, 3, 2}, 2.5f, 4},
        // Twenty values 1..20: the 19th is the 95th percentile.
        {{20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 10.5f, 19},
    };
    for (PercentileCase& c : cases) {
        float median = -1;
        float p95 = -1;
        framePercentiles(c.values, median, p95);
        EXPECT_EQ(median, c.median);
        EXPECT_EQ(p95, c.p95);
    }
}

}  // namespace
