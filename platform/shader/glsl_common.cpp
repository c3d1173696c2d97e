// Helpers of the GLSL translation, and the queries of translate.h about code.
#include "platform/shader/translate.h"
#include "platform/shader/assembler.h"
#include "platform/shader/glsl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kx::shader {

// Decoding comes first because the kind is known only from the decoded code; the limits are
// checked last. The first failure ends the call and is the one reported. `error` may be null, as
// pixelProgramStages passes it. `program` is filled in place, so its content counts only after a
// true result.
bool readCheckedProgram(const DWORD* code, bool vertex, Program* program, std::string* error)
{
    std::string reason;
    if (!decodeProgram(code, program, &reason)) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    }
    if (program->vertex != vertex) {
        if (error != nullptr) {
            *error = vertex ? "pixel-program code given as a vertex program" : "vertex-program code given as a pixel program";
        }
        return false;
    }
    Messages messages;
    messages.origin = "code";
    if (!checkProgram(*program, &messages)) {
        if (error != nullptr) {
            *error = messages.lines.front();
        }
        return false;
    }
    return true;
}

// The swizzle goes on the register and the modifier then works on the swizzled value. The
// parentheses let a caller append to the text, as the pixel translator does with .xyz for an eye
// vector. Bx2 turns 0.75 into 2 * 0.75 - 1 = 0.5.
std::string modifiedSource(const std::string& registerExpression, const Source& source)
{
    std::string e = registerExpression;
    if (source.swizzle != kIdentitySwizzle) {
        e += '.';
        for (int i = 0; i < 4; ++i) {
            e += "xyzw"[swizzleComponent(source.swizzle, i)];
        }
    }
    switch (source.modifier) {
    case SourceModifier::None: return e;
    case SourceModifier::Negate: return "(-" + e + ")";
    case SourceModifier::Bias: return "(" + e + " - vec4(0.5))";
    case SourceModifier::BiasNegate: return "(vec4(0.5) - " + e + ")";
    case SourceModifier::Bx2: return "(2.0 * " + e + " - vec4(1.0))";
    case SourceModifier::Bx2Negate: return "(vec4(1.0) - 2.0 * " + e + ")";
    case SourceModifier::Complement: return "(vec4(1.0) - " + e + ")";
    default: return e;
    }
}

// Turns $0 to $2 of the opcode's pattern into s0 to s2, the vec4 locals that both translators
// declare just before they use this text.
std::string resultExpression(const Instruction& in)
{
    const char* pattern = opcodeInfo(in.opcode).glsl;
    std::string out;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] >= '0' && p[1] <= '2') {
            out += "s";
            out += p[1];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Bit 0 is x and bit 3 is w, so 0x5 gives .xz. At least one bit must be set, or a bare dot would
// remain.
std::string maskSuffix(unsigned mask)
{
    if (mask == 0xF) {
        return "";
    }
    std::string s = ".";
    for (int i = 0; i < 4; ++i) {
        if ((mask & (1u << i)) != 0) {
            s += "xyzw"[i];
        }
    }
    return s;
}

namespace {
unsigned long translations = 0;
}

unsigned long translationCount() { return translations; }

void countTranslation() { ++translations; }

// The literal has to read back as the same float, for which nine significant digits are enough.
// Infinities and NaN have no GLSL literal, so they travel as their bit pattern.
std::string floatLiteral(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    char text[64];
    if (!std::isfinite(value)) {
        std::snprintf(text, sizeof text, "uintBitsToFloat(0x%08Xu)", bits);
    } else {
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        // %.9g prints 2 as a bare 2, an integer to GLSL, hence the added .0; 1e+10 is a float as
        // it stands.
        if (std::strpbrk(text, ".eE") == nullptr) {
            std::strcat(text, ".0");
        }
    }
    return text;
}

}  // namespace kx::shader

namespace kx {

bool isVertexProgramCode(const DWORD* code)
{
    return code != nullptr && (code[0] & 0xFFFF0000u) == 0xFFFE0000u;
}

// Bit N stands for stage N, taken from the destination register: tex t0 and texbem t1 give 3. The
// cases must match the instructions for which PixelTranslator::texture calls sample(). Zero means
// either that nothing is sampled or that the code was refused.
unsigned pixelProgramStages(const DWORD* code)
{
    shader::Program program;
    if (!shader::readCheckedProgram(code, false, &program, nullptr)) {
        return 0;
    }
    unsigned stages = 0;
    for (const shader::Instruction& in : program.instructions) {
        switch (in.opcode) {
        case shader::Opcode::Tex: case shader::Opcode::TexBem: case shader::Opcode::TexBemL:
        case shader::Opcode::TexReg2Ar: case shader::Opcode::TexReg2Gb: case shader::Opcode::TexReg2Rgb:
        case shader::Opcode::TexM3x2Tex: case shader::Opcode::TexM3x3Tex: case shader::Opcode::TexM3x3Spec:
        case shader::Opcode::TexM3x3VSpec: case shader::Opcode::TexDp3Tex:
            stages |= 1u << in.destination.number;
            break;
        default:
            break;
        }
    }
    return stages;
}

const char kFlatColorOutputs[] = "flat out vec4 kxFlatColor0;\nflat out vec4 kxFlatColor1;\n";
const char kFlatColorWrites[] = "    kxFlatColor0 = kxColor0;\n    kxFlatColor1 = kxColor1;\n";

// The defines let the pixel body say kxColor0 in both modes. Vertex stages write the smooth and
// the flat outputs alike, so one vertex text serves either choice.
const char* pixelColorInputs(bool flatShading)
{
    return flatShading ? "flat in vec4 kxFlatColor0;\nflat in vec4 kxFlatColor1;\n"
                         "#define kxColor0 kxFlatColor0\n#define kxColor1 kxFlatColor1\n"
                       : "in vec4 kxColor0;\nin vec4 kxColor1;\n";
}

std::string alphaTestSource(DWORD alphaFunc, const std::string& color)
{
    const char* comparison = nullptr;
    switch (alphaFunc) {
    case 0:
    case D3DCMP_ALWAYS:
        return "";
    // `comparison` stays null here, which makes the condition below `false` and discards every
    // fragment.
    case D3DCMP_NEVER: break;
    case D3DCMP_LESS: comparison = " < "; break;
    case D3DCMP_EQUAL: comparison = " == "; break;
    case D3DCMP_LESSEQUAL: comparison = " <= "; break;
    case D3DCMP_GREATER: comparison = " > "; break;
    case D3DCMP_NOTEQUAL: comparison = " != "; break;
    case D3DCMP_GREATEREQUAL: comparison = " >= "; break;
    default: return "";
    }
    const std::string passes =
        comparison == nullptr ? std::string("false") : std::string("a") + comparison + uniform::kAlphaReference;
    // Direct3D compares the alpha as a byte with the reference byte.
    return "    {\n        float a = floor(clamp(" + color + ".a, 0.0, 1.0) * 255.0 + 0.5);\n        if (!(" + passes +
           ")) {\n            discard;\n        }\n    }\n";
}

}  // namespace kx
