// Step 2 of the assembler: the rules each version sets, applied to a parsed Program. The same
// checks guard the translator against code that did not come from this assembler.
#include "platform/shader/assembler.h"

#include "platform/gl/program_interface.h"

#include <set>
#include <tuple>

namespace kx::shader {

namespace {

constexpr int kVertexSlots = 128;
constexpr int kPixelArithmeticSlots = 8;
constexpr int kPixelTextureSlots = 4;

std::string versionName(const Program& p) { return std::string(p.vertex ? "vs.1." : "ps.1.") + std::to_string(p.minor); }

std::string sourceName(const Source& s)
{
    return s.relative ? "c[a0.x + " + std::to_string(s.number) + "]" : registerName(s.type, s.number);
}

bool isMatrixMacro(Opcode op) { return opcodeInfo(op).kind == OpcodeKind::Macro; }

// The rows a matrix macro writes, one instruction slot each.
int macroRows(Opcode op) { return opcodeInfo(op).slots; }

class Checker {
public:
    Checker(const Program& program, Messages* messages) : p(program), m(messages) {}

    void run()
    {
        for (size_t i = 0; i < p.instructions.size(); ++i) {
            const Instruction& in = p.instructions[i];
            const OpcodeInfo& info = opcodeInfo(in.opcode);
            if ((info.programs & (p.vertex ? kVertex : kPixel)) == 0) {
                error(in, "instruction '" + std::string(info.mnemonic) + "' is not available in " + versionName(p));
                continue;
            }
            if (!p.vertex && p.minor < info.minPixelMinor) {
                error(in, "instruction '" + std::string(info.mnemonic) + "' needs ps.1." +
                              std::to_string(info.minPixelMinor) + " or later");
                continue;
            }
            if (p.vertex) {
                vertexInstruction(in, info);
            } else {
                pixelInstruction(i, in, info);
            }
        }
        if (p.vertex && !wrotePosition && !p.instructions.empty()) {
            error(p.instructions.back(), "the program never writes oPos");
        }
        if (!p.vertex && pendingMatrixRows > 0) {
            error(p.instructions.back(), "unfinished texm3x2 / texm3x3 sequence");
        }
    }

private:
    void error(const Instruction& in, const std::string& text) { m->error(in.line, text); }

    // ---- vertex programs
    void vertexInstruction(const Instruction& in, const OpcodeInfo& info)
    {
        if (in.coissue) {
            error(in, "co-issue '+' is only for pixel programs");
        }
        if (in.destination.shift != 0 || in.destination.saturate) {
            error(in, "instruction modifiers are not available in " + versionName(p));
        }
        if (in.opcode == Opcode::Def) {
            if (in.destination.type != RegisterType::Const || in.destination.number >= kVertexConstantCount || in.destination.mask != 0xF) {
                error(in, "def needs a constant register c0..c95 without mask");
            }
            return;
        }
        if (in.opcode == Opcode::Nop) {
            return;
        }
        slots += info.slots;
        if (slots > kVertexSlots && !reportedSlots) {
            reportedSlots = true;
            error(in, "too many instructions: " + versionName(p) + " allows " + std::to_string(kVertexSlots) + " slots");
        }
        vertexDestination(in);
        std::set<std::tuple<int, bool>> constants;
        std::set<int> inputs;
        for (int k = 0; k < in.sourceCount; ++k) {
            const Source& s = in.sources[k];
            int rows = isMatrixMacro(in.opcode) && k == 1 ? macroRows(in.opcode) : 1;
            vertexSource(in, s, rows);
            if (s.type == RegisterType::Const) {
                constants.insert({s.number, s.relative});
            }
            if (s.type == RegisterType::Input) {
                inputs.insert(s.number);
            }
        }
        // A matrix macro expands into one instruction per matrix row, each reading the vector and
        // a different row: with both operands constants, or both inputs, some row always reads two
        // of them.
        const auto macroReadsTwo = [&](RegisterType type) {
            return isMatrixMacro(in.opcode) && in.sources[0].type == type && in.sources[1].type == type;
        };
        if (constants.size() > 1 || macroReadsTwo(RegisterType::Const)) {
            error(in, "only one constant register may be read per instruction");
        }
        if (inputs.size() > 1 || macroReadsTwo(RegisterType::Input)) {
            error(in, "only one input register may be read per instruction");
        }
        if (isMatrixMacro(in.opcode)) {
            const Source& matrix = in.sources[1];
            if (matrix.modifier != SourceModifier::None || matrix.swizzle != kIdentitySwizzle || matrix.relative) {
                error(in, "the matrix of '" + std::string(info.mnemonic) + "' takes no modifier, selector or a0");
            }
            const Destination& d = in.destination;
            for (int k = 0; k < 2; ++k) {
                const Source& s = in.sources[k];
                int count = k == 1 ? macroRows(in.opcode) : 1;
                if (s.type == d.type && d.number >= s.number && d.number < s.number + count) {
                    error(in, "the destination of '" + std::string(info.mnemonic) + "' cannot be one of its sources");
                }
            }
        }
    }

