// The window-system stand-in: the parts that need no display, then windows and messages on a
// real display (skipped without one).
#include "platform/win32/internal.h"
#include "platform/win32/sdl.h"
#include "support/window_and_device.h"

#include <gtest/gtest.h>

#include <climits>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(Win32Keys, MapsTheKeysTheProgramReads)
{
    struct Case {
        SDL_Keycode symbol;
        SDL_Scancode scancode;
        int code;
    };
    // The layout's symbol decides for Latin letters and digits, and the key's position steps in
    // for a letter outside them. Keypad keys go by position even when the symbol is a plain digit.
    // Left and right modifiers share one code, and a key without a mapping gives 0.
    const Case cases[] = {
        {SDLK_a, SDL_SCANCODE_A, 'A'},          {SDLK_z, SDL_SCANCODE_Z, 'Z'},
        {SDLK_z, SDL_SCANCODE_Y, 'Z'},  // German layout: the layout's letter counts
        {SDLK_0, SDL_SCANCODE_0, '0'},          {SDLK_9, SDL_SCANCODE_9, '9'},
        {0x0444, SDL_SCANCODE_A, 'A'},  // Cyrillic letter on the A key: its position
        {SDLK_F1, SDL_SCANCODE_F1, VK_F1},      {SDLK_F4, SDL_SCANCODE_F4, VK_F4},
        {SDLK_F12, SDL_SCANCODE_F12, VK_F12},   {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE}, {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, VK_BACK},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT}, {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_SHIFT},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, VK_CONTROL}, {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT}, {SDLK_RIGHT, SDL_SCANCODE_RIGHT, VK_RIGHT},
        {SDLK_UP, SDL_SCANCODE_UP, VK_UP},      {SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN},
        {SDLK_HOME, SDL_SCANCODE_HOME, VK_HOME}, {SDLK_END, SDL_SCANCODE_END, VK_END},
        {SDLK_INSERT, SDL_SCANCODE_INSERT, VK_INSERT}, {SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE},
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR}, {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, VK_NEXT},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, VK_ADD}, {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, VK_NUMPAD0}, {SDLK_KP_7, SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7},
        {SDLK_7, SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7},  // keypad with Num Lock: still the keypad key
        {SDLK_LALT, SDL_SCANCODE_LALT, VK_MENU}, {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32::virtualKeyOf(c.symbol, c.scancode), c.code)
            << "symbol " << c.symbol << " scancode " << c.scancode;
    }
}

// The client rectangle grows outwards by the frame: left and top go down, right and bottom go up.
TEST(Win32Rectangles, AdjustAddsTheFrameOfTheStyle)
{
    struct Case {
        DWORD style, exStyle;
        RECT expected;
    };
    // An overlapped window adds 8 at the sides and bottom and 31 at the top, so 800 x 600 becomes
    // 816 x 639. A popup without a border adds nothing, even with a system menu.
    const Case cases[] = {
        {WS_OVERLAPPEDWINDOW, 0, {-8, -31, 808, 608}},
        {WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, {-8, -31, 808, 608}},
        {WS_POPUP | WS_VISIBLE | WS_SYSMENU, 0, {0, 0, 800, 600}},
        {WS_POPUP | WS_BORDER, 0, {-1, -1, 801, 601}},
        {WS_CAPTION, WS_EX_CLIENTEDGE, {-5, -28, 805, 605}},
    };
    for (const Case& c : cases) {
        RECT rect{0, 0, 800, 600};
        ASSERT_TRUE(AdjustWindowRectEx(&rect, c.style, FALSE, c.exStyle));
        EXPECT_EQ(rect.left, c.expected.left) << std::hex << c.style;
        EXPECT_EQ(rect.top, c.expected.top) << std::hex << c.style;
        EXPECT_EQ(rect.right, c.expected.right) << std::hex << c.style;
        EXPECT_EQ(rect.bottom, c.expected.bottom) << std::hex << c.style;
    }
    // The frame is added to the edges wherever the rectangle lies: 10 - 8 = 2 and 20 - 31 = -11.
    RECT plain{10, 20, 30, 40};
    ASSERT_TRUE(AdjustWindowRect(&plain, WS_OVERLAPPEDWINDOW, FALSE));
    EXPECT_EQ(plain.left, 2);
    EXPECT_EQ(plain.top, -11);
    EXPECT_FALSE(AdjustWindowRect(nullptr, WS_OVERLAPPEDWINDOW, FALSE));
    // A frame that would take an edge, the width or the height past the range of int leaves
    // the rectangle as it was.
    for (RECT edge : {RECT{0, 0, INT_MAX, 600}, RECT{0, 0, 800, INT_MAX}, RECT{INT_MIN, 0, 800, 600},
                      RECT{0, 0, INT_MAX - 8, 600}}) {
        // In the last rectangle each edge still fits, as INT_MAX - 8 + 8 is INT_MAX; but with the
        // left edge at -8 the width would be INT_MAX + 8, so the width needs a check of its own.
        const RECT before = edge;
        EXPECT_FALSE(AdjustWindowRect(&edge, WS_OVERLAPPEDWINDOW, FALSE));
        EXPECT_EQ(edge.right, before.right);
        EXPECT_EQ(edge.left, before.left);
        EXPECT_EQ(edge.bottom, before.bottom);
    }
}

