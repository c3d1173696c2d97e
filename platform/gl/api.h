// The GL the device draws with: OpenGL 3.3 core through libepoxy on the desktop, OpenGL ES 3.0
// (WebGL2) in the browser. The few names and calls of GL 3.3 that ES 3.0 lacks, and the context
// and program headers that differ, are given here, so that the device's code is one for both.
#pragma once

#include "platform/gl/gl_header.h"  // gl_header_browser.h in the browser

#include <cstdint>
#include <string>

namespace kx::gl {

class GlStateCache;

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

// Has the driver tell `report`, synchronously, of every error or high-severity message in the
// current context; false where it has no debug output (below GL 4.3 without KHR_debug, and
// always in WebGL2).
bool reportDriverErrors(void (*report)(const char* message));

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
// The outlines are drawn from the cache's edge buffer (GlStateCache::drawEdgeLines).
void drawArrays(GlStateCache& cache, GLenum mode, GLint first, GLsizei count);
// True when GL adds a base vertex to the indices of a draw itself (glDrawElementsBaseVertex);
// ES 3.0 cannot, and the caller starts the attributes at the base vertex instead.
bool addsBaseVertex();
// glDrawElements of `count` indices of `type` at byte `offset` in the bound element buffer, each
// index plus `baseVertex` (0 where addsBaseVertex is false), under the polygon mode set last.
// `indices` are the same indices in memory, for the outlines ES draws as lines from the cache's
// edge buffer.
void drawElements(GlStateCache& cache, GLenum mode, GLsizei count, GLenum type, std::uintptr_t offset,
                  GLint baseVertex, const void* indices);
// True when GL ends the primitive at an index of all ones for the draw's index type (0xFFFF of
// 16-bit indices) instead of fetching that vertex: WebGL2 always restarts primitives there, GL 3.3
// never unless asked. Direct3D 8 has no restart: its 16-bit 65535 is a vertex like any other.
bool restartsAtLargestIndex();
// Writes `size` bytes at `offset` into the buffer bound at `target` without waiting for draws
// that read it (an unsynchronised mapping); the caller makes sure no draw reads that range. In
// the browser, which maps no buffers, glBufferSubData, which WebGL copies without a wait.
void writeBufferUnsynchronized(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
// Makes the first vertex of each primitive the one whose flat outputs it takes, as Direct3D's
// flat shading does (glProvokingVertex). ES 3.0 has no choice: there the last vertex gives them.
void provokeWithFirstVertex();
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
