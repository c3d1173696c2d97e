// Fuzzes the shader assembler with the input as program text, and the translators with whatever
// it accepts; also hands the raw input to the translators as code, which they must refuse or
// translate without reading past the end token.
#include "platform/shader/translate.h"
#include "platform/shader/assembler.h"
#include "shader/programs.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<DWORD> code;
    std::string errors;
    std::string glsl;
    std::string error;
    if (kx::shader::assembleProgram(reinterpret_cast<const char*>(data), size, "fuzz", &code, &errors)) {
        if (kx::isVertexProgramCode(code.data())) {
            if (!kx::translateVertexProgram(modelVertexDeclaration, code.data(), &glsl, &error)) {
                __builtin_trap();  // assembled code must translate
            }
        } else {
            for (unsigned cubeMask : {0u, 0xFu}) {
                if (!kx::translatePixelProgram(code.data(), cubeMask, &glsl, &error)) {
                    __builtin_trap();
                }
            }
            kx::pixelProgramStages(code.data());
        }
        if (kx::shader::codeLength(code.data()) != code.size()) {
            __builtin_trap();
        }
    }
    // The same bytes as code, ended by an end token so that a reader stops at the buffer's end.
    std::vector<DWORD> raw(size / 4 + 1, kx::shader::kEndToken);
    std::memcpy(raw.data(), data, size / 4 * 4);
    if (kx::isVertexProgramCode(raw.data())) {
        kx::translateVertexProgram(modelVertexDeclaration, raw.data(), &glsl, &error);
    } else {
        kx::translatePixelProgram(raw.data(), 0, &glsl, &error);
    }
    kx::shader::codeLength(raw.data());
    return 0;
}
