// The harness of gl_harness.h on a hidden SDL window.
#include "gl_harness.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstring>

namespace test {

namespace {

// The first call of get makes one hidden window and its context, and the run methods then work on
// whatever context is current, so they belong on the same thread after a successful get. Each run
// compiles and links, uploads its inputs, draws points, copies the results into the caller's
// vectors and deletes its GL objects. Vertex runs stop before rasterization and capture the
// outputs; pixel runs place one point on each pixel of a one-row float target. Failures come back
// as false with a text in the error string.
GLuint compile(GLenum stage, const std::string& source, std::string* error)
{
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // A longer log is cut to fit the buffer. The source is added to the message because the
        // shader text is generated and stands in no file to look it up in.
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        *error = std::string("compile: ") + log + "\n" + source;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The program stays the caller's to delete, also when linking fails.
bool link(GLuint program, std::string* error)
{
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        *error = std::string("link: ") + log;
        return false;
    }
    return true;
}

// The seven inputs follow the 28 floats per vertex that runPixel packs: position, two colours,
// four texture coordinates. The output names must match the inputs of the translated pixel stage.
// Coordinates 4 to 7 have no test input, but a stage that reads them still needs a matching output
// to link.
const char kPixelFeeder[] = R"(#version 330 core
layout(location = 0) in vec4 hPosition;
layout(location = 1) in vec4 hColor0;
layout(location = 2) in vec4 hColor1;
layout(location = 3) in vec4 hTex0;
layout(location = 4) in vec4 hTex1;
layout(location = 5) in vec4 hTex2;
layout(location = 6) in vec4 hTex3;
out vec4 kxColor0;
out vec4 kxColor1;
out vec4 kxTex0;
out vec4 kxTex1;
out vec4 kxTex2;
out vec4 kxTex3;
out vec4 kxTex4;
out vec4 kxTex5;
out vec4 kxTex6;
out vec4 kxTex7;
void main()
{
    gl_Position = hPosition;
    gl_PointSize = 1.0;
    kxColor0 = hColor0;
    kxColor1 = hColor1;
    kxTex0 = hTex0;
    kxTex1 = hTex1;
    kxTex2 = hTex2;
    kxTex3 = hTex3;
    kxTex4 = vec4(0.0);
    kxTex5 = vec4(0.0);
    kxTex6 = vec4(0.0);
    kxTex7 = vec4(0.0);
}
)";

}  // namespace

// The attempt is made once per process, and a failure is remembered: later calls return null with
// the same reason. The window, context and harness are kept until the process ends, so callers
// must not delete the pointer.
GlHarness* GlHarness::get(std::string* why)
{
    static GlHarness* harness = nullptr;
    static std::string reason;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            reason = std::string("SDL_Init: ") + SDL_GetError();
        } else {
            // SDL uses these attributes when it creates the window and the context, so they must
            // be set before both.
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_Window* window = SDL_CreateWindow("shader harness", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            // Creating the context also makes it current, which is why the run methods never do
            // so. A window that could not be made leaves the context null, so one branch reports
            // both failures.
            SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
            if (context == nullptr) {
                reason = std::string("no OpenGL 3.3 context: ") + SDL_GetError();
            } else {
                harness = new GlHarness;
            }
        }
    }
    if (harness == nullptr && why != nullptr) {
        *why = reason;
    }
    return harness;
}

