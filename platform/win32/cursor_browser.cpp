// The mouse cursor in the browser. A page cannot move the pointer, so the cursor the program sees
// is SDL's position over the canvas (the window's client area, at the screen's origin here)
// shifted by where SetCursorPos last put it, and the pointer's movements move it on from there.
// A program that reads the cursor and puts it back every frame (the camera's mouse look) gets
// the pointer's movements, also across its way into the canvas, and the page asks for Pointer
// Lock (granted at the next click or key): once the pointer is locked, movements keep arriving
// at the canvas's edges too, through SDL's relative mode, whose position the program then sets.
// A program that only reads the cursor (the menu) gets the pointer itself as soon as it moves,
// so that what it points at is under the pointer, and the lock is let go.
#include "platform/win32/internal.h"
#include "platform/win32/sdl.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

// Whether the pointer is over the canvas now (SDL counts the window as the mouse's from its
// creation on, before the pointer ever came near).
EM_JS(int, kalvexPointerOverCanvas, (), { return Module.canvas && Module.canvas.matches(':hover') ? 1 : 0; });

namespace {

// What SetCursorPos added to SDL's position, and SDL's position then.
POINT shift{0, 0};
POINT anchor{0, 0};
// Whether the pointer was over the canvas when last asked, and the cursor the program saw then.
bool wasOver = false;
POINT lastSeen{0, 0};
// True when SetCursorPos was called since the cursor was last read.
bool putSinceRead = false;

bool same(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

// SDL's position over the canvas; SDL keeps the last one it had while the pointer is elsewhere
// (0, 0 before the first).
POINT sdlPosition()
{
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    const POINT at{x, y};
    const bool over = kalvexPointerOverCanvas() != 0;
    if (over && !wasOver && putSinceRead) {
        shift = POINT{lastSeen.x - at.x, lastSeen.y - at.y};
        anchor = at;
    }
    wasOver = over;
    return at;
}

SDL_Window* cursorWindow()
{
    if (SDL_Window* focus = SDL_GetMouseFocus()) {
        return focus;
    }
    const std::vector<HWND> live = win32::liveWindows();
    return live.empty() ? nullptr : sdlWindowOf(live.back());
}

bool pointerLocked()
{
    EmscriptenPointerlockChangeEvent lock{};
    return emscripten_get_pointerlock_status(&lock) == EMSCRIPTEN_RESULT_SUCCESS && lock.isActive;
}

// Mouse look wants the lock; SDL's relative mode follows the lock the browser actually gives.
bool lookWanted = false;

void followLock()
{
    const bool locked = pointerLocked();
    if (locked != (SDL_GetRelativeMouseMode() == SDL_TRUE)) {
        SDL_SetRelativeMouseMode(locked ? SDL_TRUE : SDL_FALSE);
    }
}

}  // namespace

BOOL GetCursorPos(POINT* point)
{
    if (point == nullptr || !win32::startVideo()) {
        return FALSE;
    }
    const POINT at = sdlPosition();
    if (!putSinceRead) {
        if (lookWanted) {
            lookWanted = false;
            emscripten_exit_pointerlock();
        }
        if (!same(at, anchor)) {
            shift = POINT{0, 0};
            anchor = at;
        }
    }
    putSinceRead = false;
    lastSeen = POINT{at.x + shift.x, at.y + shift.y};
    *point = lastSeen;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    if (!win32::startVideo()) {
        return FALSE;
    }
    if (!lookWanted) {
        lookWanted = true;
        emscripten_request_pointerlock("#canvas", EM_TRUE);
    }
    followLock();
    // With the pointer locked, SDL only adds movements to its own position, which a warp sets.
    SDL_Window* window = cursorWindow();
    if (window != nullptr && SDL_GetRelativeMouseMode() == SDL_TRUE) {
        SDL_WarpMouseInWindow(window, x, y);
    }
    const POINT at = sdlPosition();
    shift = POINT{x - at.x, y - at.y};
    anchor = at;
    lastSeen = POINT{x, y};
    putSinceRead = true;
    return TRUE;
}