    void vertexDestination(const Instruction& in)
    {
        const Destination& d = in.destination;
        const std::string name = registerName(d.type, d.number);
        bool ok = false;
        switch (d.type) {
        case RegisterType::Temp: ok = d.number < 12; break;
        case RegisterType::PositionOut: ok = true; wrotePosition = true; break;
        case RegisterType::ColorOut: ok = d.number < 2; break;
        case RegisterType::TexCoordOut: ok = d.number < 8; break;
        case RegisterType::FogOut: case RegisterType::PointSizeOut: ok = true; break;
        case RegisterType::Address:
            if (p.minor < 1) {
                error(in, "the address register a0 needs vs.1.1");
                return;
            }
            if (d.number != 0 || in.opcode != Opcode::Mov || d.mask != 1) {
                error(in, "a0 can only be written by 'mov a0.x, ...'");
            }
            return;
        default:
            error(in, "register '" + name + "' cannot be written");
            return;
        }
        if (!ok) {
            error(in, "register '" + name + "' does not exist in " + versionName(p));
        }
    }

    void vertexSource(const Instruction& in, const Source& s, int rows)
    {
        if (s.modifier != SourceModifier::None && s.modifier != SourceModifier::Negate) {
            error(in, "vertex programs take only the '-' source modifier");
        }
        const int last = s.number + rows - 1;
        const std::string name = sourceName(s);
        bool ok = false;
        switch (s.type) {
        case RegisterType::Temp: ok = last < 12; break;
        case RegisterType::Input: ok = last < 16; break;
        case RegisterType::Const:
            ok = last < kVertexConstantCount;
            if (s.relative && p.minor < 1) {
                error(in, "relative addressing with a0 needs vs.1.1");
                return;
            }
            break;
        default:
            error(in, "register '" + name + "' cannot be read");
            return;
        }
        if (!ok) {
            error(in, "register '" + registerName(s.type, last) + "' does not exist in " + versionName(p));
        }
    }

    // ---- pixel programs
    void pixelInstruction(size_t index, const Instruction& in, const OpcodeInfo& info)
    {
        if (in.opcode == Opcode::Def) {
            if (in.coissue || in.destination.type != RegisterType::Const || in.destination.number >= kPixelConstantCount ||
                in.destination.mask != 0xF || in.destination.shift != 0 || in.destination.saturate) {
                error(in, "def needs a constant register c0..c7 without mask");
            }
            return;
        }
        if (info.kind == OpcodeKind::Texture) {
            textureInstruction(in, info);
        } else {
            arithmeticInstruction(index, in, info);
        }
    }

