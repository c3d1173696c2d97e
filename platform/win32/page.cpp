// On a desktop there is no page around the program: frames go to the window as they are drawn
// and message boxes are the system's (or their standard-error line).
#include "platform/win32/internal.h"
#include "platform/win32/sdl.h"

void framePresented() {}

namespace win32 {

void awaitNextFrame() {}

void showMessageOnPage(const char*, const char*, int) {}

bool pageFullScreen(bool) { return false; }

}  // namespace win32
