// The cursor's visibility counter, the same on the desktop and in the browser.
#include "platform/win32/internal.h"

namespace {

// Visible while the counter is 0 or more; every ShowCursor(TRUE) adds one, every FALSE takes one.
int cursorCounter = 0;

}  // namespace

int ShowCursor(BOOL show)
{
    cursorCounter += show ? 1 : -1;
    if (win32::startVideo()) {
        SDL_ShowCursor(cursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
    return cursorCounter;
}
