// The browser's GL: OpenGL ES 3.0 on WebGL2 (emscripten's GL over the page's WebGL2 context).
// Outlines are drawn with WebGL's polygon-mode extension where the browser offers it, and
// otherwise as the triangles' edges drawn as lines.
#include "platform/gl/api.h"

#include "platform/gl/state_cache.h"

#include <SDL.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstring>
#include <vector>

// WEBGL_polygon_mode on the current context (polygonModeWEBGL takes LINE_WEBGL and FILL_WEBGL,
// which are GL_LINE and GL_FILL).
EM_JS(int, kalvexHasPolygonMode, (), { return GLctx.getExtension('WEBGL_polygon_mode') ? 1 : 0; });
EM_JS(void, kalvexSetPolygonMode, (int mode), {
    const extension = GLctx.getExtension('WEBGL_polygon_mode');
    if (extension) {
        extension.polygonModeWEBGL(GLctx.FRONT_AND_BACK, mode);
    }
});

// The canvas shows what was drawn into it when the page's task ends, and clears it then: the flag
// set at a present lasts until the end of the task, whose microtasks run before the browser
// takes the picture.
EM_JS(void, kalvexMarkPresented, (), {
    Module.kalvexCanvasPresented = 1;
    Promise.resolve().then(() => { Module.kalvexCanvasPresented = 0; });
});
EM_JS(int, kalvexCanvasPresented, (), { return Module.kalvexCanvasPresented ? 1 : 0; });

// A WebGL2 context on a canvas of its own, so the page's canvas is left alone.
EM_JS(int, kalvexCanWebGl2, (), { return document.createElement('canvas').getContext('webgl2') ? 1 : 0; });

namespace kx::gl {
namespace {

GLenum currentMode = GL_FILL;

// What is known of the current context: a new context (after a rebuild) is asked again.
struct ContextFacts {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    bool polygonModeExtension = false;
};

ContextFacts& facts()
{
    static ContextFacts known;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE current = emscripten_webgl_get_current_context();
    if (current != known.context) {
        known = ContextFacts{};
        known.context = current;
        known.polygonModeExtension = current != 0 && kalvexHasPolygonMode() != 0;
    }
    return known;
}

// The edges of the triangles `mode` makes of `count` vertices, as line indices; vertex k of the
// draw is `vertex(k)`.
bool makesTriangles(GLenum mode) { return mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN; }

template <class Vertex>
bool triangleEdges(GLenum mode, GLsizei count, Vertex vertex, std::vector<GLuint>* indices)
{
    auto triangle = [&](GLint a, GLint b, GLint c) {
        for (GLint k : {a, b, b, c, c, a}) {
            indices->push_back(static_cast<GLuint>(vertex(k)));
        }
    };
    switch (mode) {
    case GL_TRIANGLES:
        for (GLint i = 0; i + 2 < count; i += 3) {
            triangle(i, i + 1, i + 2);
        }
        return true;
    case GL_TRIANGLE_STRIP:
        for (GLint i = 0; i + 2 < count; ++i) {
            triangle(i, i + 1, i + 2);
        }
        return true;
    case GL_TRIANGLE_FAN:
        for (GLint i = 1; i + 1 < count; ++i) {
            triangle(0, i, i + 1);
        }
        return true;
    default:
        return false;
    }
}

}  // namespace

bool contextAvailable()
{
    static const bool available = [] {
        const bool ok = kalvexCanWebGl2() != 0;
        if (!ok) {
            std::fprintf(stderr, "Direct3D: this browser gives no WebGL2 context\n");
        }
        return ok;
    }();
    return available;
}

void requestContext(bool)
{
    // The page shows a frame when the message loop waits for the next one; SDL's swap must not
    // yield to the browser on its own.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
    // WebGL2; it has no debug output.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    // The canvas's buffers, which let it be the device's back buffer (drawsIntoWindow), were
    // chosen when its window was made: the window system asked for them then.
}

bool contextSufficient(std::string* why)
{
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version != nullptr && std::strncmp(version, "OpenGL ES 3.", 12) == 0) {
        return true;
    }
    if (why != nullptr) {
        *why = std::string(version != nullptr ? version : "no GL version") + " is not OpenGL ES 3 (WebGL2)";
    }
    return false;
}