    void textureInstruction(const Instruction& in, const OpcodeInfo& info)
    {
        const std::string mnemonic = info.mnemonic;
        if (sawArithmetic) {
            error(in, "texture instruction '" + mnemonic + "' after an arithmetic instruction");
        }
        if (in.coissue) {
            error(in, "texture instructions cannot be co-issued");
        }
        if (++textureSlots == kPixelTextureSlots + 1) {
            error(in, "too many texture instructions: " + versionName(p) + " allows " +
                          std::to_string(kPixelTextureSlots));
        }
        const Destination& d = in.destination;
        if (d.type != RegisterType::Texture || d.number >= kPixelTextureSlots) {
            error(in, "'" + mnemonic + "' writes a texture register t0..t3");
            return;
        }
        if (d.mask != 0xF || d.shift != 0 || d.saturate) {
            error(in, "texture instructions take no write mask or instruction modifier");
        }
        if ((writtenStages & (1u << d.number)) != 0) {
            error(in, registerName(RegisterType::Texture, d.number) + " is already written by a texture instruction");
        }
        writtenStages |= 1u << d.number;
        for (int k = 0; k < in.sourceCount; ++k) {
            const Source& s = in.sources[k];
            if (in.opcode == Opcode::TexM3x3Spec && k == 1) {
                if (s.type != RegisterType::Const || s.number >= kPixelConstantCount || s.modifier != SourceModifier::None ||
                    s.swizzle != kIdentitySwizzle) {
                    error(in, "the eye vector of texm3x3spec is a constant register c0..c7");
                }
                continue;
            }
            if (s.type != RegisterType::Texture || s.number >= d.number) {
                error(in, "'" + mnemonic + "' reads a texture register of an earlier stage");
            }
            retiredRegister(in, s.type, s.number);
            if ((s.modifier != SourceModifier::None && s.modifier != SourceModifier::Bx2) ||
                s.swizzle != kIdentitySwizzle) {
                error(in, "texture instruction sources take only the _bx2 modifier");
            }
            const bool bump = in.opcode == Opcode::TexBem || in.opcode == Opcode::TexBemL;
            if (bump && p.minor <= 1 && s.modifier == SourceModifier::Bx2) {
                error(in, "'" + mnemonic + "' takes no _bx2 on its source before ps.1.2");
            }
        }
        matrixSequence(in);
    }

    // texm3x2depth leaves the depth in its destination, which no later instruction may use.
    void retiredRegister(const Instruction& in, RegisterType type, int number)
    {
        if (type == RegisterType::Texture && number < kPixelTextureSlots && (depthRegisters & (1u << number)) != 0) {
            error(in, registerName(type, number) + " holds the depth of texm3x2depth and cannot be used after it");
        }
    }

    // texm3x2pad is followed by texm3x2tex or texm3x2depth, texm3x3pad by a second pad and then
    // one of the four texm3x3 instructions, on consecutive registers reading the same source.
    void matrixSequence(const Instruction& in)
    {
        const Opcode op = in.opcode;
        const bool pad2 = op == Opcode::TexM3x2Pad;
        const bool pad3 = op == Opcode::TexM3x3Pad;
        const bool end2 = op == Opcode::TexM3x2Tex || op == Opcode::TexM3x2Depth;
        if (op == Opcode::TexM3x2Depth) {
            depthRegisters |= 1u << in.destination.number;
        }
        const bool end3 = op == Opcode::TexM3x3Tex || op == Opcode::TexM3x3Spec || op == Opcode::TexM3x3VSpec ||
                          op == Opcode::TexM3x3;
        if (pendingMatrixRows > 0) {
            const bool fits = in.destination.number == matrixNext && in.sources[0].type == matrixSource.type &&
                              in.sources[0].number == matrixSource.number &&
                              ((matrixRows == 2 && end2) ||
                               (matrixRows == 3 && ((pendingMatrixRows == 2 && pad3) || (pendingMatrixRows == 1 && end3))));
            if (!fits) {
                error(in, matrixRows == 2 ? "texm3x2pad must be followed by texm3x2tex or texm3x2depth"
                                          : "texm3x3pad must be followed by the rest of its sequence");
                pendingMatrixRows = 0;
                return;
            }
            ++matrixNext;
            --pendingMatrixRows;
            return;
        }
        if (pad2 || pad3) {
            matrixRows = pad2 ? 2 : 3;
            pendingMatrixRows = matrixRows - 1;
            matrixNext = in.destination.number + 1;
            matrixSource = in.sources[0];
        } else if (end2 || end3) {
            std::string text = "'";
            text += opcodeInfo(op).mnemonic;
            text += end2 ? "' must follow texm3x2pad" : "' must follow two texm3x3pad instructions";
            error(in, text);
        }
    }

