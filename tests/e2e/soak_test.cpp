// A long run as a user might leave it: the light circling, the menu hidden and shown again and
// the shadow volumes shown for a while, over and over. After the first round of those states the
// process's resident memory stays flat, the frame time does not creep up, and the driver reports
// no GL error. KALVEX_SOAK_FRAMES sets the length (2,000 frames by default; bench/run.sh runs
// 20,000).
#include "session.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr long framesPerLine = 100;  // the program's trace line of frames and memory
// One round of states, one key per trace line: the menu hidden (F1), the volumes shown and hidden
// again with their shortcut (V, only while the menu is hidden, where shortcuts act), the menu back.
const char* const round[] = {"F1", "v", "v", "F1"};
constexpr size_t warmUpLines = 2 * std::size(round);  // every state drawn twice before measuring
constexpr long allowedGrowthKilobytes = 1024;
// Frame times on a shared machine vary with what runs beside the test; a per-frame cost that
// grows with the run shows as a steady climb far beyond this.
constexpr double allowedSlowdown = 1.5;

long soakFrames()
{
    const char* value = std::getenv("KALVEX_SOAK_FRAMES");
    const long frames = value != nullptr ? std::atol(value) : 0;
    return frames >= 2000 ? frames : 2000;
}

double mean(const std::vector<long>& values, size_t begin, size_t end)
{
    return std::accumulate(values.begin() + begin, values.begin() + end, 0.0) / static_cast<double>(end - begin);
}

TEST(Soak, MemoryAndFrameTimeStayFlatWithoutGlErrors)
{
    e2e::Session session;
    if (const std::string why = session.unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const long frames = soakFrames();
    const long lines = frames / framesPerLine;
    // Light and camera start moving at once: the frame rate is not limited, the light circles.
    ASSERT_TRUE(session.start({"--frames", std::to_string(frames)}));
    ASSERT_TRUE(session.runner.waitForOutput("trace: scene ready", 120)) << session.standardError();
    const std::string window = session.runner.waitForWindow("020_Kalvex", 60);
    ASSERT_FALSE(window.empty()) << session.standardError();
    // Seconds per hundred frames, generously, for a software renderer beside other tests.
    constexpr double secondsPerLine = 60;
    for (long line = 1; line < lines; ++line) {
        ASSERT_TRUE(session.runner.waitForOutput("trace: frames ", secondsPerLine, static_cast<int>(line)))
            << session.standardError();
        ASSERT_TRUE(session.runner.pressKeys(window, round[(line - 1) % std::size(round)]));
    }
    ASSERT_TRUE(session.runner.waitForExit(secondsPerLine * 2)) << session.standardError();

    const std::string errors = session.standardError();
    EXPECT_EQ(session.runner.exitStatus(), 0) << errors;
    EXPECT_NE(errors.find("trace: ended after " + std::to_string(frames) + " frames"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("GL error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("MessageBox: "), std::string::npos) << errors;

    const std::vector<long> resident = session.traced("frames", "resident");
    const std::vector<long> frameMicroseconds = session.traced("frames", "frame");
    ASSERT_EQ(resident.size(), static_cast<size_t>(lines)) << errors;
    ASSERT_EQ(frameMicroseconds.size(), static_cast<size_t>(lines)) << errors;
    ASSERT_GT(resident.size(), warmUpLines + 2 * std::size(round));

    std::string table;
    for (size_t i = 0; i < resident.size(); ++i) {
        table += std::to_string((i + 1) * framesPerLine) + " frames: " + std::to_string(resident[i]) + " kB, " +
                 std::to_string(frameMicroseconds[i]) + " us\n";
    }
    const long settled = resident[warmUpLines - 1];
    const long highest = *std::max_element(resident.begin() + warmUpLines, resident.end());
    EXPECT_LE(highest - settled, allowedGrowthKilobytes) << table;

    // Whole rounds in each half, so that both see every state equally often.
    const size_t measured = (resident.size() - warmUpLines) / (2 * std::size(round)) * (2 * std::size(round));
    const size_t middle = warmUpLines + measured / 2;
    const double early = mean(frameMicroseconds, warmUpLines, middle);
    const double late = mean(frameMicroseconds, middle, warmUpLines + measured);
    EXPECT_LE(late, early * allowedSlowdown) << table;
}

}  // namespace
