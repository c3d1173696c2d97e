// The opcode table and the reading and writing of our code format (see code.h).
#include "platform/shader/code.h"

#include <cstring>
#include <strings.h>

namespace kx::shader {

namespace {

constexpr BYTE kBoth = kVertex | kPixel;
using K = OpcodeKind;
using O = Opcode;

// In Opcode order; the static_assert below keeps the two in step. The scalar instructions (rcp,
// rsq, exp, log, expp, logp) read the w of their swizzled source, as Direct3D 8 defines them: a
// replicate swizzle (.y) names the component, a source without one gives its w.
constexpr OpcodeInfo kOpcodes[] = {
    {"nop", O::Nop, K::Arithmetic, kBoth, 0, 0, 0, nullptr},
    {"mov", O::Mov, K::Arithmetic, kBoth, 1, 0, 1, "$0"},
    {"add", O::Add, K::Arithmetic, kBoth, 2, 0, 1, "$0 + $1"},
    {"sub", O::Sub, K::Arithmetic, kBoth, 2, 0, 1, "$0 - $1"},
    {"mad", O::Mad, K::Arithmetic, kBoth, 3, 0, 1, "$0 * $1 + $2"},
    {"mul", O::Mul, K::Arithmetic, kBoth, 2, 0, 1, "$0 * $1"},
    {"rcp", O::Rcp, K::Arithmetic, kVertex, 1, 0, 1, "kxRcp($0.w)"},
    {"rsq", O::Rsq, K::Arithmetic, kVertex, 1, 0, 1, "kxRsq($0.w)"},
    {"dp3", O::Dp3, K::Arithmetic, kBoth, 2, 0, 1, "vec4(dot($0.xyz, $1.xyz))"},
    {"dp4", O::Dp4, K::Arithmetic, kBoth, 2, 2, 1, "vec4(dot($0, $1))"},
    {"min", O::Min, K::Arithmetic, kVertex, 2, 0, 1, "min($0, $1)"},
    {"max", O::Max, K::Arithmetic, kVertex, 2, 0, 1, "max($0, $1)"},
    {"slt", O::Slt, K::Arithmetic, kVertex, 2, 0, 1, "vec4(lessThan($0, $1))"},
    {"sge", O::Sge, K::Arithmetic, kVertex, 2, 0, 1, "vec4(greaterThanEqual($0, $1))"},
    {"exp", O::Exp, K::Arithmetic, kVertex, 1, 0, 1, "vec4(exp2($0.w))"},
    {"log", O::Log, K::Arithmetic, kVertex, 1, 0, 1, "kxLog($0.w)"},
    {"lit", O::Lit, K::Arithmetic, kVertex, 1, 0, 1, "kxLit($0)"},
    {"dst", O::Dst, K::Arithmetic, kVertex, 2, 0, 1, "vec4(1.0, $0.y * $1.y, $0.z, $1.w)"},
    {"frc", O::Frc, K::Arithmetic, kVertex, 1, 0, 3, "($0 - floor($0))"},
    {"expp", O::Expp, K::Arithmetic, kVertex, 1, 0, 1, "kxExpp($0.w)"},
    {"logp", O::Logp, K::Arithmetic, kVertex, 1, 0, 1, "kxLogp($0.w)"},
    {"lrp", O::Lrp, K::Arithmetic, kPixel, 3, 0, 1, "($0 * $1 + (vec4(1.0) - $0) * $2)"},
    {"cnd", O::Cnd, K::Arithmetic, kPixel, 3, 0, 1, "mix($2, $1, greaterThan($0, vec4(0.5)))"},
    {"cmp", O::Cmp, K::Arithmetic, kPixel, 3, 2, 1, "mix($2, $1, greaterThanEqual($0, vec4(0.0)))"},
    {"def", O::Def, K::Definition, kBoth, 0, 0, 0, nullptr},
    {"m4x4", O::M4x4, K::Macro, kVertex, 2, 0, 4, nullptr, O::Dp4},
    {"m4x3", O::M4x3, K::Macro, kVertex, 2, 0, 3, nullptr, O::Dp4},
    {"m3x4", O::M3x4, K::Macro, kVertex, 2, 0, 4, nullptr, O::Dp3},
    {"m3x3", O::M3x3, K::Macro, kVertex, 2, 0, 3, nullptr, O::Dp3},
    {"m3x2", O::M3x2, K::Macro, kVertex, 2, 0, 2, nullptr, O::Dp3},
    {"tex", O::Tex, K::Texture, kPixel, 0, 0, 1, nullptr},
    {"texcoord", O::TexCoord, K::Texture, kPixel, 0, 0, 1, nullptr},
    {"texkill", O::TexKill, K::Texture, kPixel, 0, 0, 1, nullptr},
    {"texbem", O::TexBem, K::Texture, kPixel, 1, 0, 1, nullptr},
    {"texbeml", O::TexBemL, K::Texture, kPixel, 1, 0, 1, nullptr},
    {"texreg2ar", O::TexReg2Ar, K::Texture, kPixel, 1, 0, 1, nullptr},
    {"texreg2gb", O::TexReg2Gb, K::Texture, kPixel, 1, 0, 1, nullptr},
    {"texreg2rgb", O::TexReg2Rgb, K::Texture, kPixel, 1, 2, 1, nullptr},
    {"texm3x2pad", O::TexM3x2Pad, K::Texture, kPixel, 1, 0, 1, nullptr},
    {"texm3x2tex", O::TexM3x2Tex, K::Texture, kPixel, 1, 0, 1, nullptr},
    {"texm3x3pad", O::TexM3x3Pad, K::Texture, kPixel, 1, 0, 1, nullptr},
    {"texm3x3tex", O::TexM3x3Tex, K::Texture, kPixel, 1, 0, 1, nullptr},
    {"texm3x3spec", O::TexM3x3Spec, K::Texture, kPixel, 2, 0, 1, nullptr},
    {"texm3x3vspec", O::TexM3x3VSpec, K::Texture, kPixel, 1, 0, 1, nullptr},
    {"texm3x3", O::TexM3x3, K::Texture, kPixel, 1, 2, 1, nullptr},
    {"texdp3", O::TexDp3, K::Texture, kPixel, 1, 2, 1, nullptr},
    {"texdp3tex", O::TexDp3Tex, K::Texture, kPixel, 1, 2, 1, nullptr},
    {"texm3x2depth", O::TexM3x2Depth, K::Texture, kPixel, 1, 3, 1, nullptr},
};
static_assert(sizeof(kOpcodes) / sizeof(kOpcodes[0]) == static_cast<size_t>(Opcode::Count));

constexpr bool tableInOrder()
{
    for (size_t i = 0; i < sizeof(kOpcodes) / sizeof(kOpcodes[0]); ++i) {
        if (static_cast<size_t>(kOpcodes[i].opcode) != i) {
            return false;
        }
    }
    return true;
}
static_assert(tableInOrder());

// Matrix macros, and only they, name the dot product of their rows.
constexpr bool macrosNameTheirProduct()
{
    for (const OpcodeInfo& row : kOpcodes) {
        const bool product = row.rowProduct == O::Dp3 || row.rowProduct == O::Dp4;
        if ((row.kind == K::Macro) != product || (product && (row.slots < 2 || row.slots > 4))) {
            return false;
        }
    }
    return true;
}
static_assert(macrosNameTheirProduct());

constexpr DWORD kCoissueBit = 1u << 30;

DWORD registerBits(RegisterType type, int number)
{
    return (static_cast<DWORD>(number) & 0x7FF) | (static_cast<DWORD>(type) << 11);
}

DWORD destinationToken(const Destination& d)
{
    return registerBits(d.type, d.number) | ((d.mask & 0xF) << 16) | ((static_cast<DWORD>(d.shift) & 3) << 20) |
           (d.saturate ? 1u << 22 : 0u);
}

DWORD sourceToken(const Source& s)
{
    return registerBits(s.type, s.number) | ((s.swizzle & 0xFF) << 16) | (static_cast<DWORD>(s.modifier) << 24) |
           (s.relative ? 1u << 28 : 0u);
}

void emit(std::vector<DWORD>& code, const Instruction& in)
{
    const OpcodeInfo& info = opcodeInfo(in.opcode);
    DWORD count = 0;
    if (in.opcode == Opcode::Def) {
        count = 5;
    } else if (in.opcode != Opcode::Nop) {
        count = 1 + info.sources;
    }
    code.push_back(static_cast<DWORD>(in.opcode) | (count << 8) | (in.coissue ? kCoissueBit : 0u));
    if (count == 0) {
        return;
    }
    code.push_back(destinationToken(in.destination));
    if (in.opcode == Opcode::Def) {
        for (float v : in.values) {
            DWORD bits;
            std::memcpy(&bits, &v, 4);
            code.push_back(bits);
        }
        return;
    }
    for (int i = 0; i < info.sources; ++i) {
        code.push_back(sourceToken(in.sources[i]));
    }
}

// A matrix macro becomes one dot product per row it writes: row k reads the matrix's register
// number + k, so "m4x4 oPos, v0, c0" is four dp4 against c0..c3.
void emitMacro(std::vector<DWORD>& code, const Instruction& in)
{
    const OpcodeInfo& info = opcodeInfo(in.opcode);
    const int rows = info.slots;
    const Opcode product = info.rowProduct;
    for (int k = 0; k < rows; ++k) {
        if ((in.destination.mask & (1u << k)) == 0) {
            continue;
        }
        Instruction row = in;
        row.opcode = product;
        row.destination.mask = 1u << k;
        row.sources[1].number += k;
        emit(code, row);
    }
}

bool fail(std::string* error, const std::string& text)
{
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

}  // namespace

const OpcodeInfo& opcodeInfo(Opcode opcode) { return kOpcodes[static_cast<size_t>(opcode)]; }

const OpcodeInfo* findOpcode(const std::string& name)
{
    for (const OpcodeInfo& info : kOpcodes) {
        if (strcasecmp(info.mnemonic, name.c_str()) == 0) {
            return &info;
        }
    }
    return nullptr;
}

std::vector<DWORD> encodeProgram(const Program& program)
{
    std::vector<DWORD> code;
    code.push_back(program.vertex ? D3DVS_VERSION(1, static_cast<DWORD>(program.minor)) : D3DPS_VERSION(1, static_cast<DWORD>(program.minor)));
    for (const Instruction& in : program.instructions) {
        if (opcodeInfo(in.opcode).kind == OpcodeKind::Macro) {
            emitMacro(code, in);
        } else {
            emit(code, in);
        }
    }
    code.push_back(kEndToken);
    return code;
}

bool decodeProgram(const DWORD* code, Program* program, std::string* error)
{
    if (code == nullptr) {
        return fail(error, "no code");
    }
    Program result;
    const DWORD version = code[0];
    if ((version & 0xFFFFFF00u) == 0xFFFE0100u) {
        result.vertex = true;
    } else if ((version & 0xFFFFFF00u) == 0xFFFF0100u) {
        result.vertex = false;
    } else {
        return fail(error, "not a vs.1.x or ps.1.x version token");
    }
    result.minor = static_cast<int>(version & 0xFF);
    int at = 1;
    while (true) {
        if (at >= kMaxCodeTokens) {
            return fail(error, "code has no end token");
        }
        const DWORD token = code[at++];
        if (token == kEndToken) {
            break;
        }
        const DWORD op = token & 0xFF;
        if (op >= static_cast<DWORD>(Opcode::Count) || (token & ~(0xFFFu | kCoissueBit)) != 0) {
            return fail(error, "unknown instruction token at " + std::to_string(at - 1));
        }
        Instruction in;
        in.opcode = static_cast<Opcode>(op);
        in.coissue = (token & kCoissueBit) != 0;
        const OpcodeInfo& info = opcodeInfo(in.opcode);
        const int count = static_cast<int>((token >> 8) & 0xF);
        int expected = in.opcode == Opcode::Def ? 5 : (in.opcode == Opcode::Nop ? 0 : 1 + info.sources);
        if (info.kind == OpcodeKind::Macro || count != expected || at + count >= kMaxCodeTokens) {
            return fail(error, std::string("malformed '") + info.mnemonic + "' at token " + std::to_string(at - 1));
        }
        if (count > 0) {
            const DWORD d = code[at++];
            if (((d >> 11) & 0x1F) >= static_cast<DWORD>(RegisterType::Count) || (d >> 23) != 0) {
                return fail(error, "malformed destination at token " + std::to_string(at - 1));
            }
            in.destination.number = static_cast<int>(d & 0x7FF);
            in.destination.type = static_cast<RegisterType>((d >> 11) & 0x1F);
            in.destination.mask = (d >> 16) & 0xF;
            in.destination.shift = static_cast<int>((d >> 20) & 3);
            in.destination.saturate = ((d >> 22) & 1) != 0;
        }
        if (in.opcode == Opcode::Def) {
            for (float& v : in.values) {
                std::memcpy(&v, &code[at++], 4);
            }
        } else {
            for (int i = 0; i < info.sources; ++i) {
                const DWORD s = code[at++];
                if (((s >> 11) & 0x1F) >= static_cast<DWORD>(RegisterType::Count) ||
                    ((s >> 24) & 0xF) >= static_cast<DWORD>(SourceModifier::Count) || (s >> 29) != 0) {
                    return fail(error, "malformed source at token " + std::to_string(at - 1));
                }
                Source& src = in.sources[i];
                src.number = static_cast<int>(s & 0x7FF);
                src.type = static_cast<RegisterType>((s >> 11) & 0x1F);
                src.swizzle = (s >> 16) & 0xFF;
                src.modifier = static_cast<SourceModifier>((s >> 24) & 0xF);
                src.relative = ((s >> 28) & 1) != 0;
            }
            in.sourceCount = info.sources;
        }
        result.instructions.push_back(in);
    }
    *program = std::move(result);
    return true;
}

size_t codeLength(const DWORD* code)
{
    Program program;
    if (!decodeProgram(code, &program, nullptr)) {
        return 0;
    }
    size_t at = 1;
    while (code[at] != kEndToken) {
        at += 1 + ((code[at] >> 8) & 0xF);
    }
    return at + 1;
}

std::string registerName(RegisterType type, int number)
{
    const std::string n = std::to_string(number);
    switch (type) {
    case RegisterType::Temp: return "r" + n;
    case RegisterType::Input: return "v" + n;
    case RegisterType::Const: return "c" + n;
    case RegisterType::Address: return "a" + n;
    case RegisterType::Texture: return "t" + n;
    case RegisterType::PositionOut: return "oPos";
    case RegisterType::ColorOut: return "oD" + n;
    case RegisterType::TexCoordOut: return "oT" + n;
    case RegisterType::FogOut: return "oFog";
    case RegisterType::PointSizeOut: return "oPts";
    default: return "?";
    }
}

}  // namespace kx::shader
