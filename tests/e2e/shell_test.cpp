// The program as a user meets it: started in a scratch directory with its run-time files, on a
// private X server, driven with keys and window actions. The shell's trace lines (KALVEX_TRACE=1)
// say what it built; message boxes appear as lines on standard error (KALVEX_NO_DIALOGS=1).
#include "support/process_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double startSeconds = 60;  // loading every model and texture on a software renderer
constexpr double endSeconds = 30;

class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!display.running()) {
            GTEST_SKIP() << "Xvfb could not be started";
        }
        ASSERT_FALSE(scratch.path().empty());
    }

    void start(const std::vector<std::string>& arguments = {}, std::vector<std::string> environment = {})
    {
        environment.push_back("KALVEX_TRACE=1");
        environment.push_back("KALVEX_TRACE_FRAMES=1");
        environment.push_back("KALVEX_NO_DIALOGS=1");
        ASSERT_TRUE(runner.start(KALVEX_BINARY, arguments, scratch.path(), environment));
    }

    // Waits for the program's window and checks its client size.
    std::string waitForWindow(int width, int height)
    {
        const std::string window = runner.waitForWindow("020_Kalvex", startSeconds);
        EXPECT_FALSE(window.empty()) << runner.standardError();
        std::string geometry;
        EXPECT_TRUE(runner.xdotool("getwindowgeometry --shell " + window, &geometry));
        EXPECT_NE(geometry.find("WIDTH=" + std::to_string(width) + "\n"), std::string::npos) << geometry;
        EXPECT_NE(geometry.find("HEIGHT=" + std::to_string(height) + "\n"), std::string::npos) << geometry;
        return window;
    }

    void expectCleanEnd()
    {
        ASSERT_TRUE(runner.waitForExit(endSeconds)) << runner.standardError();
        EXPECT_EQ(runner.exitStatus(), 0) << runner.standardError();
    }

    // Frames drawn as the last trace line of a kind says.
    long framesIn(const std::string& pattern)
    {
        std::smatch match;
        const std::string text = runner.standardError();
        long frames = -1;
        const std::regex expression(pattern + " ([0-9]+) frames");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator();
             ++it) {
            frames = std::stol((*it)[1]);
        }
        return frames;
    }

    test::VirtualDisplay display;
    test::ScratchDirectory scratch;
    test::ProcessRunner runner{display.name()};
};

TEST_F(Shell, OpensOneWindowOfTheSettingsSizeAndEndsOnEscape)
{
    scratch.copyRunTimeFiles();
    start();
    const std::string window = waitForWindow(800, 600);
    ASSERT_TRUE(runner.waitForOutput("scene ready, windowed 800x600", startSeconds)) << runner.standardError();
    std::string windows;
    ASSERT_TRUE(runner.xdotool("search --name '^020_Kalvex$'", &windows));
    EXPECT_EQ(test::countOf(windows, "\n"), 1) << windows;
    ASSERT_TRUE(runner.waitForTrace(0, {"scene ready, windowed 800x600"}, 1, startSeconds)) << runner.standardError();
    ASSERT_TRUE(runner.pressKeys(window, "Escape"));
    expectCleanEnd();
    EXPECT_GT(framesIn("ended after"), 0) << runner.standardError();
    EXPECT_EQ(test::countOf(runner.standardError(), "MessageBox:"), 0) << runner.standardError();
}

TEST_F(Shell, ClosingTheWindowEndsWithStatusZero)
{
    scratch.copyRunTimeFiles();
    start();
    const std::string window = waitForWindow(800, 600);
    ASSERT_TRUE(runner.waitForOutput("scene ready", startSeconds)) << runner.standardError();
    ASSERT_TRUE(runner.closeWindow(window));
    expectCleanEnd();
    EXPECT_EQ(test::countOf(runner.standardError(), "exit code 0"), 1) << runner.standardError();
}

TEST_F(Shell, FramesOptionEndsAsEscapeWould)
{
    scratch.copyRunTimeFiles();
    start({"--frames", "25"});
    expectCleanEnd();
    EXPECT_EQ(framesIn("ended after"), 25) << runner.standardError();
}

TEST_F(Shell, RefusesUnknownOptions)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--frame", "3"}, {"--frames"}, {"--frames", "0"}, {"--frames", "12x"}}) {
        start(arguments);
        ASSERT_TRUE(runner.waitForExit(endSeconds));
        EXPECT_EQ(runner.exitStatus(), 2) << arguments[0];
        EXPECT_NE(runner.standardError().find("usage: kalvex"), std::string::npos);
    }
}

