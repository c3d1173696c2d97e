// The GL the device draws with in the browser: OpenGL ES 3.0 (WebGL2).
#pragma once

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

// GL 3.3 names the device uses that ES 3.0 has not, with their GL values; the calls of
// platform/gl/api.h take them and do in ES what GL 3.3 would.
#define GL_BGRA 0x80E1
#define GL_CLAMP_TO_BORDER 0x812D
#define GL_TEXTURE_CUBE_MAP_SEAMLESS 0x884F
#define GL_MULTISAMPLE 0x809D
#define GL_POLYGON_OFFSET_POINT 0x2A01
#define GL_POLYGON_OFFSET_LINE 0x2A02
#define GL_POINT 0x1B00
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02
#define GL_SAMPLES_PASSED 0x8914
