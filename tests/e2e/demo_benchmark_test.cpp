// `kalvex --benchmark`: a fixed flight with the light circling, then one line of figures.
#include "support/process_runner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>

namespace {

TEST(DemoBenchmark, FliesItsPathAndReportsMedianPercentileAndRate)
{
    test::VirtualDisplay display;
    if (!display.running()) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    test::ScratchDirectory scratch;
    scratch.copyRunTimeFiles();
    struct Run {
        const char* argument;
        const char* name;
        int exitCode;
        const char* tail;  // after the frame rate
    } runs[] = {
        {"C", "C \\(fixed function\\)", 0, ""},
        {"B,menu", "B \\(DOT3\\) with the menu", 0, ""},
        // The technique's words reach the scene, and the occlusion query counts in the real program.
        {"C,auto,two-sided,gpu,count", "C \\(fixed function\\), shadows auto two-sided gpu", 0,
         ", volume pixels per frame: mean [1-9][0-9]*, least [0-9]+, most [1-9][0-9]*, depth-pass in [0-9]+ frames"},
        {"X", "", 2, ""},
    };
    for (const Run& run : runs) {
        const std::string command = "cd '" + scratch.path().string() + "' && DISPLAY=" + display.name() +
                                    " KALVEX_NO_DIALOGS=1 '" KALVEX_BINARY "' --benchmark " + run.argument +
                                    " 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), run.exitCode) << run.argument << ": " << output;
        if (run.exitCode != 0) {
            EXPECT_TRUE(output.empty()) << output;
            continue;
        }
        const std::regex line(std::string("benchmark ") + run.name +
                              ": 600 frames at 800 x 600: median ([0-9.]+) ms, 95th percentile ([0-9.]+) ms, "
                              "([0-9.]+) frames per second" + run.tail + "\n");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(output, match, line)) << output;
        const double median = std::stod(match[1]);
        const double percentile = std::stod(match[2]);
        const double rate = std::stod(match[3]);
        EXPECT_GT(median, 0);
        EXPECT_GE(percentile, median);
        // The rate counts the mean frame, which lies between the two figures' reciprocals' range.
        EXPECT_GT(rate, 1000 / percentile / 2);
        EXPECT_LT(rate, 1000 / median * 2);
    }
}

}  // namespace
