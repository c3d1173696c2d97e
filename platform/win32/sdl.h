// What the stand-in's device needs to know about the stand-in's windows. Only platform/ includes
// this header; the system's code sees HWND alone.
#pragma once

#include "platform/win32.h"

struct SDL_Window;

// The SDL window behind a window handle, or null for a handle that names no live window.
// Windows are created with SDL_WINDOW_OPENGL; the device makes its own context in them.
SDL_Window* sdlWindowOf(HWND window);

// True when the stand-in runs without any way to show a dialog (no display, or
// KALVEX_NO_DIALOGS=1); message boxes then write one line to standard error.
bool dialogsDisabled();

// The device presented a frame, for the page's count; only where there is a page (kInPage).
void framePresented();

// Windows created and not yet destroyed, for the leak checks of the tests.
int liveWindowCount();

// Told by DestroyWindow, before the SDL window goes, which window is going. The device registers
// one so that it knows itself lost; the window system knows nothing of devices. A pair may be
// registered once; removing a pair that is not registered does nothing.
using WindowDestroyedCallback = void (*)(HWND window, void* context);
void addWindowDestroyedCallback(WindowDestroyedCallback callback, void* context);
void removeWindowDestroyedCallback(WindowDestroyedCallback callback, void* context);
