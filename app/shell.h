// The process: entry, the one window with its device and scene, the window procedure that keeps
// `KeyState`, and the polling main loop.
#pragma once

#include "platform/win32.h"

// Reads the settings, asks the full-screen question when they say so, builds window, device and
// scene and runs the main loop until Escape, a close or a lost device; returns the exit code
// (0 also when a creation failed, after its message was shown).
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// Creates the Direct3D object, window class "DX", the window, the device and a started Scene;
// false after showing the failure's message and tearing down what was made.
bool createWindowAndDevice(const char* title, int width, int height, int colorBits, bool fullScreen);

// Releases device, Direct3D object, window and class (device first); the caller deletes the scene
// before. Harmless to call again.
void destroyWindowAndDevice();

// The procedure of window class "DX": records keys and mouse buttons in `KeyState`, follows
// minimising in `appActive`, passes size changes to the scene and turns a close into WM_QUIT.
LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Frames drawn by the main loop since the start, over all rebuilds.
extern long framesDrawn;
// When positive, the main loop ends the program as Escape does once this many frames are drawn.
extern long frameLimit;