// Sets the variable that turns dialogs off around each test, so that MessageBox answers by itself
// instead of waiting for a user.
class NoDialogs : public ::testing::Test {
protected:
    void SetUp() override { setenv("KALVEX_NO_DIALOGS", "1", 1); }
    void TearDown() override { unsetenv("KALVEX_NO_DIALOGS"); }
};

TEST_F(NoDialogs, MessageBoxWritesOneLineAndAnswersWithTheFirstButton)
{
    struct Case {
        const char* text;
        const char* caption;
        UINT type;
        const char* line;
        int answer;
    };
    // The line break inside a text is written as a backslash and an n, which keeps the message on
    // one line. CR LF counts as one break, a lone CR or LF as one each, so two LFs give two. A
    // null caption becomes "Error" and a null text stays empty.
    const Case cases[] = {
        {"Would You Like To Run In Fullscreen Mode?", "Start FullScreen?", MB_YESNO | MB_ICONQUESTION,
         "MessageBox: Start FullScreen?: Would You Like To Run In Fullscreen Mode?\n", IDYES},
        {"Couldn't initialize Direct3D\nMake sure.", "Error", MB_OK | MB_ICONERROR,
         "MessageBox: Error: Couldn't initialize Direct3D\\nMake sure.\n", IDOK},
        {"a\r\nb\rc\n\nd", "ERROR", MB_ICONEXCLAMATION, "MessageBox: ERROR: a\\nb\\nc\\n\\nd\n", IDOK},
        {nullptr, nullptr, MB_ICONINFORMATION, "MessageBox: Error: \n", IDOK},
    };
    EXPECT_TRUE(dialogsDisabled());
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const int answer = MessageBox(nullptr, c.text, c.caption, c.type);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(answer, c.answer);
    }
}

LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One call of recordingProcedure, without the window.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Shared by all windows of testClass; the fixture clears it before each test body, so leftovers
// from an earlier window's destruction do no harm.
std::vector<Received> received;

