// Shader programs: the cost of assembling and translating at creation (never per frame).
#include "platform/gl_program_interface.h"
#include "platform/shader_assembler.h"
#include "shader/programs.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const char kPixelText[] =
    "ps.1.1\r\ntex t0\r\ntex t1\r\ntex t2\r\ntex t3\r\ndp3_sat r0, t1_bx2, t2_bx2\r\ndp3_sat r1, t1_bx2, t3_bx2\r\n"
    "mul r1, r1, r1\r\nmul r1, r1, r1\r\nmul r0.rgb, r0, t0\r\n+mov r0.a, c0.a\r\nmad r0.rgb, r1, c2, r0\r\n"
    "add r0.rgb, r0, c0\r\n";

void BM_AssembleVertexProgram(benchmark::State& state)
{
    const size_t length = std::strlen(halfVectorProgramText);
    for (auto _ : state) {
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
    kx::shader::assembleProgram(kPixelText, std::strlen(kPixelText), "memory", &code, &text);
    for (auto _ : state) {
        std::string glsl, error;
        kx::translatePixelProgram(code.data(), 0xCu, &glsl, &error);
        benchmark::DoNotOptimize(glsl.data());
    }
}
BENCHMARK(BM_TranslatePixelProgram);

}  // namespace

BENCHMARK_MAIN();
