#include "app/process/globals.h"
#include "app/shell.h"
#include "app/trace.h"
#include "scene/scene.h"

#include <cstdint>

namespace {

void setKey(WPARAM code, BYTE held)
{
    if (code < sizeof KeyState) {
        KeyState[code] = held;
        if (traceFramesEnabled()) {
            trace("key 0x%02X %s", static_cast<unsigned>(code), held ? "down" : "up");
        }
    }
}

void setButton(int button, BYTE held)
{
    KeyState[button] = held;
    if (traceFramesEnabled()) {
        trace("button %s %s", button == VK_LBUTTON ? "left" : "right", held ? "down" : "up");
    }
}

}  // namespace

LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        if (theScene != nullptr) {
            theScene->setProjection(LOWORD(static_cast<std::uintptr_t>(lParam)),
                                    HIWORD(static_cast<std::uintptr_t>(lParam)));
        }
        return 0;
    case WM_ACTIVATE: {
        // Only minimising stops the drawing: a window that merely lost the focus keeps drawing.
        const bool active = HIWORD(wParam) == 0;
        if (active != appActive) {
            if (active) {
                trace("drawing resumed after %ld frames", framesDrawn);
            } else {
                trace("drawing paused after %ld frames", framesDrawn);
            }
        }
        appActive = active;
        return 0;
    }
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        setKey(wParam, 1);
        return 0;
    case WM_KEYUP:
        setKey(wParam, 0);
        return 0;
    case WM_MOUSEMOVE:
        // The cursor itself is read where it is needed; the line tells a test the move arrived.
        if (traceFramesEnabled()) {
            const auto packed = static_cast<std::uintptr_t>(lParam);
            trace("mouse at %d %d", static_cast<std::int16_t>(LOWORD(packed)), static_cast<std::int16_t>(HIWORD(packed)));
        }
        break;
    case WM_SYSCOMMAND:
        // Neither the screen saver nor the monitor's power-down starts while the demo runs.
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) {
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        setButton(VK_LBUTTON, 1);
        return 0;
    case WM_LBUTTONUP:
        setButton(VK_LBUTTON, 0);
        return 0;
    case WM_RBUTTONDOWN:
        setButton(VK_RBUTTON, 1);
        return 0;
    case WM_RBUTTONUP:
        setButton(VK_RBUTTON, 0);
        return 0;
    default:
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}