void writeBufferUnsynchronized(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    glBufferSubData(target, offset, size, data);
}

void provokeWithFirstVertex() {}

bool hasExtension(const char* name)
{
    const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const size_t length = std::strlen(name);
    for (const char* at = list; at != nullptr && (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ' ';
        if (starts && (at[length] == ' ' || at[length] == '\0')) {
            return true;
        }
    }
    return false;
}

bool reportDriverErrors(void (*)(const char*)) { return false; }

const char* glslHeader()
{
    return "#version 300 es\n"
           "precision highp float;\nprecision highp int;\n"
           "precision highp sampler2D;\nprecision highp samplerCube;\n";
}

std::string inputDeclaration(int location, bool color)
{
    const std::string n = std::to_string(location);
    if (!color) {
        return "layout(location = " + n + ") in vec4 kxInput" + n + ";\n";
    }
    // The bytes arrive as B, G, R, A in x, y, z, w.
    return "layout(location = " + n + ") in vec4 kxColorBytes" + n + ";\n#define kxInput" + n + " kxColorBytes" + n +
           ".bgra\n";
}

GLint colorAttributeSize() { return 4; }

void enable(GLenum capability, bool on)
{
    switch (capability) {
    case GL_TEXTURE_CUBE_MAP_SEAMLESS:
    case GL_MULTISAMPLE:
    case GL_POLYGON_OFFSET_LINE:
    case GL_POLYGON_OFFSET_POINT:
        return;
    default:
        break;
    }
    if (on) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

void polygonMode(GLenum mode)
{
    currentMode = mode;
    if (facts().polygonModeExtension) {
        kalvexSetPolygonMode(static_cast<int>(mode == GL_LINE ? GL_LINE : GL_FILL));
    }
}

void drawArrays(GlStateCache& cache, GLenum mode, GLint first, GLsizei count)
{
    const bool outline = currentMode == GL_LINE && !facts().polygonModeExtension;
    if (currentMode == GL_POINT && makesTriangles(mode)) {
        glDrawArrays(GL_POINTS, first, count);
    } else if (outline && makesTriangles(mode)) {
        triangleEdges(mode, count, [first](GLint k) { return first + k; }, &cache.edgeLines());
        cache.drawEdgeLines();
    } else {
        glDrawArrays(mode, first, count);
    }
}

bool addsBaseVertex() { return false; }

// WebGL2 has primitive restart at the fixed index always on, and no way to turn it off.
bool restartsAtLargestIndex() { return true; }

void drawElements(GlStateCache& cache, GLenum mode, GLsizei count, GLenum type, std::uintptr_t offset, GLint,
                  const void* indices)
{
    const bool outline = currentMode == GL_LINE && !facts().polygonModeExtension;
    const void* at = reinterpret_cast<const void*>(offset);
    const auto vertex = [&](GLint k) -> GLuint {
        if (type == GL_UNSIGNED_INT) {
            return static_cast<const GLuint*>(indices)[k];
        }
        return static_cast<const GLushort*>(indices)[k];
    };
    if (currentMode == GL_POINT && makesTriangles(mode)) {
        glDrawElements(GL_POINTS, count, type, at);
    } else if (outline && makesTriangles(mode)) {
        triangleEdges(mode, count, vertex, &cache.edgeLines());
        cache.drawEdgeLines();
    } else {
        glDrawElements(mode, count, type, at);
    }
}

// The page shows one frame per animation frame: there is no interval to choose.
void swapInterval(int) {}

bool drawsIntoWindow() { return true; }
void windowPresented() { kalvexMarkPresented(); }
bool windowPictureReadable() { return kalvexCanvasPresented() != 0; }

bool countsSamples() { return false; }

void clearDepth(float depth) { glClearDepthf(depth); }

GLenum borderAddressMode() { return GL_CLAMP_TO_EDGE; }

}  // namespace kx::gl
