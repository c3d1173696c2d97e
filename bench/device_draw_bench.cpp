// The device's cost per draw against plain GL: 10,000 text-overlay-style draws (a new world
// transform each, one two-triangle strip of a shared 0x102 buffer, lighting on with an ambient
// colour, one texture) through IDirect3DDevice8, and the same draws issued straight to GL in the
// same run; the ratio is the figure to watch (goal: at most 1.5). Also a vertex program bound per
// object against the fixed-function draw of the same object. Needs a display (Xvfb will do).
#include "platform/d3d8.h"
#include "platform/d3dx8.h"
#include "platform/win32.h"
#include "platform/win32/sdl.h"
#include "tests/support/window_and_device.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kDraws = 10000;
constexpr int kSize = 256;

struct GlyphVertex {  // 0x102
    float x, y, z, u, v;
};
constexpr DWORD kGlyphFormat = D3DFVF_XYZ | D3DFVF_TEX1;

// A window with a device in it; the device's GL context stays current until another is made.
struct Screen {
    HWND window = nullptr;
    IDirect3D8* direct3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    SDL_GLContext context = nullptr;

    bool open()
    {
        window = test::createQuietWindow("device bench", kSize, kSize);
        if (!test::createWindowedDevice(window, kSize, kSize, &direct3d, &device)) {
            return false;
        }
        context = SDL_GL_GetCurrentContext();
        return true;
    }
    void makeCurrent() const { SDL_GL_MakeCurrent(sdlWindowOf(window), context); }
    ~Screen()
    {
        if (device != nullptr) {
            makeCurrent();
        }
        test::releaseWindowAndDevice(&window, &direct3d, &device);
    }
};

const GlyphVertex kGlyph[4] = {{0, 0, 0, 0, 0}, {8, 0, 0, 1, 0}, {0, -8, 0, 0, 1}, {8, -8, 0, 1, 1}};

D3DMATRIX translation(float x, float y)
{
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, 0.5f, 1}}};
}

D3DMATRIX ortho()
{
    // Screen pixels, y up from the bottom-left corner, depth 0..1.
    return {{{2.0f / kSize, 0, 0, 0}, {0, 2.0f / kSize, 0, 0}, {0, 0, 1, 0}, {-1, -1, 0, 1}}};
}

void multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX* out)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out->m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
}

// The device side: text-overlay state, the shared strip, a white 8x8 texture.
struct DeviceDraws {
    IDirect3DVertexBuffer8* buffer = nullptr;
    IDirect3DTexture8* texture = nullptr;

    bool setUp(IDirect3DDevice8* device)
    {
        if (FAILED(device->CreateVertexBuffer(sizeof kGlyph, D3DUSAGE_WRITEONLY, kGlyphFormat, D3DPOOL_DEFAULT, &buffer)) ||
            FAILED(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture))) {
            return false;
        }
        BYTE* data = nullptr;
        buffer->Lock(0, 0, &data, 0);
        std::memcpy(data, kGlyph, sizeof kGlyph);
        buffer->Unlock();
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        std::memset(locked.pBits, 0xFF, 8 * 8 * 4);
        texture->UnlockRect(0);
        const D3DMATRIX identity = translation(0, 0), projection = ortho();
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        D3DMATERIAL8 material{};
        material.Ambient = material.Diffuse = {1, 1, 1, 1};
        device->SetMaterial(&material);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTexture(0, texture);
        device->SetStreamSource(0, buffer, sizeof(GlyphVertex));
        device->SetVertexShader(kGlyphFormat);
        return true;
    }
    void run(IDirect3DDevice8* device) const
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        device->BeginScene();
        for (int i = 0; i < kDraws; ++i) {
            const D3DMATRIX world = translation(static_cast<float>(i % 32) * 8, static_cast<float>(i / 32 % 32) * 8 + 8);
            device->SetTransform(D3DTS_WORLD, &world);
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        device->EndScene();
        glFinish();
    }
    void tearDown(IDirect3DDevice8* device)
    {
        device->SetTexture(0, nullptr);
        device->SetStreamSource(0, nullptr, 0);
        buffer->Release();
        texture->Release();
    }
};