    void arithmeticInstruction(size_t index, const Instruction& in, const OpcodeInfo& info)
    {
        const std::string mnemonic = info.mnemonic;
        if (pendingMatrixRows > 0) {
            error(in, "unfinished texm3x2 / texm3x3 sequence");
            pendingMatrixRows = 0;
        }
        sawArithmetic = true;
        if (in.opcode == Opcode::Nop) {
            if (in.coissue) {
                error(in, "nop cannot be co-issued");
            }
            return;
        }
        if (in.coissue) {
            const Instruction* previous = index > 0 ? &p.instructions[index - 1] : nullptr;
            const bool pairs = previous != nullptr && !previous->coissue &&
                               opcodeInfo(previous->opcode).kind == OpcodeKind::Arithmetic &&
                               previous->opcode != Opcode::Nop &&
                               ((previous->destination.mask == 0x7 && in.destination.mask == 0x8) ||
                                (previous->destination.mask == 0x8 && in.destination.mask == 0x7));
            if (!pairs) {
                error(in, "co-issued instructions must pair an .rgb write with an .a write");
            }
        } else if (++arithmeticSlots == kPixelArithmeticSlots + 1) {
            error(in, "too many arithmetic instructions: " + versionName(p) + " allows " +
                          std::to_string(kPixelArithmeticSlots));
        }
        const Destination& d = in.destination;
        if (!((d.type == RegisterType::Temp && d.number < 2) || (d.type == RegisterType::Texture && d.number < 4))) {
            error(in, "register '" + registerName(d.type, d.number) + "' cannot be written in " + versionName(p));
        }
        retiredRegister(in, d.type, d.number);
        if (d.mask != 0xF && d.mask != 0x7 && d.mask != 0x8) {
            error(in, "write masks in " + versionName(p) + " are .rgb, .a or none");
        }
        for (int k = 0; k < in.sourceCount; ++k) {
            const Source& s = in.sources[k];
            bool ok = (s.type == RegisterType::Temp && s.number < 2) || (s.type == RegisterType::Texture && s.number < 4) ||
                      (s.type == RegisterType::Input && s.number < 2) || (s.type == RegisterType::Const && s.number < kPixelConstantCount);
            if (!ok || s.relative) {
                error(in, "register '" + sourceName(s) + "' cannot be read in " + versionName(p));
            }
            retiredRegister(in, s.type, s.number);
            const bool selectorOk = s.swizzle == kIdentitySwizzle || s.swizzle == 0xFF || (s.swizzle == 0xAA && p.minor >= 1);
            if (!selectorOk) {
                error(in, "source selectors in " + versionName(p) + " are " + (p.minor >= 1 ? ".a, .b" : ".a") + " or none");
            }
        }
        if (in.opcode == Opcode::Cnd) {
            const Source& c = in.sources[0];
            if (c.type != RegisterType::Temp || c.number != 0 || c.swizzle != 0xFF || c.modifier != SourceModifier::None) {
                error(in, "the condition of 'cnd' must be r0.a in " + versionName(p));
            }
        }
    }

    const Program& p;
    Messages* m;
    int slots = 0;
    bool reportedSlots = false;
    bool wrotePosition = false;
    bool sawArithmetic = false;
    int textureSlots = 0;
    int arithmeticSlots = 0;
    unsigned writtenStages = 0;
    unsigned depthRegisters = 0;  // t registers written by texm3x2depth
    int pendingMatrixRows = 0;
    int matrixRows = 0;
    int matrixNext = 0;
    Source matrixSource;
};

}  // namespace

bool checkProgram(const Program& program, Messages* messages)
{
    const size_t before = messages->lines.size();
    Checker(program, messages).run();
    return messages->lines.size() == before;
}

bool assembleProgram(const char* text, size_t length, const std::string& origin, std::vector<DWORD>* code,
                     std::string* errors)
{
    Messages messages;
    messages.origin = origin;
    Program program;
    code->clear();
    errors->clear();
    if (parseProgram(text, length, &program, &messages) && checkProgram(program, &messages)) {
        *code = encodeProgram(program);
        return true;
    }
    for (const std::string& line : messages.lines) {
        *errors += line + "\n";
    }
    return false;
}

}  // namespace kx::shader
