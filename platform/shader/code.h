// Our code format for assembled vs.1.x / ps.1.x programs, and the one opcode table that drives the
// assembler's parsing, checking and emitting and the GLSL translation.
//
// Code is a stream of 32-bit tokens:
//   version token   D3DVS_VERSION(1, n) or D3DPS_VERSION(1, n)
//   instructions    an instruction token, then its parameter tokens
//   end token       kEndToken
// Instruction token: bits 0..7 opcode, bits 8..11 number of parameter tokens that follow, bit 30
// co-issued with the previous instruction (pixel programs). Macros never appear in code: the
// emitter expands them into dp3/dp4.
// Destination token: bits 0..10 register number, bits 11..15 register type, bits 16..19 write mask
// (bit 0 = x), bits 20..21 shift (0 none, 1 _x2, 2 _x4, 3 _d2), bit 22 _sat.
// Source token: bits 0..10 register number, bits 11..15 register type, bits 16..23 swizzle (two bits
// per result component, x lowest), bits 24..27 modifier, bit 28 relative to a0.x.
// `def` carries a destination token and four float tokens.
#pragma once

#include "platform/d3d8.h"

#include <string>
#include <vector>

namespace kx::shader {

constexpr DWORD kEndToken = 0x0000FFFFu;
// No accepted program comes near this; readers stop here instead of running off unterminated code.
constexpr int kMaxCodeTokens = 8192;

enum class Opcode : BYTE {
    Nop, Mov, Add, Sub, Mad, Mul, Rcp, Rsq, Dp3, Dp4, Min, Max, Slt, Sge, Exp, Log, Lit, Dst, Frc,
    Expp, Logp, Lrp, Cnd, Cmp, Def, M4x4, M4x3, M3x4, M3x3, M3x2,
    Tex, TexCoord, TexKill, TexBem, TexBemL, TexReg2Ar, TexReg2Gb, TexReg2Rgb, TexM3x2Pad, TexM3x2Tex,
    TexM3x3Pad, TexM3x3Tex, TexM3x3Spec, TexM3x3VSpec, TexM3x3, TexDp3, TexDp3Tex, TexM3x2Depth,
    Count
};

enum class RegisterType : BYTE {
    Temp,         // r
    Input,        // v: vertex inputs, or the pixel program's two colours
    Const,        // c
    Address,      // a0 (vs.1.1)
    Texture,      // t (pixel programs)
    PositionOut,  // oPos
    ColorOut,     // oD0, oD1
    TexCoordOut,  // oT0..oT7
    FogOut,       // oFog
    PointSizeOut, // oPts
    Count
};

enum class SourceModifier : BYTE { None, Negate, Bias, BiasNegate, Bx2, Bx2Negate, Complement, Count };

enum class OpcodeKind : BYTE { Arithmetic, Texture, Definition, Macro };

constexpr BYTE kVertex = 1;
constexpr BYTE kPixel = 2;

// One row per opcode: what it is called, what it takes and where it may stand. `glsl` is the
// expression of an arithmetic result over the modified sources $0..$2 (vec4 each), or null where
// the translator writes the operation itself (texture instructions, def, nop). Scalar
// instructions read the first component of their swizzled source: the replicate selector's, or x.
struct OpcodeInfo {
    const char* mnemonic;
    Opcode opcode;
    OpcodeKind kind;
    BYTE programs;        // kVertex | kPixel
    BYTE sources;         // number of source operands
    BYTE minPixelMinor;   // lowest ps.1.n that has it
    BYTE slots;           // instruction slots; a matrix macro's rows, one slot each
    const char* glsl;
    Opcode rowProduct = Opcode::Nop;  // matrix macros: the dot product that each row becomes
};

// The row of an opcode; opcode must be below Opcode::Count.
const OpcodeInfo& opcodeInfo(Opcode opcode);
// The row whose mnemonic equals `name` (case-insensitive), or null.
const OpcodeInfo* findOpcode(const std::string& name);

struct Destination {
    RegisterType type = RegisterType::Temp;
    int number = 0;
    unsigned mask = 0xF;
    int shift = 0;  // 0 none, 1 _x2, 2 _x4, 3 _d2
    bool saturate = false;
};

struct Source {
    RegisterType type = RegisterType::Temp;
    int number = 0;
    unsigned swizzle = 0xE4;  // .xyzw
    SourceModifier modifier = SourceModifier::None;
    bool relative = false;  // c[a0.x + number]
};

struct Instruction {
    Opcode opcode = Opcode::Nop;
    bool coissue = false;
    Destination destination;
    Source sources[3];
    int sourceCount = 0;
    float values[4] = {};  // def
    int line = 0;          // source line, for messages (not stored in code)
};

struct Program {
    bool vertex = true;
    int minor = 0;  // major is always 1
    std::vector<Instruction> instructions;
};

constexpr unsigned kIdentitySwizzle = 0xE4;
// The component (0..3) that result component i reads.
constexpr int swizzleComponent(unsigned swizzle, int i) { return static_cast<int>((swizzle >> (2 * i)) & 3); }

// The code of a program (macros expanded, def kept), ending with kEndToken.
std::vector<DWORD> encodeProgram(const Program& program);
// Reads code back; false with a reason for anything that is not well-formed code of this format
// (unknown tokens, counts that do not fit, no end within kMaxCodeTokens).
bool decodeProgram(const DWORD* code, Program* program, std::string* error);
// Number of tokens of well-formed code including the end token, or 0.
size_t codeLength(const DWORD* code);

// The assembler's name of a register ("r3", "oPos", "c[a0.x + 4]" is written "c4").
std::string registerName(RegisterType type, int number);

}  // namespace kx::shader