// The same draws issued straight to GL: one program (transform, ambient x material, texture),
// one uniform matrix per draw computed as the device does (world x view x projection).
struct PlainDraws {
    GLuint program = 0, vertexArray = 0, buffer = 0, texture = 0;
    GLint matrixLocation = -1;

    static GLuint compile(GLenum kind, const char* source)
    {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    }
    bool setUp()
    {
        const GLuint vs = compile(GL_VERTEX_SHADER,
                                  "#version 330 core\nlayout(location = 0) in vec4 position;\n"
                                  "layout(location = 4) in vec2 uv;\nuniform mat4 transform;\nuniform vec4 ambient;\n"
                                  "out vec4 color;\nout vec2 texCoord;\nvoid main()\n{\n"
                                  "    vec4 clip = transform * vec4(position.xyz, 1.0);\n"
                                  "    gl_Position = vec4(clip.xy, 2.0 * clip.z - clip.w, clip.w);\n"
                                  "    color = clamp(ambient, 0.0, 1.0);\n    texCoord = uv;\n}\n");
        const GLuint fs = compile(GL_FRAGMENT_SHADER,
                                  "#version 330 core\nin vec4 color;\nin vec2 texCoord;\nuniform sampler2D image;\n"
                                  "layout(location = 0) out vec4 fragment;\n"
                                  "void main()\n{\n    fragment = texture(image, texCoord) * color;\n}\n");
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            return false;
        }
        glUseProgram(program);
        matrixLocation = glGetUniformLocation(program, "transform");
        glUniform4f(glGetUniformLocation(program, "ambient"), 1, 1, 1, 1);
        glUniform1i(glGetUniformLocation(program, "image"), 0);
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof kGlyph, kGlyph, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(GlyphVertex), nullptr);
        glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(GlyphVertex), reinterpret_cast<const void*>(12));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(4);
        const std::vector<GLubyte> white(8 * 8 * 4, 0xFF);
        glActiveTexture(GL_TEXTURE0);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        return true;
    }
    void run() const
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const D3DMATRIX view = translation(0, 0), projection = ortho();
        for (int i = 0; i < kDraws; ++i) {
            const D3DMATRIX world = translation(static_cast<float>(i % 32) * 8, static_cast<float>(i / 32 % 32) * 8 + 8);
            D3DMATRIX worldView, all;
            multiply(world, view, &worldView);
            multiply(worldView, projection, &all);
            glUniformMatrix4fv(matrixLocation, 1, GL_FALSE, &all.m[0][0]);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glFinish();
    }
    void tearDown()
    {
        glDeleteTextures(1, &texture);
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteProgram(program);
    }
};

bool haveDisplay(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display");
        return false;
    }
    return true;
}

