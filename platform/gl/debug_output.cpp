#include "platform/gl/debug_output.h"

#include "platform/gl/api.h"

#include <cstdio>

namespace kx::gl {
namespace {

void GLAPIENTRY debugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message, const void*)
{
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) {
        ++glErrorCounter();
        std::fprintf(stderr, "GL error: %s\n", message);
    }
}

}  // namespace

int& glErrorCounter()
{
    static int errors = 0;
    return errors;
}

void enableGlDebugOutput()
{
    if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug")) {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(debugMessage, nullptr);
    }
}

}  // namespace kx::gl
