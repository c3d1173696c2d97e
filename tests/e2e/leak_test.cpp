// Leaks across rebuilds: after every teardown (each F4 and the end) no device object or window is
// left alive, and the process's memory stops growing after the first rebuild. Under the sanitizer
// build the same short session also runs with LeakSanitizer, which fails the program's exit
// status on any leak that is not the display driver's.
#include "session.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr double startSeconds = 120;
constexpr double endSeconds = 60;
// The heap in use after a teardown is the same from one rebuild to the next, give or take the
// window system's small bookkeeping (under a kilobyte a rebuild); a leaked scene is megabytes.
constexpr long allowedHeapGrowthKilobytes = 128;
// Resident memory also holds the driver's code caches and its threads' arenas, which settle
// over the first rebuilds in each display mode and then move by a few pages.
constexpr long allowedResidentGrowthKilobytes = 4096;

struct Teardown {
    long buffers, textures, surfaces, programs, windows, heapKilobytes, residentKilobytes;
};

std::vector<Teardown> teardowns(const e2e::Session& session)
{
    const std::vector<long> buffers = session.traced("teardown", "buffers");
    const std::vector<long> textures = session.traced("teardown", "textures");
    const std::vector<long> surfaces = session.traced("teardown", "surfaces");
    const std::vector<long> programs = session.traced("teardown", "programs");
    const std::vector<long> windows = session.traced("teardown", "windows");
    const std::vector<long> heap = session.traced("teardown", "heap");
    const std::vector<long> resident = session.traced("teardown", "resident");
    std::vector<Teardown> result;
    for (size_t i = 0; i < buffers.size(); ++i) {
        if (i < textures.size() && i < surfaces.size() && i < programs.size() && i < windows.size() &&
            i < heap.size() && i < resident.size()) {
            result.push_back({buffers[i], textures[i], surfaces[i], programs[i], windows[i], heap[i], resident[i]});
        }
    }
    return result;
}

// Starts the program, rebuilds it `rebuilds` times with F4 (each time once the new scene has
// drawn a few frames), ends it with Escape and checks every teardown.
void rebuildAndCheck(int rebuilds)
{
    e2e::Session session;
    if (const std::string why = session.unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(session.start({}));
    for (int built = 1; built <= rebuilds + 1; ++built) {
        ASSERT_TRUE(session.runner.waitForOutput("trace: scene ready", startSeconds, built)) << session.standardError();
        // A hundred frames into this scene, so that every scene has drawn frames before it goes.
        const int frameLines = test::countOf(session.standardError(), "trace: frames ");
        ASSERT_TRUE(session.runner.waitForOutput("trace: frames ", startSeconds, frameLines + 1))
            << session.standardError();
        const std::string window = session.runner.waitForWindow("020_Kalvex", startSeconds);
        ASSERT_FALSE(window.empty()) << session.standardError();
        ASSERT_TRUE(session.runner.pressKeys(window, built <= rebuilds ? "F4" : "Escape"));
    }
    ASSERT_TRUE(session.runner.waitForExit(endSeconds)) << session.standardError();
    const std::string errors = session.standardError();
    EXPECT_EQ(session.runner.exitStatus(), 0) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("MessageBox: "), std::string::npos) << errors;

    std::string lines;
    for (const std::string& line : e2e::linesStartingWith(errors, "trace: teardown")) {
        lines += line + "\n";
    }
    const std::vector<Teardown> seen = teardowns(session);
    ASSERT_EQ(seen.size(), static_cast<size_t>(rebuilds + 1)) << errors;
    for (size_t i = 0; i < seen.size(); ++i) {
        const Teardown& t = seen[i];
        EXPECT_EQ(t.buffers + t.textures + t.surfaces + t.programs + t.windows, 0)
            << "teardown " << i << ": buffers " << t.buffers << ", textures " << t.textures << ", surfaces "
            << t.surfaces << ", programs " << t.programs << ", windows " << t.windows;
        EXPECT_GT(t.residentKilobytes, 0);
    }
    // The first two teardowns end the first scene of each display mode; every later scene was
    // built in a mode built before, and must leave the heap as the second one did.
    for (size_t i = 2; i < seen.size(); ++i) {
        EXPECT_LE(seen[i].heapKilobytes, seen[1].heapKilobytes + allowedHeapGrowthKilobytes)
            << "teardown " << i << " of " << seen.size() << ":\n" << lines;
    }
    for (size_t i = 3; i < seen.size(); ++i) {
        EXPECT_LE(seen[i].residentKilobytes, seen[2].residentKilobytes + allowedResidentGrowthKilobytes)
            << "teardown " << i << " of " << seen.size() << ":\n" << lines;
    }
}

TEST(Leaks, ShortSessionWithTwoRebuildsLeavesNothingAlive) { rebuildAndCheck(2); }

TEST(Leaks, TwentyRebuildsLeaveNothingAliveAndMemoryFlat) { rebuildAndCheck(20); }

}  // namespace
