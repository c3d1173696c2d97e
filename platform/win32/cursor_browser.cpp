// The mouse cursor in the browser. A page cannot move the pointer, so the cursor the program sees
// is SDL's position over the canvas (the window's client area, at the screen's origin here)
// shifted by where the program last put it: SetCursorPos moves the cursor the program sees, and
// the pointer's movements move it on from there. While the program hides the cursor (the
// camera's mouse look), SDL's relative mode locks the pointer to the canvas (Pointer Lock,
// granted at the next click or key), so that movements keep arriving at the canvas's edges too;
// SDL then takes the position the program sets as its own.
#include "platform/win32/internal.h"
#include "platform/win32/sdl.h"

namespace {

// Visible while the counter is 0 or more; every ShowCursor(TRUE) adds one, every FALSE takes one.
int cursorCounter = 0;

// What SetCursorPos added to SDL's position.
POINT shift{0, 0};

POINT sdlPosition()
{
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    return POINT{x, y};
}

SDL_Window* cursorWindow()
{
    if (SDL_Window* focus = SDL_GetMouseFocus()) {
        return focus;
    }
    const std::vector<HWND> live = win32::liveWindows();
    return live.empty() ? nullptr : sdlWindowOf(live.back());
}

}  // namespace

BOOL GetCursorPos(POINT* point)
{
    if (point == nullptr || !win32::startVideo()) {
        return FALSE;
    }
    const POINT at = sdlPosition();
    *point = POINT{at.x + shift.x, at.y + shift.y};
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    if (!win32::startVideo()) {
        return FALSE;
    }
    SDL_Window* window = cursorWindow();
    if (window != nullptr && SDL_GetRelativeMouseMode()) {
        SDL_WarpMouseInWindow(window, x, y);  // in relative mode SDL only moves its own position
    }
    const POINT at = sdlPosition();
    shift = POINT{x - at.x, y - at.y};
    return TRUE;
}

int ShowCursor(BOOL show)
{
    cursorCounter += show ? 1 : -1;
    if (win32::startVideo()) {
        const bool visible = cursorCounter >= 0;
        SDL_SetRelativeMouseMode(visible ? SDL_FALSE : SDL_TRUE);
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
    return cursorCounter;
}