TEST_F(Shell, F4TwiceReturnsToAWindowWithAFreshScene)
{
    scratch.copyRunTimeFiles();
    start();
    std::string window = waitForWindow(800, 600);
    ASSERT_TRUE(runner.waitForOutput("scene ready, windowed", startSeconds)) << runner.standardError();
    ASSERT_TRUE(runner.pressKeys(window, "F4"));
    ASSERT_TRUE(runner.waitForOutput("scene ready, full screen 800x600", startSeconds)) << runner.standardError();
    window = runner.waitForWindow("020_Kalvex", startSeconds);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(runner.pressKeys(window, "F4"));
    ASSERT_TRUE(runner.waitForOutput("scene ready, windowed 800x600", startSeconds, 2)) << runner.standardError();
    window = waitForWindow(800, 600);
    const long framesBefore = framesIn("rebuilding windowed after");
    // The rebuilt scene has drawn a frame before the program is asked to end.
    ASSERT_TRUE(runner.waitForTrace(0, {"scene ready, windowed 800x600", "scene ready, full screen 800x600",
                                        "scene ready, windowed 800x600"},
                                    1, startSeconds))
        << runner.standardError();
    ASSERT_TRUE(runner.pressKeys(window, "Escape"));
    expectCleanEnd();
    EXPECT_EQ(test::countOf(runner.standardError(), "scene ready"), 3) << runner.standardError();
    EXPECT_GT(framesIn("ended after"), framesBefore) << "the rebuilt scene draws";
}

TEST_F(Shell, MinimisedWindowDrawsNothingButEndsOnEscape)
{
    scratch.copyRunTimeFiles();
    start();
    const std::string window = waitForWindow(800, 600);
    ASSERT_TRUE(runner.waitForOutput("scene ready", startSeconds)) << runner.standardError();
    // Without a window manager nothing iconifies; taking the window off the screen is the same
    // for the program.
    ASSERT_TRUE(runner.xdotool("windowunmap --sync " + window));
    ASSERT_TRUE(runner.waitForOutput("drawing paused after", endSeconds)) << runner.standardError();
    const long paused = framesIn("drawing paused after");
    // A while in which a frame would show (its line); waiting for an absence, it cannot fail by load.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Sent to the window itself: a window off the screen has no keyboard focus. The program ends
    // on the press, so the release would find no window any more.
    ASSERT_TRUE(runner.xdotool("keydown --window " + window + " Escape"));
    expectCleanEnd();
    EXPECT_EQ(framesIn("ended after"), paused) << runner.standardError();
}

TEST_F(Shell, SoftwareVertexProcessingSurvivesTheRebuild)
{
    scratch.copyRunTimeFiles();
    start({}, {"KALVEX_NO_HARDWARE_VP=1"});
    std::string window = waitForWindow(800, 600);
    const std::string software = "device created with software vertex processing, softwareProcessingUsage 0x10";
    ASSERT_TRUE(runner.waitForOutput("scene ready", startSeconds)) << runner.standardError();
    EXPECT_EQ(test::countOf(runner.standardError(), software), 1) << runner.standardError();
    ASSERT_TRUE(runner.pressKeys(window, "F4"));
    ASSERT_TRUE(runner.waitForOutput("scene ready", startSeconds, 2)) << runner.standardError();
    EXPECT_EQ(test::countOf(runner.standardError(), software), 2) << runner.standardError();
    window = runner.waitForWindow("020_Kalvex", startSeconds);
    ASSERT_TRUE(runner.pressKeys(window, "Escape"));
    expectCleanEnd();
    EXPECT_EQ(test::countOf(runner.standardError(), "hardware vertex processing"), 0) << runner.standardError();
}

TEST_F(Shell, MissingSettingsFileAsksTheQuestionAndRunsFullScreen)
{
    scratch.copyRunTimeFiles();
    std::filesystem::remove(scratch.path() / "data" / "init.txt");
    start({"--frames", "10"});
    expectCleanEnd();
    const std::string text = runner.standardError();
    EXPECT_NE(text.find("MessageBox: Start FullScreen?: Would You Like To Run In Fullscreen Mode?\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("scene ready, full screen 800x600"), std::string::npos) << text;
}

TEST_F(Shell, FailingStartUpShowsItsMessageThenTheScenesAndEndsWithZero)
{
    // No data directory at all: the first content load fails and reports itself.
    start({"--frames", "10"});
    expectCleanEnd();
    const std::string text = runner.standardError();
    const size_t scene = text.find("MessageBox: ERROR: Couldn't initialize scene.\n");
    ASSERT_NE(scene, std::string::npos) << text;
    const size_t question = text.find("MessageBox: Start FullScreen?");
    ASSERT_NE(question, std::string::npos) << text;
    // Between the question and the scene's message stands the failing step's own message.
    const size_t own = text.find("MessageBox: ", question + 1);
    EXPECT_LT(own, scene) << text;
    EXPECT_EQ(text.find("scene ready"), std::string::npos) << text;
}

}  // namespace
