// The cursor over one of the stand-in's windows follows the pointer as the X server moves it,
// also where the server sends no raw input events (Xvfb driven by XTest), and a warp is seen at
// once by the next reader.
#include "platform/win32/internal.h"
#include "platform/win32/sdl.h"
#include "support/process_runner.h"
#include "support/window_and_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

void pump()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessage(&msg);
    }
}

// Pumps until the cursor reads `expected` or a second has passed; returns the last reading.
POINT waitForCursor(POINT expected)
{
    POINT point{-1, -1};
    for (int i = 0; i < 100; ++i) {
        pump();
        GetCursorPos(&point);
        if (point.x == expected.x && point.y == expected.y) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return point;
}

TEST(Win32Cursor, FollowsThePointerOverTheWindowAndSeesWarpsAtOnce)
{
    // The pointer is one per X server: on a display shared with tests running side by side (one
    // test per process, as ctest runs them), their warps would move it under this test. A private
    // server keeps it ours. When the process runs more tests, they run one after another and the
    // private server could not outlive this test, so the given display serves.
    std::unique_ptr<test::VirtualDisplay> privateDisplay;
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1 && SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        privateDisplay = std::make_unique<test::VirtualDisplay>();
        if (privateDisplay->running()) {
            setenv("DISPLAY", privateDisplay->name().c_str(), 1);
        }
    }
    if (std::getenv("DISPLAY") == nullptr || !win32::startVideo() || std::system("command -v xdotool >/dev/null") != 0) {
        GTEST_SKIP() << "no display or no xdotool";
    }
    WNDCLASSEX windowClass = test::quietClass("cursor test");
    ASSERT_NE(RegisterClassEx(&windowClass), 0);
    // Full screen at the display's own size, so that the display keeps its mode and the picture is
    // not fitted: cursor positions are display pixels.
    SDL_Rect bounds{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    HWND window = CreateWindowEx(0, "cursor test", "cursor test", WS_POPUP | WS_VISIBLE, 0, 0, bounds.w, bounds.h,
                                 nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    RECT rect{};
    GetWindowRect(window, &rect);

    // Moved by the server's test extension, as a user's mouse would move it.
    for (POINT target : {POINT{rect.left + 150, rect.top + 160}, POINT{rect.left + 30, rect.top + 40}}) {
        const std::string move = "xdotool mousemove " + std::to_string(target.x) + " " + std::to_string(target.y);
        ASSERT_EQ(std::system(move.c_str()), 0);
        const POINT seen = waitForCursor(target);
        EXPECT_EQ(seen.x, target.x);
        EXPECT_EQ(seen.y, target.y);
    }
    // A warp is what the next reader sees, before any event has told SDL about it, and stays so.
    ASSERT_TRUE(SetCursorPos(rect.left + 200, rect.top + 100));
    POINT point{};
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, rect.left + 200);
    EXPECT_EQ(point.y, rect.top + 100);
    const POINT settled = waitForCursor(POINT{-100, -100});
    EXPECT_EQ(settled.x, rect.left + 200);
    EXPECT_EQ(settled.y, rect.top + 100);

    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClass("cursor test", GetModuleHandle(nullptr)));
}

}  // namespace