bool GlHarness::runVertex(const std::string& glsl, const std::vector<std::array<float, 64>>& inputs,
                          const float constants[96][4], std::vector<GlVertexResult>* results, std::string* error)
{
    GLuint shader = compile(GL_VERTEX_SHADER, glsl, error);
    if (shader == 0) {
        return false;
    }
    // No fragment shader is attached; none is needed while rasterization is discarded.
    GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    // The order is the member order of GlVertexResult: 1 position, 2 colours and 8 texture
    // coordinates, 11 vectors or 44 floats. Change one and the other must follow, along with each
    // 44 below.
    const char* varyings[] = {"gl_Position", "kxColor0", "kxColor1", "kxTex0", "kxTex1", "kxTex2",
                              "kxTex3",      "kxTex4",   "kxTex5",   "kxTex6", "kxTex7"};
    // The list of captured outputs takes effect at linking, so it has to be set before link.
    glTransformFeedbackVaryings(program, 11, varyings, GL_INTERLEAVED_ATTRIBS);
    bool ok = link(program, error);
    if (ok) {
        GLuint vao = 0, input = 0, output = 0;
        // The core profile draws nothing without a bound vertex array object.
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &input);
        glBindBuffer(GL_ARRAY_BUFFER, input);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(inputs.size() * 64 * sizeof(float)), inputs.data(),
                     GL_STATIC_DRAW);
        // Register n is read at attribute location n, 16 bytes per register: register 3 starts at
        // byte 48 of a 256-byte vertex.
        for (GLuint n = 0; n < 16; ++n) {
            glEnableVertexAttribArray(n);
            glVertexAttribPointer(n, 4, GL_FLOAT, GL_FALSE, 64 * sizeof(float),
                                  reinterpret_cast<const void*>(static_cast<uintptr_t>(n * 4 * sizeof(float))));
        }
        glGenBuffers(1, &output);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, output);
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLsizeiptr>(inputs.size() * 44 * sizeof(float)), nullptr,
                     GL_STATIC_READ);
        // Capture writes to the indexed binding point, so the plain binding used for the
        // allocation would not be enough.
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, output);
        glUseProgram(program);
        // The program must be in use before its uniforms are set. If a shader uses no constants
        // the location is -1, and OpenGL ignores the call.
        glUniform4fv(glGetUniformLocation(program, "kxVertexConstants"), 96, &constants[0][0]);
        glEnable(GL_RASTERIZER_DISCARD);
        // The mode has to match the draw. With points, each vertex gives exactly one record, in
        // input order.
        glBeginTransformFeedback(GL_POINTS);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(inputs.size()));
        glEndTransformFeedback();
        glDisable(GL_RASTERIZER_DISCARD);
        std::vector<float> captured(inputs.size() * 44);
        glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, static_cast<GLsizeiptr>(captured.size() * sizeof(float)),
                           captured.data());
        results->resize(inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            // Relies on GlVertexResult being 44 floats with no padding.
            std::memcpy(&(*results)[i], &captured[i * 44], 44 * sizeof(float));
        }
        glUseProgram(0);
        glDeleteBuffers(1, &input);
        glDeleteBuffers(1, &output);
        glDeleteVertexArrays(1, &vao);
        // Checked once for the whole run. The results are already filled in by then, so callers
        // must go by the return value.
        const GLenum status = glGetError();
        if (status != GL_NO_ERROR) {
            *error = "GL error " + std::to_string(status);
            ok = false;
        }
    }
    glDeleteProgram(program);
    glDeleteShader(shader);
    return ok;
}

