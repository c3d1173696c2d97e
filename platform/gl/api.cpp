// The desktop GL: OpenGL 3.3 core through libepoxy.
#include "platform/gl/api.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace kx::gl {

bool contextAvailable()
{
    // A hidden window of its own, with a context of its own.
    static const bool available = [] {
        SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
        SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
        requestContext(false);
        SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        bool ok = false;
        if (probe != nullptr) {
            SDL_GLContext context = SDL_GL_CreateContext(probe);
            if (context != nullptr) {
                ok = epoxy_gl_version() >= 33;
                SDL_GL_MakeCurrent(probe, nullptr);
                SDL_GL_DeleteContext(context);
            }
            SDL_DestroyWindow(probe);
        }
        if (!ok) {
            std::fprintf(stderr, "Direct3D: no OpenGL 3.3 core context on this display: %s\n", SDL_GetError());
        }
        if (previousContext != nullptr) {
            SDL_GL_MakeCurrent(previousWindow, previousContext);
        }
        return ok;
    }();
    return available;
}

void requestContext(bool debug)
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
}

bool contextSufficient(std::string* why)
{
    const int version = epoxy_gl_version();
    if (version >= 33) {
        return true;
    }
    if (why != nullptr) {
        *why = "OpenGL " + std::to_string(version / 10) + "." + std::to_string(version % 10) + " is below 3.3";
    }
    return false;
}

bool hasExtension(const char* name) { return epoxy_has_gl_extension(name); }

namespace {

void (*driverErrorReport)(const char*) = nullptr;

void GLAPIENTRY debugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message, const void*)
{
    if ((type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) && driverErrorReport != nullptr) {
        driverErrorReport(message);
    }
}

}  // namespace

bool reportDriverErrors(void (*report)(const char* message))
{
    if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug")) {
        return false;
    }
    driverErrorReport = report;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(debugMessage, nullptr);
    return true;
}

const char* glslHeader() { return "#version 330 core\n"; }

std::string inputDeclaration(int location, bool)
{
    const std::string n = std::to_string(location);
    return "layout(location = " + n + ") in vec4 kxInput" + n + ";\n";
}

GLint colorAttributeSize() { return GL_BGRA; }

void enable(GLenum capability, bool on)
{
    if (on) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

void polygonMode(GLenum mode) { glPolygonMode(GL_FRONT_AND_BACK, mode); }

void drawArrays(GlStateCache&, GLenum mode, GLint first, GLsizei count) { glDrawArrays(mode, first, count); }

bool addsBaseVertex() { return true; }

bool restartsAtLargestIndex() { return false; }

void drawElements(GlStateCache&, GLenum mode, GLsizei count, GLenum type, std::uintptr_t offset, GLint baseVertex,
                  const void*)
{
    const void* at = reinterpret_cast<const void*>(offset);
    if (baseVertex != 0) {
        glDrawElementsBaseVertex(mode, count, type, const_cast<void*>(at), baseVertex);
    } else {
        glDrawElements(mode, count, type, at);
    }
}

void writeBufferUnsynchronized(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    void* to = glMapBufferRange(target, offset, size, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    if (to == nullptr) {
        glBufferSubData(target, offset, size, data);  // a driver that would not map it
        return;
    }
    std::memcpy(to, data, static_cast<size_t>(size));
    glUnmapBuffer(target);
}

void provokeWithFirstVertex() { glProvokingVertex(GL_FIRST_VERTEX_CONVENTION); }

void swapInterval(int interval) { SDL_GL_SetSwapInterval(interval); }

bool drawsIntoWindow() { return false; }
void windowPresented() {}
bool windowPictureReadable() { return false; }

bool countsSamples() { return true; }

void clearDepth(float depth) { glClearDepth(depth); }

GLenum borderAddressMode() { return GL_CLAMP_TO_BORDER; }

}  // namespace kx::gl
