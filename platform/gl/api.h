// The GL the device draws with: OpenGL 3.3 core through libepoxy on the desktop, OpenGL ES 3.0
// (WebGL2) in the browser. The few names and calls of GL 3.3 that ES 3.0 lacks, and the context
// and program headers that differ, are given here, so that the device's code is one for both.
#pragma once

#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
// GL 3.3 names the device uses that ES 3.0 has not, with their GL values; the calls below take
// them and do in ES what GL 3.3 would.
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
#else
#include <epoxy/gl.h>
#endif

#include <cstdint>
#include <string>

namespace kx::gl {

// Whether this display gives the context the device needs at all (OpenGL 3.3 core; WebGL2 in
// the browser), asked once per process; whatever context was current stays current.
bool contextAvailable();
// Asks SDL for the context the device needs (before SDL_GL_CreateContext): 3.3 core, with the
// debug flag when asked; in the browser, ES 3.0 (WebGL2).
void requestContext(bool debug);
// True when the current context is what requestContext asked for; otherwise `why` says what it is.
bool contextSufficient(std::string* why);
// True when the current context has the extension (named as on the desktop, "GL_EXT_...").
bool hasExtension(const char* name);

// The first lines of every generated GLSL program: its version and, in ES, default precisions.
const char* glslHeader();
// The declaration of the vertex input kxInputN at location N. A colour input (D3DCOLOR: bytes B,
// G, R, A) reads as red, green, blue, alpha either way: on the desktop the attribute swaps them
// (colorAttributeSize), in ES, which has no GL_BGRA attribute size, the program does.
std::string inputDeclaration(int location, bool color);
// The size argument of glVertexAttribPointer for a D3DCOLOR attribute.
GLint colorAttributeSize();

// glEnable / glDisable; in ES, capabilities it lacks are skipped (cube maps are always seamless
// there, lines and points take no polygon offset, multisampling follows the frame buffer).
void enable(GLenum capability, bool on);
// glPolygonMode for both faces: GL_FILL, GL_LINE or GL_POINT.
void polygonMode(GLenum mode);
// glDrawArrays under the polygon mode set last; where ES cannot draw outlines itself, triangles
// become their edges as lines and points their vertices.
void drawArrays(GLenum mode, GLint first, GLsizei count);
// True when GL adds a base vertex to the indices of a draw itself (glDrawElementsBaseVertex);
// ES 3.0 cannot, and the caller starts the attributes at the base vertex instead.
bool addsBaseVertex();
// glDrawElements of `count` indices of `type` at byte `offset` in the bound element buffer, each
// index plus `baseVertex` (0 where addsBaseVertex is false), under the polygon mode set last.
// `indices` are the same indices in memory and `elementBuffer` the bound buffer, for the outlines
// ES draws as lines from an element buffer of its own.
void drawElements(GLenum mode, GLsizei count, GLenum type, std::uintptr_t offset, GLint baseVertex,
                  const void* indices, GLuint elementBuffer);
// SDL_GL_SetSwapInterval: 0 presents at once, 1 waits for the display's refresh.
void swapInterval(int interval);
// True when a device may draw straight into the window's own frame buffer (frame buffer 0) as
// its back buffer where the swap effect lets the back buffer's contents go at each present: the
// browser's canvas, which the page then shows without a copy. The desktop keeps frame buffers of
// its own, so that the picture last presented stays readable.
bool drawsIntoWindow();
// After a present that drew into the window: remembers that the window's frame buffer holds the
// presented picture. windowPictureReadable says whether it still does as far as the window
// system goes (the browser clears the canvas once it has shown it, when the page's task ends).
void windowPresented();
bool windowPictureReadable();
// True when occlusion queries count the samples that pass (GL_SAMPLES_PASSED). ES 3.0 tells only
// whether any passed, and WebGL2 hands a result over only after the page's task has ended, so a
// device there has no occlusion queries.
bool countsSamples();
// The depth a clear writes (glClearDepth; glClearDepthf in ES).
void clearDepth(float depth);
// The wrap mode for Direct3D's border addressing: clamp to the border colour, or in ES (which
// has no border colour) clamp to the edge.
GLenum borderAddressMode();

}  // namespace kx::gl
