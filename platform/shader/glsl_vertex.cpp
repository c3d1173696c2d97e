// vs.1.x code to the GLSL of a vertex stage (see translate.h).
//
// Registers the program does not write start as: temporaries 0, oD0 (1, 1, 1, 1), oD1 0,
// oT (0, 0, 0, 1). mov a0.x rounds its source to the nearest integer (halves up). Relative
// reads outside c0..c95 give 0.
// Constants set by def take precedence over the device's constants. rsq keeps Direct3D's exact
// answers at 1 and 0 and is otherwise GLSL's inversesqrt, well within the error of 2^-22 Direct3D
// allows: a square root and a division cost the software rasteriser several times as much.
#include "platform/gl/api.h"
#include "platform/shader/translate.h"
#include "platform/shader/glsl.h"

#include <map>
#include <sstream>

namespace kx {

namespace {

using namespace shader;

// Zero arguments are answered explicitly because GLSL leaves log2(0) and inversesqrt(0) undefined.
// kxExpp(2.5) is (4, 0.5, about 5.657, 1): whole power, fraction, full power. kxLogp takes
// exponent and mantissa from the float's bits: 10 = 1.25 * 2^3 gives (3, 1.25, about 3.322, 1).
// kxLit raises s.y to the power s.w only if both s.x and s.y are positive, so pow gets no negative
// base.
const char kVertexHelpers[] = R"(float kxInf() { return uintBitsToFloat(0x7F800000u); }
vec4 kxRcp(float x) { return vec4(x == 1.0 ? 1.0 : (x == 0.0 ? kxInf() : 1.0 / x)); }
vec4 kxRsq(float x)
{
    float a = abs(x);
    return vec4(a == 1.0 ? 1.0 : (a == 0.0 ? kxInf() : inversesqrt(a)));
}
vec4 kxLog(float x)
{
    float a = abs(x);
    return vec4(a == 0.0 ? -kxInf() : log2(a));
}
vec4 kxExpp(float x)
{
    float f = floor(x);
    return vec4(exp2(f), x - f, exp2(x), 1.0);
}
vec4 kxLogp(float x)
{
    float a = abs(x);
    if (a == 0.0) return vec4(-kxInf(), -kxInf(), -kxInf(), 1.0);
    uint bits = floatBitsToUint(a);
    return vec4(float(int(bits >> 23u) - 127), uintBitsToFloat((bits & 0x007FFFFFu) | 0x3F800000u), log2(a), 1.0);
}
vec4 kxLit(vec4 s)
{
    vec4 d = vec4(1.0, 0.0, 0.0, 1.0);
    if (s.x > 0.0) {
        d.y = s.x;
        if (s.y > 0.0) d.z = pow(s.y, clamp(s.w, -127.9961, 127.9961));
    }
    return d;
}
)";

std::string vec4Literal(const float v[4])
{
    return "vec4(" + floatLiteral(v[0]) + ", " + floatLiteral(v[1]) + ", " + floatLiteral(v[2]) + ", " +
           floatLiteral(v[3]) + ")";
}

// Emitting the body records which inputs and temporaries it names, and whether it reads constants
// relatively or writes the point size. run() then declares just those, ahead of the body in the
// final text.
class VertexTranslator {
public:
    // `colorInputs`: bit N set when the declaration feeds register vN from a D3DCOLOR.
    VertexTranslator(const Program& program, unsigned colorInputs) : p(program), colors(colorInputs) {}

    std::string run()
    {
        // The defs are gathered before any instruction is emitted, because source() and kxRelative
        // both consult the map. A later def of the same register replaces an earlier one.
        for (const Instruction& in : p.instructions) {
            if (in.opcode == Opcode::Def) {
                defined[in.destination.number] = in.values;
            }
        }
        std::ostringstream body;
        for (const Instruction& in : p.instructions) {
            instruction(body, in);
        }
        std::ostringstream out;
        out << kx::gl::glslHeader();
        for (int n = 0; n < 16; ++n) {
            if ((inputs & (1u << n)) != 0) {
                // The flag passes on that the register is fed from a D3DCOLOR, as found in the
                // declaration.
                out << kx::gl::inputDeclaration(n, (colors & (1u << n)) != 0);
            }
        }
        out << "uniform vec4 " << uniform::kVertexConstants << "[" << kVertexConstantCount << "];\n";
        out << "out vec4 kxColor0;\nout vec4 kxColor1;\n" << kFlatColorOutputs;
        for (int n = 0; n < kMaxTextureStages; ++n) {
            out << "out vec4 kxTex" << n << ";\n";
        }
        out << kVertexHelpers;
        // A relative index is known only when the shader runs, so the def values have to be tested
        // for there, ahead of the uniform array. With a0 = 92, c[a0.x + 4] asks for 96, one past
        // the end, and reads zeros.
        if (usesRelative) {
            out << "vec4 kxRelative(int i)\n{\n";
            for (const auto& [number, values] : defined) {
                out << "    if (i == " << number << ") return " << vec4Literal(values) << ";\n";
            }
            out << "    return (i >= 0 && i < " << kVertexConstantCount << ") ? " << uniform::kVertexConstants
                << "[i] : vec4(0.0);\n}\n";
        }
        out << "void main()\n{\n";
        for (int n = 0; n < 12; ++n) {
            if ((temps & (1u << n)) != 0) {
                out << "    vec4 r" << n << " = vec4(0.0);\n";
            }
        }
        out << "    int a0 = 0;\n    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n    vec4 oD0 = vec4(1.0);\n"
               "    vec4 oD1 = vec4(0.0);\n    vec4 oFog = vec4(0.0);\n    vec4 oPts = vec4(1.0);\n";
        for (int n = 0; n < 8; ++n) {
            out << "    vec4 oT" << n << " = vec4(0.0, 0.0, 0.0, 1.0);\n";
        }
        out << body.str();
        // Direct3D clips z to 0..w and OpenGL to -w..w, so z is remapped: with w = 1, a z of 0
        // gives -1, 0.25 gives -0.5 and 1 gives 1. After OpenGL's default depth range the window
        // depth is 0.25 again for the middle case.
        out << "    gl_Position = vec4(oPos.x, oPos.y, 2.0 * oPos.z - oPos.w, oPos.w);\n"
               "    kxColor0 = clamp(oD0, 0.0, 1.0);\n    kxColor1 = clamp(oD1, 0.0, 1.0);\n"
            << kFlatColorWrites;
        for (int n = 0; n < 8; ++n) {
            out << "    kxTex" << n << " = oT" << n << ";\n";
        }
        if (writesPointSize) {
            out << "    gl_PointSize = oPts.x;\n";
        }
        out << "}\n";
        return out.str();
    }

private:
    std::string source(const Source& s)
    {
        std::string reg;
        switch (s.type) {
        case RegisterType::Temp:
            temps |= 1u << s.number;
            reg = "r" + std::to_string(s.number);
            break;
        case RegisterType::Input:
            inputs |= 1u << s.number;
            reg = "kxInput" + std::to_string(s.number);
            break;
        default:
            // The relative case has to come before the def lookup: there the number is just an
            // offset to a0, not the register that will be read.
            if (s.relative) {
                usesRelative = true;
                reg = "kxRelative(a0 + " + std::to_string(s.number) + ")";
            } else if (defined.count(s.number) != 0) {
                reg = vec4Literal(defined[s.number]);
            } else {
                reg = uniform::kVertexConstants + ("[" + std::to_string(s.number) + "]");
            }
            break;
        }
        return modifiedSource(reg, s);
    }