// Records the message first, then handles it. WM_CLOSE stops here with quit code 3 and does not
// reach DefWindowProc, whose standard answer is to destroy the window; the fixture's TearDown
// still expects to do that itself.
LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    received.push_back({message, wParam, lParam});
    if (message == WM_CLOSE) {
        PostQuitMessage(3);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

WNDCLASSEX testClass(const char* name)
{
    WNDCLASSEX windowClass = test::quietClass(name);
    windowClass.lpfnWndProc = recordingProcedure;
    return windowClass;
}

TEST(Win32Classes, RegisterOnceAndUnregisterWhenNoWindowLives)
{
    WNDCLASSEX windowClass = testClass("registry test");
    EXPECT_NE(RegisterClassEx(&windowClass), 0);
    EXPECT_EQ(RegisterClassEx(&windowClass), 0);  // the name is taken
    // A name not yet taken, so only the missing procedure can be the reason for the refusal.
    WNDCLASSEX noProcedure = testClass("no procedure");
    noProcedure.lpfnWndProc = nullptr;
    EXPECT_EQ(RegisterClassEx(&noProcedure), 0);
    EXPECT_FALSE(UnregisterClass("registry test", nullptr));  // another instance's class
    EXPECT_TRUE(UnregisterClass("registry test", GetModuleHandle(nullptr)));
    EXPECT_FALSE(UnregisterClass("registry test", GetModuleHandle(nullptr)));
    // The class is gone by now, so creation must fail by returning null; this needs no display.
    EXPECT_EQ(CreateWindowEx(0, "registry test", "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr),
              nullptr);
    EXPECT_FALSE(DestroyWindow(nullptr));
    EXPECT_EQ(sdlWindowOf(nullptr), nullptr);
}

TEST(Win32Clocks, AreMonotonicAndAgree)
{
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    LARGE_INTEGER first{}, second{};
    // The millisecond clock is read before the first counter reading and after the second, so its
    // interval encloses the counter's. That order is what allows the upper bound at the end.
    const DWORD firstMilliseconds = timeGetTime();
    QueryPerformanceCounter(&first);
    SDL_Delay(20);
    QueryPerformanceCounter(&second);
    const DWORD secondMilliseconds = timeGetTime();
    const double counterSeconds = static_cast<double>(second.QuadPart - first.QuadPart) / frequency.QuadPart;
    // A delay of 20 ms, with 1 ms allowed for rounding.
    EXPECT_GE(counterSeconds, 0.019);
    EXPECT_GE(secondMilliseconds - firstMilliseconds, 19u);
    // Whole milliseconds can make the enclosing interval look shorter than it was, so 2 ms are
    // allowed.
    EXPECT_LE(counterSeconds, (secondMilliseconds - firstMilliseconds) / 1000.0 + 0.002);
}

// Windows and messages on a real display.
class Win32Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but TearDown still runs, with window null.
        if (std::getenv("DISPLAY") == nullptr || !win32::startVideo()) {
            GTEST_SKIP() << "no display";
        }
        WNDCLASSEX windowClass = testClass("window test");
        ASSERT_NE(RegisterClassEx(&windowClass), 0);
        // The outer size is worked out from the wanted client size: 320 + 16 = 336 by 200 + 39 =
        // 239.
        RECT rect{0, 0, 320, 200};
        AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
        window = CreateWindowEx(0, "window test", "stand-in test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                GetModuleHandle(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        // Creation and its events may already have called the procedure. Pumping first and
        // clearing second keeps those messages out of the test's list.
        drain();
        received.clear();
    }
    void TearDown() override
    {
        // Null after a skip, or when the test destroyed the window itself; such a test must also
        // unregister the class, or the next SetUp finds the name taken. The window goes first, as
        // a class with a live window cannot be unregistered.
        if (window != nullptr) {
            EXPECT_TRUE(DestroyWindow(window));
            EXPECT_TRUE(UnregisterClass("window test", GetModuleHandle(nullptr)));
        }
    }
    // Dispatches everything waiting; returns the posted messages seen, in order.
    std::vector<MSG> drain()
    {
        std::vector<MSG> seen;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            seen.push_back(msg);
            // WM_QUIT is kept in the result but not dispatched, as it belongs to no window.
            // Anything queued after it would stay for the next call.
            if (msg.message == WM_QUIT) {
                break;
            }
            DispatchMessage(&msg);
        }
        return seen;
    }
    // Queues a key event as SDL would report it. The window ID ties it to the fixture's window,
    // and the pressed state follows from the type so that the two cannot disagree.
    void pushKey(Uint32 type, SDL_Keycode symbol, SDL_Scancode scancode, Uint8 repeat, Uint16 mod = 0)
    {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = SDL_GetWindowID(sdlWindowOf(window));
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.sym = symbol;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }
    // Queues only the notification: the real SDL window is not minimized, restored or closed by
    // it.
    void pushWindowEvent(Uint8 kind)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(sdlWindowOf(window));
        event.window.event = kind;
        SDL_PushEvent(&event);
    }
    HWND window = nullptr;
};

