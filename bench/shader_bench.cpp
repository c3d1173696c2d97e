// Shader programs: the cost of assembling and translating at creation (never per frame), and the
// cost of drawing objects with a vertex and pixel program bound per object (with their constants)
// against the same objects drawn by the fixed-function path, side by side in one run.
#include "platform/d3d8.h"
#include "platform/shader/translate.h"
#include "platform/shader/assembler.h"
#include "platform/shader/glsl.h"
#include "platform/win32.h"
#include "shader/programs.h"
#include "tests/support/window_and_device.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Reads four textures. The two squarings of r1 raise the second dot product to the fourth power,
// so 0.5 becomes 0.25 and then 0.0625, which narrows the highlight. The line with the plus sign is
// paired with the instruction before it: one writes the colour of r0, the other its alpha.
const char kPixelText[] =
    "ps.1.1\r\ntex t0\r\ntex t1\r\ntex t2\r\ntex t3\r\ndp3_sat r0, t1_bx2, t2_bx2\r\ndp3_sat r1, t1_bx2, t3_bx2\r\n"
    "mul r1, r1, r1\r\nmul r1, r1, r1\r\nmul r0.rgb, r0, t0\r\n+mov r0.a, c0.a\r\nmad r0.rgb, r1, c2, r0\r\n"
    "add r0.rgb, r0, c0\r\n";

void BM_AssembleVertexProgram(benchmark::State& state)
{
    const size_t length = std::strlen(halfVectorProgramText);
    for (auto _ : state) {
        // Both outputs are new in each iteration, so the cost of growing them from empty is part
        // of the time.
        std::vector<DWORD> code;
        std::string errors;
        kx::shader::assembleProgram(halfVectorProgramText, length, "memory", &code, &errors);
        benchmark::DoNotOptimize(code.data());
    }
}
BENCHMARK(BM_AssembleVertexProgram);

void BM_TranslateVertexProgram(benchmark::State& state)
{
    std::vector<DWORD> code;
    std::string text;
    // Assembling happens once, before the loop, so the time below is that of the translation
    // alone.
    kx::shader::assembleProgram(halfVectorProgramText, std::strlen(halfVectorProgramText), "memory", &code, &text);
    for (auto _ : state) {
        std::string glsl, error;
        kx::translateVertexProgram(modelVertexDeclaration, code.data(), &glsl, &error);
        benchmark::DoNotOptimize(glsl.data());
    }
}
BENCHMARK(BM_TranslateVertexProgram);

void BM_TranslatePixelProgram(benchmark::State& state)
{
    std::vector<DWORD> code;
    std::string text;
    // As in the vertex case, the program is assembled ahead of the loop and the same code is
    // translated again and again.
    kx::shader::assembleProgram(kPixelText, std::strlen(kPixelText), "memory", &code, &text);
    for (auto _ : state) {
        std::string glsl, error;
        kx::translatePixelProgram(code.data(), 0xCu, &glsl, &error);
        benchmark::DoNotOptimize(glsl.data());
    }
}
BENCHMARK(BM_TranslatePixelProgram);

// Fourteen floats, 56 bytes, with no padding. Its size is the stream stride in frame(), and the
// order of the fields has to agree with both kModelFormat and modelVertexDeclaration, since the
// same buffer is drawn through either one.
struct ModelVertex {
    float position[3], normal[3], uv[2], tangent[3], binormal[3];
};

// Serves twice: as the format the vertex buffer is created with, and as the value given to
// SetVertexShader to select the fixed-function path.
constexpr DWORD kModelFormat = 0x140312;
// At 1,152 triangles each, one frame sends 46,080 triangles in 40 draws.
constexpr int kObjects = 40;
constexpr int kGrid = 24;  // 2 x 24 x 24 triangles per object

// A device in a small window with one textured grid object, the DOT3 program pair and their
// constants: everything made before any frame is timed.
struct Stage {
    HWND window = nullptr;
    IDirect3D8* direct3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    IDirect3DVertexBuffer8* buffer = nullptr;
    IDirect3DTexture8* texture = nullptr;
    DWORD vertexShader = 0;
    DWORD pixelShader = 0;
    UINT triangles = 0;