    std::string destination(const Destination& d)
    {
        // Address destinations do not reach this switch, as instruction() returns before calling
        // it; the default case would take them for oPts.
        switch (d.type) {
        case RegisterType::Temp: temps |= 1u << d.number; return "r" + std::to_string(d.number);
        case RegisterType::PositionOut: return "oPos";
        case RegisterType::ColorOut: return "oD" + std::to_string(d.number);
        case RegisterType::TexCoordOut: return "oT" + std::to_string(d.number);
        case RegisterType::FogOut: return "oFog";
        default: writesPointSize = true; return "oPts";
        }
    }

    void instruction(std::ostringstream& body, const Instruction& in)
    {
        if (in.opcode == Opcode::Def || in.opcode == Opcode::Nop) {
            return;
        }
        // Sources are copied into locals before the write, so an instruction may overwrite a
        // register it reads: mad r0, r0, r1, r0 sees the old r0 throughout. The braces let the
        // next instruction reuse the names.
        body << "    {\n";
        for (int k = 0; k < in.sourceCount; ++k) {
            body << "        vec4 s" << k << " = " << source(in.sources[k]) << ";\n";
        }
        if (in.destination.type == RegisterType::Address) {
            // Adding 0.5 before floor sends halves up: 2.5 becomes 3 and -2.5 becomes -2. Only x
            // matters, since a0 is a single integer.
            body << "        a0 = int(floor(s0.x + 0.5));\n    }\n";
            return;
        }
        const std::string mask = maskSuffix(in.destination.mask);
        body << "        vec4 result = " << resultExpression(in) << ";\n";
        body << "        " << destination(in.destination) << mask << " = result" << mask << ";\n    }\n";
    }

    const Program& p;
    // Points into the values of the program's instructions, so the program must stay alive and
    // unchanged while the translator is in use.
    std::map<int, const float*> defined;
    unsigned inputs = 0;
    unsigned temps = 0;
    bool usesRelative = false;
    unsigned colors = 0;
    bool writesPointSize = false;
};

}  // namespace

bool translateVertexProgram(const DWORD* declaration, const DWORD* code, std::string* glsl, std::string* error)
{
    // The declaration binds stream data to input registers, which the stage reads at the attribute
    // location of the same number; what matters here is that it is well-formed and which registers
    // it feeds from D3DCOLOR words.
    unsigned colorInputs = 0;
    // A null declaration is accepted and means that no input comes from a D3DCOLOR.
    if (declaration != nullptr) {
        int count = 0;
        for (; declaration[count] != D3DVSD_END(); ++count) {
            // Bounds the walk when the end token is absent; up to 64 tokens may stand before it.
            if (count >= 64) {
                *error = "vertex declaration has no end token";
                return false;
            }
            const DWORD token = declaration[count];
            // Type 2 in the top three bits marks stream data, and bit 28 tells a skip from a
            // register load. The data type sits in bits 16 to 19 and the register in the low five:
            // 0x40040005 loads a D3DCOLOR into v5 and sets bit 5, 0x20.
            const bool registerToken = (token >> 29) == 2 && (token & 0x10000000) == 0;
            if (registerToken && ((token >> 16) & 0xF) == D3DVSDT_D3DCOLOR && (token & 0x1F) < 16) {
                colorInputs |= 1u << (token & 0x1F);
            }
        }
    }
    Program program;
    if (!shader::readCheckedProgram(code, true, &program, error)) {
        return false;
    }
    *glsl = VertexTranslator(program, colorInputs).run();
    shader::countTranslation();
    return true;
}

}  // namespace kx