// Both paths in the same run, each in its own context, alternating per iteration.
void BM_TextOverlayDrawsDeviceVersusPlainGl(benchmark::State& state)
{
    if (!haveDisplay(state)) {
        return;
    }
    Screen deviceScreen, plainScreen;
    if (!deviceScreen.open() || !plainScreen.open()) {
        state.SkipWithError("no device");
        return;
    }
    DeviceDraws deviceDraws;
    PlainDraws plainDraws;
    deviceScreen.makeCurrent();
    const bool deviceReady = deviceDraws.setUp(deviceScreen.device);
    plainScreen.makeCurrent();
    const bool plainReady = plainDraws.setUp();
    if (!deviceReady || !plainReady) {
        state.SkipWithError("set-up failed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double deviceSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        deviceScreen.makeCurrent();
        auto start = Clock::now();
        deviceDraws.run(deviceScreen.device);
        deviceSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        plainScreen.makeCurrent();
        start = Clock::now();
        plainDraws.run();
        plainSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["device_us_per_draw"] = deviceSeconds / iterations / kDraws * 1e6;
    state.counters["plain_us_per_draw"] = plainSeconds / iterations / kDraws * 1e6;
    state.counters["ratio"] = plainSeconds > 0 ? deviceSeconds / plainSeconds : 0;
    plainDraws.tearDown();
    deviceScreen.makeCurrent();
    deviceDraws.tearDown(deviceScreen.device);
}
BENCHMARK(BM_TextOverlayDrawsDeviceVersusPlainGl)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// An object of 200 triangles in the model's 56-byte format, drawn 1,000 times per iteration,
// either with a vertex program bound (and its constants set) per object or fixed function.
struct ModelVertex {
    float x, y, z, nx, ny, nz, u, v, t[3], b[3];
};
constexpr DWORD kModelFormat = 0x140312;
const DWORD kModelDeclaration[] = {D3DVSD_STREAM(0),
                                   D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                   D3DVSD_REG(1, D3DVSDT_FLOAT3),
                                   D3DVSD_REG(2, D3DVSDT_FLOAT2),
                                   D3DVSD_REG(3, D3DVSDT_FLOAT3),
                                   D3DVSD_REG(4, D3DVSDT_FLOAT3),
                                   D3DVSD_END()};

void objectDraws(benchmark::State& state, bool program)
{
    if (!haveDisplay(state)) {
        return;
    }
    Screen screen;
    if (!screen.open()) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DDevice8* device = screen.device;
    std::vector<ModelVertex> vertices(600);
    for (size_t i = 0; i < vertices.size(); ++i) {
        const float a = static_cast<float>(i) * 0.01f;
        vertices[i] = {a - 1, (i % 3 == 0) ? -0.5f : 0.5f, 0.5f, 0, 0, -1, a, a, {1, 0, 0}, {0, 1, 0}};
    }
    IDirect3DVertexBuffer8* buffer = nullptr;
    device->CreateVertexBuffer(static_cast<UINT>(vertices.size() * sizeof(ModelVertex)), D3DUSAGE_WRITEONLY, kModelFormat,
                               D3DPOOL_DEFAULT, &buffer);
    BYTE* data = nullptr;
    buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(ModelVertex));
    buffer->Unlock();
    const char text[] = "vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, c4\nmov oT0, v2\n";
    ID3DXBuffer* code = nullptr;
    DWORD handle = 0;
    if (FAILED(D3DXAssembleShader(text, sizeof text - 1, 0, nullptr, &code, nullptr)) ||
        FAILED(device->CreateVertexShader(kModelDeclaration, static_cast<const DWORD*>(code->GetBufferPointer()), &handle,
                                          0))) {
        state.SkipWithError("program not created");
        return;
    }
    code->Release();
    device->SetStreamSource(0, buffer, sizeof(ModelVertex));
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    const float constants[5][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0.25f, 0.25f, 0.25f, 1}};
    for (auto _ : state) {
        device->BeginScene();
        for (int object = 0; object < 1000; ++object) {
            if (program) {
                device->SetVertexShader(handle);
                device->SetVertexShaderConstant(0, constants, 5);
            } else {
                device->SetVertexShader(kModelFormat);
            }
            device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 200);
            if (program) {
                device->SetVertexShader(kModelFormat);  // the next pass is fixed function again
            }
        }
        device->EndScene();
        glFinish();
    }
    device->SetStreamSource(0, nullptr, 0);
    device->DeleteVertexShader(handle);
    buffer->Release();
}

void BM_ObjectsWithVertexProgram(benchmark::State& state) { objectDraws(state, true); }
void BM_ObjectsFixedFunction(benchmark::State& state) { objectDraws(state, false); }
BENCHMARK(BM_ObjectsWithVertexProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectsFixedFunction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
