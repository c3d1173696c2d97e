// The mouse cursor in screen pixels.
#include "platform/win32/internal.h"

namespace {

// Where SDL says the cursor is. SDL refreshes its global state only from raw input events, which
// X servers without them (Xvfb driven by XTest) and pointer warps never send; over one of our
// windows the window's own motion events keep the position current.
POINT sdlCursor()
{
    int x = 0;
    int y = 0;
    if (SDL_Window* window = SDL_GetMouseFocus()) {
        int left = 0;
        int top = 0;
        SDL_GetWindowPosition(window, &left, &top);
        SDL_GetMouseState(&x, &y);
        return POINT{left + x, top + y};
    }
    SDL_GetGlobalMouseState(&x, &y);
    return POINT{x, y};
}

// A warp reaches SDL's state only with the motion event it causes, a pump or more later. Until
// SDL reports anything other than what it reported before the warp, the warp's target is the
// position, so that a reader right after SetCursorPos (the camera's capture) sees no movement.
bool warpPending = false;
POINT beforeWarp{0, 0};
POINT warpTarget{0, 0};

}  // namespace

BOOL GetCursorPos(POINT* point)
{
    if (point == nullptr || !win32::startVideo()) {
        return FALSE;
    }
    const POINT now = sdlCursor();
    if (warpPending && now.x == beforeWarp.x && now.y == beforeWarp.y) {
        *point = warpTarget;
        return TRUE;
    }
    warpPending = false;
    // Over a picture shown fitted to the display, positions are the picture's own.
    *point = win32::toFitted(win32::fittedWindow(), now);
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    if (!win32::startVideo()) {
        return FALSE;
    }
    const POINT display = win32::fromFitted(win32::fittedWindow(), POINT{x, y});
    if (SDL_WarpMouseGlobal(display.x, display.y) != 0) {
        return FALSE;
    }
    if (!warpPending) {
        beforeWarp = sdlCursor();
    }
    warpPending = true;
    warpTarget = POINT{x, y};
    return TRUE;
}

