// The mouse cursor in screen pixels, and its visibility counter.
#include "platform/win32_internal.h"

namespace {

// Visible while the counter is 0 or more; every ShowCursor(TRUE) adds one, every FALSE takes one.
int cursorCounter = 0;

}  // namespace

BOOL GetCursorPos(POINT* point)
{
    if (point == nullptr || !win32::startVideo()) {
        return FALSE;
    }
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    *point = POINT{x, y};
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    if (!win32::startVideo()) {
        return FALSE;
    }
    return SDL_WarpMouseGlobal(x, y) == 0 ? TRUE : FALSE;
}

int ShowCursor(BOOL show)
{
    cursorCounter += show ? 1 : -1;
    if (win32::startVideo()) {
        SDL_ShowCursor(cursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
    return cursorCounter;
}