    // Stops at the first failure and answers false, leaving whatever was already made in the
    // members. The caller must run destroy() in either case.
    bool create()
    {
        window = test::createQuietWindow("shader bench", 256, 256);
        // Direct3D is only asked for when there is a window, so the one null check below covers
        // both failures.
        direct3d = window != nullptr ? Direct3DCreate8(D3D_SDK_VERSION) : nullptr;
        if (direct3d == nullptr) {
            return false;
        }
        D3DPRESENT_PARAMETERS p = test::windowedPresentParameters(window, 256, 256);
        // Without immediate presentation, Present could wait for the display's refresh, and both
        // kinds of frame would measure that wait instead of their own cost.
        p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                          D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device))) {
            return false;
        }
        std::vector<ModelVertex> vertices;
        for (int y = 0; y < kGrid; ++y) {
            for (int x = 0; x < kGrid; ++x) {
                // Two triangles per cell that share the diagonal from (1, 0) to (0, 1). There is
                // no index buffer, so shared corners are stored again for each triangle: 24 x 24 x
                // 6 = 3,456 vertices.
                const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
                for (const auto& c : corners) {
                    const float u = (static_cast<float>(x) + c[0]) / kGrid;
                    const float v = (static_cast<float>(y) + c[1]) / kGrid;
                    // Maps u from 0..1 to x from -1..1, and v to y from 1 down to -1, so v = 0 is
                    // the top edge. In the last column (23 + 1) / 24 gives u = 1 and x = 1. The
                    // grid thus spans the whole clip range without needing a camera.
                    vertices.push_back({{u * 2 - 1, 1 - v * 2, 0.5f}, {0, 0, -1}, {u, v}, {1, 0, 0}, {0, -1, 0}});
                }
            }
        }
        triangles = static_cast<UINT>(vertices.size() / 3);
        const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(ModelVertex));
        BYTE* data = nullptr;
        if (FAILED(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kModelFormat, D3DPOOL_MANAGED, &buffer)) ||
            FAILED(buffer->Lock(0, 0, &data, 0))) {
            return false;
        }
        std::memcpy(data, vertices.data(), bytes);
        buffer->Unlock();
        D3DLOCKED_RECT locked{};
        if (FAILED(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)) ||
            FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
            return false;
        }
        for (int y = 0; y < 64; ++y) {
            // Pitch is in bytes and may be larger than 64 x 4, so the row is found through a byte
            // pointer before it is treated as DWORDs.
            DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 64; ++x) {
                // The largest coordinate gives 63 x 4 = 252, so red and green stay within a byte.
                row[x] = D3DCOLOR_ARGB(255, x * 4, y * 4, 128);
            }
        }
        texture->UnlockRect(0);
        std::vector<DWORD> code;
        std::string errors;
        if (!kx::shader::assembleProgram(lightVectorProgramText, std::strlen(lightVectorProgramText), "memory", &code,
                                         &errors) ||
            FAILED(device->CreateVertexShader(modelVertexDeclaration, code.data(), &vertexShader, 0))) {
            return false;
        }
        // The dot product of the second texture and the interpolated colour, both expanded from
        // 0..1 to -1..1, is clamped and used as the light. The result is t0 x (c0 + light): with
        // c0 at 0.2 and a light of 0.5, the texel is scaled by 0.7.
        const char pixelText[] = "ps.1.1\ntex t0\ntex t1\ndp3_sat r1, t1_bx2, v0_bx2\nmul r0, t0, r1\nmad r0, t0, c0, r0\n";
        // The code vector is used again here; the vertex shader has already been created from its
        // earlier contents.
        if (!kx::shader::assembleProgram(pixelText, std::strlen(pixelText), "memory", &code, &errors) ||
            FAILED(device->CreatePixelShader(code.data(), &pixelShader))) {
            return false;
        }
        // These two states are set once and hold for both kinds of frame. With culling off, the
        // winding of the grid's triangles does not matter.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return true;
    }

    // Works on a partly built or untouched Stage, because every member starts as null or 0 and is
    // tested before it is used. The device goes last, since the shaders have to be deleted through
    // it.
    void destroy()
    {
        if (device != nullptr) {
            // A Direct3D 8 device holds references to what is bound to it, so the stream and
            // textures are unbound before their own references are released.
            device->SetStreamSource(0, nullptr, 0);
            device->SetTexture(0, nullptr);
            device->SetTexture(1, nullptr);
            if (vertexShader != 0) {
                device->DeleteVertexShader(vertexShader);
            }
            if (pixelShader != 0) {
                device->DeletePixelShader(pixelShader);
            }
        }
        if (texture != nullptr) {
            texture->Release();
        }
        if (buffer != nullptr) {
            buffer->Release();
        }
        test::releaseWindowAndDevice(&window, &direct3d, &device);
    }

    // One frame of kObjects draws of the grid. With programs, each object binds both programs
    // and writes its eight vertex and three pixel constants, as the per-pixel pass does.
    void frame(bool programs)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        for (int i = 0; i < kObjects; ++i) {
            // Textures and stream are bound again for each object in both modes, so this cost is
            // the same on both sides of the comparison.
            device->SetTexture(0, texture);
            device->SetTexture(1, texture);
            device->SetStreamSource(0, buffer, sizeof(ModelVertex));
            if (programs) {
                float constants[8][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                                         {0.1f * static_cast<float>(i), 1, -2, 1}, {0.5f, 0.5f, 0.5f, 0},
                                         {0, 0, -5, 1}, {0.1f, 0, 0, 0}};
                const float colors[3][4] = {{0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.7f, 1}, {1, 1, 1, 1}};
                device->SetVertexShader(vertexShader);
                device->SetVertexShaderConstant(0, constants, 8);
                device->SetPixelShader(pixelShader);
                device->SetPixelShaderConstant(0, colors, 3);
            } else {
                // A program frame leaves its shaders bound, so this branch has to undo both: 0
                // turns the pixel shader off, and a vertex format in place of a shader handle
                // brings back fixed-function vertex processing.
                device->SetPixelShader(0);
                device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
                device->SetVertexShader(kModelFormat);
            }
            device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

// Alternates fixed-function and program frames and reports each one's mean time and their ratio;
// fails the run if any program is translated once the frames are timed.
void BM_ProgramsVersusFixedFunction(benchmark::State& state)
{
    Stage stage;
    // The DISPLAY test comes first, so without a display create() is not called and destroy()
    // finds only nulls.
    if (std::getenv("DISPLAY") == nullptr || !stage.create()) {
        stage.destroy();
        state.SkipWithError("no display or device");
        return;
    }
    // Warm-up: the device translates and links what the two kinds of frame need.
    stage.frame(false);
    stage.frame(true);
    // Has to be read after both warm-up frames, as their translations are expected and must not
    // count against the run.
    const unsigned long translations = kx::shader::translationCount();
    double fixedSeconds = 0;
    double programSeconds = 0;
    for (auto _ : state) {
        // Each iteration draws one frame of each kind, so slow changes in machine speed fall on
        // both sums about equally.
        for (bool programs : {false, true}) {
            const auto start = std::chrono::steady_clock::now();
            stage.frame(programs);
            // The clock stops when Present returns, so this is the time the calling thread spends
            // on the frame.
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (programs ? programSeconds : fixedSeconds) += seconds;
        }
    }
    if (kx::shader::translationCount() != translations) {
        state.SkipWithError("a program was translated while frames were drawn");
    }
    const double frames = static_cast<double>(state.iterations());
    // Both sums cover the same number of frames, one per iteration. For example, 2 seconds over
    // 400 iterations are 5 ms a frame.
    state.counters["fixed_ms"] = 1000 * fixedSeconds / frames;
    state.counters["program_ms"] = 1000 * programSeconds / frames;
    // The frame count cancels out, so the raw sums are enough. Above 1, the programs cost more
    // than the fixed-function path.
    state.counters["program_per_fixed"] = programSeconds / fixedSeconds;
    stage.destroy();
}
// The time the library itself reports is for one iteration, so it covers a pair of frames; the
// counters hold the separate figures.
BENCHMARK(BM_ProgramsVersusFixedFunction)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