TEST_F(Win32Window, StartsHiddenWithTheRequestedClientSize)
{
    EXPECT_EQ(liveWindowCount(), 1);
    SDL_Window* sdlWindow = sdlWindowOf(window);
    ASSERT_NE(sdlWindow, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_OPENGL);
    EXPECT_TRUE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_HIDDEN);
    EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow), "stand-in test");
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);

    EXPECT_FALSE(UnregisterClass("window test", GetModuleHandle(nullptr)));  // a window still lives
    // The position and size are those of the outer frame: subtracting 8 and 31 puts the client
    // area at 20, 30, and 336 x 239 leaves it 320 x 200.
    ASSERT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, 20 - 8, 30 - 31, 336, 239, SWP_SHOWWINDOW));
    EXPECT_FALSE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_HIDDEN);
    drain();
    RECT outer{};
    ASSERT_TRUE(GetWindowRect(window, &outer));
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(outer.right - outer.left, 336);
    EXPECT_EQ(outer.bottom - outer.top, 239);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
}

// What a destroyed-window callback saw: the window, and whether it still had its SDL window.
struct DestroyedSeen {
    std::vector<HWND> windows;
    std::vector<bool> stillLive;
};

// The context must point to a DestroyedSeen that lives as long as the registration. Asking for the
// SDL window inside the callback shows that callbacks run before it is taken away.
void recordDestroyed(HWND window, void* context)
{
    auto* seen = static_cast<DestroyedSeen*>(context);
    seen->windows.push_back(window);
    seen->stillLive.push_back(sdlWindowOf(window) != nullptr);
}

// A registration is the pair of function and context: the same function with another context
// counts separately and can be removed alone.
TEST_F(Win32Window, DestroyingTellsTheRegisteredCallbacksOnce)
{
    DestroyedSeen first, second;
    addWindowDestroyedCallback(recordDestroyed, &first);
    addWindowDestroyedCallback(recordDestroyed, &first);  // the same pair again: still one call
    addWindowDestroyedCallback(recordDestroyed, &second);
    removeWindowDestroyedCallback(recordDestroyed, &second);
    removeWindowDestroyedCallback(recordDestroyed, &second);  // not registered: nothing happens
    const HWND destroyed = window;
    ASSERT_TRUE(DestroyWindow(window));
    // Tells TearDown that there is nothing left to destroy, which is why this test unregisters the
    // class itself.
    window = nullptr;
    EXPECT_FALSE(DestroyWindow(destroyed));  // a dead handle tells nobody again
    // Removed while first still exists, since the registration holds its address.
    removeWindowDestroyedCallback(recordDestroyed, &first);
    EXPECT_TRUE(UnregisterClass("window test", GetModuleHandle(nullptr)));

    EXPECT_EQ(first.windows, std::vector<HWND>{destroyed});
    EXPECT_EQ(first.stillLive, std::vector<bool>{true});
    EXPECT_TRUE(second.windows.empty());
}

