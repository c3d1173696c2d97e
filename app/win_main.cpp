#include "app/process/globals.h"
#include "app/process/settings.h"
#include "app/run_report.h"
#include "app/shell.h"
#include "app/shell_messages.h"
#include "app/trace.h"
#include "scene/scene.h"

#include <algorithm>
#include <iterator>

namespace {

const char* const windowTitle = "020_Kalvex";

void drawFrame()
{
    theScene->frame();
    ++framesDrawn;
    traceFrameDrawn(framesDrawn);
    if (frameLimit > 0 && framesDrawn >= frameLimit) {
        KeyState[VK_ESCAPE] = 1;  // ends the program at the next idle pass, as the key would
    }
}

// F4: everything goes and comes back in the other display mode, loaded again from the files.
bool rebuildInOtherMode()
{
    delete theScene;
    theScene = nullptr;
    destroyWindowAndDevice();
    traceTeardown();
    startupSettings.fullScreen = !startupSettings.fullScreen;
    trace("rebuilding %s after %ld frames", startupSettings.fullScreen ? "full screen" : "windowed", framesDrawn);
    return createWindowAndDevice(windowTitle, startupSettings.width, startupSettings.height, startupSettings.colorBits,
                                 startupSettings.fullScreen);
}

// The KeyState entry a key or mouse-button message presses (`*press` true) or releases; -1 for
// every other message.
int keyStateEntry(const MSG& message, bool* press)
{
    *press = message.message == WM_KEYDOWN || message.message == WM_LBUTTONDOWN || message.message == WM_RBUTTONDOWN;
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        return message.wParam < sizeof KeyState ? static_cast<int>(message.wParam) : -1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return VK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return VK_RBUTTON;
    default:
        return -1;
    }
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    appInstance = instance;
    if (readStartupSettings() && !askFullScreenQuestion()) {
        startupSettings.fullScreen = false;
    }
    if (!createWindowAndDevice(windowTitle, startupSettings.width, startupSettings.height, startupSettings.colorBits,
                               startupSettings.fullScreen)) {
        return 0;
    }

    // Polls without waiting: messages are drained first, then each idle pass draws one frame.
    // A key or mouse button released in the same drain that pressed it would never be seen held
    // by a frame (a short tap or click during a slow frame), so such a release waits until one
    // idle pass has run.
    int exitCode = 0;
    MSG message{};
    bool releaseWaits = false;
    bool pressedSinceIdle[256] = {};
    for (;;) {
        if (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                exitCode = static_cast<int>(message.wParam);
                break;
            }
            bool press = false;
            const int entry = keyStateEntry(message, &press);
            if (entry >= 0 && !press && pressedSinceIdle[entry]) {
                releaseWaits = true;
            } else {
                if (entry >= 0 && press) {
                    pressedSinceIdle[entry] = true;
                }
                TranslateMessage(&message);
                DispatchMessage(&message);
                continue;
            }
        }
        std::fill(std::begin(pressedSinceIdle), std::end(pressedSinceIdle), false);
        if (KeyState[VK_ESCAPE]) {
            break;
        }
        if (appActive) {
            drawFrame();
        }
        if (KeyState[VK_F4]) {
            KeyState[VK_F4] = 0;
            if (!rebuildInOtherMode()) {
                return 0;
            }
        }
        if (releaseWaits) {
            releaseWaits = false;
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    }

    delete theScene;
    theScene = nullptr;
    destroyWindowAndDevice();
    traceTeardown();
    trace("ended after %ld frames, exit code %d", framesDrawn, exitCode);
    return exitCode;
}
