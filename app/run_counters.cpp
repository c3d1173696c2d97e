// The main loop's frame count and limit, apart from the loop so that the window procedure can
// be linked (and tested) without the window and device code.
#include "app/shell.h"

long framesDrawn = 0;
long frameLimit = 0;