bool GlHarness::runPixel(const std::string& glsl, const std::vector<GlPixelInput>& inputs, const float constants[8][4],
                         const GlTexture textures[4], const float bumpMatrix[8][4], const float bumpLuminance[8][2],
                         std::vector<std::array<float, 4>>* colors, std::vector<bool>* killed, std::string* error)
{
    GLuint vertex = compile(GL_VERTEX_SHADER, kPixelFeeder, error);
    GLuint fragment = vertex != 0 ? compile(GL_FRAGMENT_SHADER, glsl, error) : 0;
    if (fragment == 0) {
        // Deleting shader 0 is ignored by OpenGL, so this also covers a feeder that failed to
        // compile.
        glDeleteShader(vertex);
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    bool ok = link(program, error);
    if (ok) {
        const GLsizei width = static_cast<GLsizei>(inputs.size());
        GLuint target = 0, framebuffer = 0;
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        // A float target keeps values outside 0..1, including the negative clear value that marks
        // killed pixels.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        GLuint stageTextures[4] = {};
        glGenTextures(4, stageTextures);
        for (int s = 0; s < 4; ++s) {
            glActiveTexture(GL_TEXTURE0 + s);
            const GLenum kind = textures[s].cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
            glBindTexture(kind, stageTextures[s]);
            if (textures[s].cube) {
                for (int f = 0; f < 6; ++f) {
                    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                 textures[s].faces[f].data());
                }
            } else {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, textures[s].texels.data());
            }
            // The default minifying filter expects mipmaps; a 4 x 4 texture with only level 0
            // would be incomplete and would not return its texels.
            glTexParameteri(kind, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(kind, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(kind, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(kind, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(kind, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
            glTexParameteri(kind, GL_TEXTURE_MAX_LEVEL, 0);
        }
        std::vector<float> vertices;
        for (size_t i = 0; i < inputs.size(); ++i) {
            // Aims at the pixel's centre so that rounding cannot move the point to a neighbour:
            // with 128 pixels, input 0 gets x = 1 / 128 - 1, about -0.992.
            const float x = (2.0f * (static_cast<float>(i) + 0.5f)) / static_cast<float>(width) - 1.0f;
            const float position[4] = {x, 0.0f, 0.0f, 1.0f};
            vertices.insert(vertices.end(), position, position + 4);
            // Copies both colours as one run of 8 floats, then the four coordinates as 16. With
            // the position that makes the 28-float stride used below.
            vertices.insert(vertices.end(), &inputs[i].colors[0][0], &inputs[i].colors[0][0] + 8);
            vertices.insert(vertices.end(), &inputs[i].texCoords[0][0], &inputs[i].texCoords[0][0] + 16);
        }
        GLuint vao = 0, buffer = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STATIC_DRAW);
        for (GLuint n = 0; n < 7; ++n) {
            glEnableVertexAttribArray(n);
            glVertexAttribPointer(n, 4, GL_FLOAT, GL_FALSE, 28 * sizeof(float),
                                  reinterpret_cast<const void*>(static_cast<uintptr_t>(n * 4 * sizeof(float))));
        }
        glUseProgram(program);
        glUniform4fv(glGetUniformLocation(program, "kxPixelConstants"), 8, &constants[0][0]);
        glUniform4fv(glGetUniformLocation(program, "kxBumpEnvMatrix"), 8, &bumpMatrix[0][0]);
        glUniform2fv(glGetUniformLocation(program, "kxBumpEnvLuminance"), 8, &bumpLuminance[0][0]);
        for (int s = 0; s < 4; ++s) {
            const std::string name = "kxSampler" + std::to_string(s);
            // Sampler s reads texture unit s, the unit the loop above bound its texture to.
            glUniform1i(glGetUniformLocation(program, name.c_str()), s);
        }
        // The initial viewport has the window's size, 16 x 16, and would squeeze the points into
        // too few pixels.
        glViewport(0, 0, width, 1);
        // A discarded pixel keeps this clear value. Since -7 is exact in a float, the equality
        // test on red below is reliable, provided no living pixel outputs red -7.
        const float sentinel[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
        glClearBufferfv(GL_COLOR, 0, sentinel);
        glDrawArrays(GL_POINTS, 0, width);
        std::vector<float> pixels(inputs.size() * 4);
        // Must come before the framebuffer is unbound, since it reads from the one currently
        // bound.
        glReadPixels(0, 0, width, 1, GL_RGBA, GL_FLOAT, pixels.data());
        colors->resize(inputs.size());
        killed->resize(inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            std::memcpy((*colors)[i].data(), &pixels[i * 4], 4 * sizeof(float));
            (*killed)[i] = pixels[i * 4] == -7.0f;
        }
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &target);
        glDeleteTextures(4, stageTextures);
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vao);
        const GLenum status = glGetError();
        if (status != GL_NO_ERROR) {
            *error = "GL error " + std::to_string(status);
            ok = false;
        }
    }
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return ok;
}

}  // namespace test