TEST_F(Win32Window, TurnsEventsIntoTheProceduresMessages)
{
    pushKey(SDL_KEYDOWN, SDLK_F4, SDL_SCANCODE_F4, 0);
    pushKey(SDL_KEYDOWN, SDLK_F4, SDL_SCANCODE_F4, 1);  // auto-repeat
    pushKey(SDL_KEYUP, SDLK_F4, SDL_SCANCODE_F4, 0);
    pushKey(SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X, 0, KMOD_LALT);
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    const std::vector<MSG> posted = drain();

    // The window messages come first although the keys were pushed earlier: they reach the
    // procedure while events are being taken in, whereas key messages wait in the queue until
    // dispatched. Minimizing gives a size and then a deactivation whose high word marks the
    // minimized state; restoring gives the two in the opposite order. Alt held down turns the X
    // key into WM_SYSKEYDOWN.
    const std::vector<Received> expected = {
        {WM_SIZE, SIZE_MINIMIZED, 0},
        {WM_ACTIVATE, WA_INACTIVE | 0x10000, 0},
        {WM_ACTIVATE, WA_ACTIVE, 0},
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 200)},
        {WM_ACTIVATE, WA_INACTIVE, 0},
        {WM_CLOSE, 0, 0},
        {WM_KEYDOWN, VK_F4, 0},
        {WM_KEYDOWN, VK_F4, 0},
        {WM_KEYUP, VK_F4, 0},
        {WM_SYSKEYDOWN, 'X', 0},
    };
    std::vector<Received> relevant;
    for (const Received& r : received) {
        // A pointer that happens to be over the window on a real display must not change the
        // count.
        if (r.message != WM_MOUSEMOVE && r.message != WM_CHAR) {
            relevant.push_back(r);
        }
    }
    ASSERT_EQ(relevant.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(relevant[i].message, expected[i].message) << i;
        EXPECT_EQ(relevant[i].wParam, expected[i].wParam) << i;
        if (expected[i].message == WM_SIZE) {
            EXPECT_EQ(relevant[i].lParam, expected[i].lParam) << i;
        }
    }
    // Key flags: bit 30 is the previous state (set on repeat and release), bit 31 the release.
    std::vector<LPARAM> keyFlags;
    for (const Received& r : relevant) {
        if (r.message == WM_KEYDOWN || r.message == WM_KEYUP) {
            // Moves bits 30 and 31 down to 0 and 1: a first press gives 0, a repeat 1, and a
            // release 1 + 2 = 3.
            keyFlags.push_back(r.lParam >> 30 & 3);
        }
    }
    EXPECT_EQ(keyFlags, (std::vector<LPARAM>{0, 1, 3}));
    // WM_QUIT comes after every posted message, with the code given to PostQuitMessage.
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().message, WM_QUIT);
    EXPECT_EQ(posted.back().wParam, 3u);
    MSG none;
    // The quit message is delivered once; taking it leaves the queue empty.
    EXPECT_FALSE(PeekMessage(&none, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Window, FullScreenStyleAndTheCursor)
{
    // The popup style takes the window to full screen, while the program's client size stays as it
    // was.
    SetWindowLong(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_SYSMENU));
    drain();
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    EXPECT_EQ(outer.right - outer.left, client.right);  // no frame in full screen

    // The display has no 320 x 200 mode: the window covers the display, the program still sees
    // its 320 x 200, and the picture's place is the largest centred rectangle of its aspect.
    SDL_Rect bounds{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    // On a display of exactly this size nothing would be scaled, and the checks below would prove
    // nothing.
    ASSERT_FALSE(bounds.w == 320 && bounds.h == 200);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    int width = 0, height = 0;
    SDL_GetWindowSize(sdlWindowOf(window), &width, &height);
    EXPECT_EQ(width, bounds.w);
    EXPECT_EQ(height, bounds.h);
    SDL_Rect placed{};
    ASSERT_TRUE(win32::fitPlacement(window, &placed));
    // The picture touches the display's edges in at least one direction. On a 1920 x 1080 display,
    // for example, it would be 1080 * 1.6 = 1728 wide, with bars of (1920 - 1728) / 2 = 96 at each
    // side.
    EXPECT_TRUE(placed.w == bounds.w || placed.h == bounds.h);
    EXPECT_NEAR(static_cast<double>(placed.w) / placed.h, 1.6, 0.01);
    EXPECT_EQ(placed.x - bounds.x, (bounds.w - placed.w) / 2);
    EXPECT_EQ(placed.y - bounds.y, (bounds.h - placed.h) / 2);
    for (POINT p : {POINT{0, 0}, POINT{160, 100}, POINT{319, 199}}) {
        // From the program's coordinates to the display's and back must return the same point, at
        // both extreme corners too.
        const POINT shown = win32::toFitted(window, win32::fromFitted(window, p));
        EXPECT_EQ(shown.x, p.x);
        EXPECT_EQ(shown.y, p.y);
    }
    // Display pixels on the bars belong to the picture's nearest edge.
    const POINT corner = win32::toFitted(window, POINT{bounds.x, bounds.y});
    EXPECT_EQ(corner.x, 0);
    EXPECT_EQ(corner.y, 0);
    // The last display pixel must give 319, 199, the last valid position, and not 320, 200.
    const POINT far = win32::toFitted(window, POINT{bounds.x + bounds.w - 1, bounds.y + bounds.h - 1});
    EXPECT_EQ(far.x, 319);
    EXPECT_EQ(far.y, 199);

    // Positions are in the program's 320 x 200 coordinates, so setting and reading back goes
    // through the scaling in both directions.
    ASSERT_TRUE(SetCursorPos(100, 120));
    POINT point{};
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 100);
    EXPECT_EQ(point.y, 120);
    // ShowCursor keeps a count and returns its new value; the cursor shows only while the count is
    // at least 0. After two hides, the first show gives -1 and it stays hidden; the second gives 0
    // and it appears.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

}  // namespace
