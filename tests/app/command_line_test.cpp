#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLine, ReadsFramesAndRefusesTheRest)
{
    struct Case {
        std::vector<const char*> arguments;
        bool valid;
        long frames;
        bool help = false;
        bool drawUntextured = false;
        const char* model = "";
    };
    const Case cases[] = {
        {{"kalvex"}, true, 0},
        {{"kalvex", "--frames", "600"}, true, 600},
        {{"kalvex", "--frames", "3", "--frames", "7"}, true, 7},
        {{"kalvex", "--frames"}, false, 0},
        {{"kalvex", "--frames", "0"}, false, 0},
        {{"kalvex", "--frames", "-4"}, false, 0},
        {{"kalvex", "--frames", "10x"}, false, 0},
        {{"kalvex", "--frames", "99999999999999999999999"}, false, 0},
        {{"kalvex", "--fullscreen"}, false, 0},
        {{"kalvex", "600"}, false, 0},
        {{"kalvex", "--help"}, true, 0, true},
        {{"kalvex", "--frames", "20", "-h"}, true, 20, true},
        {{"kalvex", "--draw-untextured", "--frames", "9"}, true, 9, false, true},
        {{"kalvex", "--draw-untextured=yes"}, false, 0},
        {{"kalvex", "--model", "models/teapot.obj", "--frames", "2"}, true, 2, false, false, "models/teapot.obj"},
        {{"kalvex", "--model"}, false, 0},
        {{"kalvex", "--model", ""}, false, 0},
        {{"kalvex", "--model", "--frames", "2"}, false, 0},
    };
    for (const Case& c : cases) {
        CommandLine options;
        const bool valid = parseCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data(), options);
        EXPECT_EQ(valid, c.valid) << c.arguments.size() << " " << c.arguments.back();
        EXPECT_EQ(valid ? options.frames : 0, c.frames) << c.arguments.back();
        EXPECT_EQ(valid, options.error.empty()) << options.error;
        EXPECT_EQ(options.help, c.help) << c.arguments.back();
        EXPECT_EQ(options.drawUntextured, c.drawUntextured) << c.arguments.back();
        EXPECT_EQ(valid ? options.model : std::string(), c.model) << c.arguments.back();
    }
    // Every option the program takes is in the usage text.
    for (const char* option : {"--frames N", "--benchmark", "--help", "--shadows", "--stencil", "--extrusion",
                               "--draw-untextured", "--view", "--eye shadow", "--model FILE"}) {
        EXPECT_NE(std::string(commandLineUsage()).find(option), std::string::npos) << option;
    }
    CommandLine joined;
    const char* arguments[] = {"kalvex", "--frames", "5"};
    ASSERT_TRUE(parseCommandLine(3, arguments, joined));
    EXPECT_EQ(joined.text, "--frames 5");
}

TEST(CommandLine, ChoosesTheShadowTechnique)
{
    struct Case {
        std::vector<const char*> arguments;
        bool valid;
        ShadowTechnique technique;  // unset parts stay the demo's own
    };
    const Case cases[] = {
        {{"kalvex"}, true, {}},
        {{"kalvex", "--shadows", "depth-pass"}, true, {ShadowCounting::DepthPass}},
        {{"kalvex", "--shadows", "auto", "--stencil", "two-sided", "--extrusion", "gpu"},
         true,
         {ShadowCounting::Automatic, StencilPasses::TwoSided, VolumeExtrusion::VertexProgram}},
        {{"kalvex", "--extrusion", "cpu", "--stencil", "two-pass", "--shadows", "depth-fail"}, true, {}},
        {{"kalvex", "--shadows"}, false, {}},
        {{"kalvex", "--shadows", "zfail"}, false, {}},
        {{"kalvex", "--stencil", "one-pass"}, false, {}},
        {{"kalvex", "--extrusion", "GPU"}, false, {}},
    };
    for (const Case& c : cases) {
        CommandLine options;
        const bool valid = parseCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data(), options);
        EXPECT_EQ(valid, c.valid) << c.arguments.back();
        if (!valid) {
            EXPECT_FALSE(options.error.empty());
            continue;
        }
        ShadowTechnique got;
        got.counting = options.counting.value_or(got.counting);
        got.stencil = options.stencil.value_or(got.stencil);
        got.extrusion = options.extrusion.value_or(got.extrusion);
        EXPECT_TRUE(got == c.technique) << c.arguments.back();
    }
}

TEST(CommandLine, ChoosesTheViewAndTheEyeInTheShadow)
{
    struct Case {
        std::vector<const char*> arguments;
        bool valid;
        LearnerView view;
        bool eyeInShadow;
    };
    const Case cases[] = {
        {{"kalvex"}, true, LearnerView::Normal, false},
        {{"kalvex", "--view", "stencil"}, true, LearnerView::Stencil, false},
        {{"kalvex", "--eye", "shadow", "--view", "silhouettes"}, true, LearnerView::Silhouettes, true},
        {{"kalvex", "--view", "normal", "--eye", "shadow"}, true, LearnerView::Normal, true},
        {{"kalvex", "--view"}, false, {}, false},
        {{"kalvex", "--view", "Stencil"}, false, {}, false},
        {{"kalvex", "--eye"}, false, {}, false},
        {{"kalvex", "--eye", "light"}, false, {}, false},
    };
    for (const Case& c : cases) {
        CommandLine options;
        const bool valid = parseCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data(), options);
        EXPECT_EQ(valid, c.valid) << c.arguments.back();
        if (!valid) {
            EXPECT_FALSE(options.error.empty());
            continue;
        }
        EXPECT_EQ(options.view.value_or(LearnerView::Normal), c.view) << c.arguments.back();
        EXPECT_EQ(options.eyeInShadow, c.eyeInShadow) << c.arguments.back();
    }
}

TEST(CommandLine, ReadsTheFrameToHold)
{
    struct Case {
        std::vector<const char*> arguments;
        bool valid;
        long hold;
    };
    const Case cases[] = {
        {{"kalvex"}, true, 0},
        {{"kalvex", "--hold", "3"}, true, 3},
        {{"kalvex", "--hold", "3", "--frames", "9"}, true, 3},
        {{"kalvex", "--hold"}, false, 0},
        {{"kalvex", "--hold", "0"}, false, 0},
        {{"kalvex", "--hold", "two"}, false, 0},
    };
    for (const Case& c : cases) {
        CommandLine options;
        const bool valid = parseCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data(), options);
        EXPECT_EQ(valid, c.valid) << c.arguments.back();
        EXPECT_EQ(valid ? options.hold : 0, c.hold) << c.arguments.back();
    }
    EXPECT_NE(std::string(commandLineUsage()).find("--hold N"), std::string::npos);
}

}  // namespace
