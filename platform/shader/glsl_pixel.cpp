// ps.1.x code to the GLSL of a pixel stage (see translate.h).
//
// ps.1.x range: every register holds -1..1; arithmetic results are clamped to it after the
// instruction modifier (0..1 with _sat), constants when read. Co-issued pairs read their sources
// before either writes. The output is r0.
#include "platform/gl/api.h"
#include "platform/shader/translate.h"
#include "platform/shader/glsl.h"

#include <algorithm>
#include <sstream>

namespace kx {

namespace {

using namespace shader;

// Emitting an instruction also records what it needs: coordinates, samplers, bump uniforms. run()
// therefore builds the body first and writes the declarations afterwards from those records. An
// instance serves one run, since the records are not reset.
class PixelTranslator {
public:
    PixelTranslator(const Program& program, unsigned cubeMask, const PixelStageOptions& stageOptions)
        : p(program), cubes(cubeMask), options(stageOptions)
    {
    }

    std::string run()
    {
        // Def values are collected in a pass of their own, so source() knows them whatever the
        // place of the def in the code.
        for (const Instruction& in : p.instructions) {
            if (in.opcode == Opcode::Def) {
                for (int k = 0; k < 4; ++k) {
                    // Clamped here to the range of a register, so source() can print the value
                    // without a clamp: a def of 2.0 reads as 1.0.
                    defined[in.destination.number][k] = std::clamp(in.values[k], -1.0f, 1.0f);
                }
                definedMask |= 1u << in.destination.number;
            }
        }
        std::ostringstream body;
        for (size_t i = 0; i < p.instructions.size(); ++i) {
            const Instruction& in = p.instructions[i];
            // Co-issued instructions are skipped in this loop because the instruction before them
            // emits them as its partner; without the test they would run twice.
            if (opcodeInfo(in.opcode).kind == OpcodeKind::Texture) {
                texture(body, in);
            } else if (opcodeInfo(in.opcode).kind == OpcodeKind::Arithmetic && in.opcode != Opcode::Nop && !in.coissue) {
                const Instruction* partner =
                    i + 1 < p.instructions.size() && p.instructions[i + 1].coissue ? &p.instructions[i + 1] : nullptr;
                arithmetic(body, in, partner);
            }
        }
        std::ostringstream out;
        out << kx::gl::glslHeader() << pixelColorInputs(options.flatShading);
        for (int n = 0; n < 4; ++n) {
            if ((coordinates & (1u << n)) != 0) {
                out << "in vec4 kxTex" << n << ";\n";
            }
        }
        out << "uniform vec4 " << uniform::kPixelConstants << "[" << kPixelConstantCount << "];\n";
        for (int n = 0; n < 4; ++n) {
            if ((samplers & (1u << n)) != 0) {
                out << "uniform " << (cube(n) ? "samplerCube" : "sampler2D") << " " << uniform::kSamplerPrefix << n << ";\n";
            }
        }
        // Either bump instruction declares both arrays, although texbem reads only the matrix.
        if (usesBump) {
            out << "uniform vec4 " << uniform::kBumpEnvMatrix << "[" << kMaxTextureStages << "];\n";
            out << "uniform vec2 " << uniform::kBumpEnvLuminance << "[" << kMaxTextureStages << "];\n";
        }
        if (options.alphaFunc != 0) {
            out << "uniform float " << uniform::kAlphaReference << ";\n";
        }
        // The r and t registers start at zero, so a read before a write is defined. kxReflect
        // divides by dot(n, n), so the normal need not have unit length: n = (0, 0, 2) and e = (1,
        // 0, 1) give (0, 0, 2) - e = (-1, 0, 1). kxU and kxV stand outside the instruction blocks
        // because they carry matrix rows from one instruction to the next.
        out << "layout(location = 0) out vec4 kxFragColor;\n"
               "vec3 kxReflect(vec3 n, vec3 e) { return 2.0 * n * dot(n, e) / dot(n, n) - e; }\n"
               "void main()\n{\n"
               "    vec4 r0 = vec4(0.0);\n    vec4 r1 = vec4(0.0);\n"
               "    vec4 t0 = vec4(0.0);\n    vec4 t1 = vec4(0.0);\n    vec4 t2 = vec4(0.0);\n    vec4 t3 = vec4(0.0);\n"
               "    vec4 v0 = clamp(kxColor0, 0.0, 1.0);\n    vec4 v1 = clamp(kxColor1, 0.0, 1.0);\n"
               "    float kxU = 0.0;\n    float kxV = 0.0;\n";
        out << body.str();
        // The alpha test follows the whole body because it judges the final r0.
        out << alphaTestSource(options.alphaFunc, "r0") << "    kxFragColor = r0;\n}\n";
        return out.str();
    }

private:
    bool cube(int stage) const { return (cubes & (1u << stage)) != 0; }

    // Names the interpolated coordinate and notes its use. A reference to kxTex that bypassed this
    // method would lack its `in` declaration in run().
    std::string coordinate(int n)
    {
        coordinates |= 1u << n;
        return "kxTex" + std::to_string(n);
    }

    // A sample of stage n at a 3-component coordinate; 2D textures use its first two.
    std::string sample(int n, const std::string& where)
    {
        // The note makes run() declare the sampler, with the type that cube() gives for the same
        // stage. `where` may be any argument list that fills a vec3, such as `uv, 0.0`.
        samplers |= 1u << n;
        const std::string sampler = uniform::kSamplerPrefix + std::to_string(n);
        if (cube(n)) {
            return "texture(" + sampler + ", vec3(" + where + "))";
        }
        return "texture(" + sampler + ", vec3(" + where + ").xy)";
    }

    std::string source(const Source& s)
    {
        std::string reg;
        const std::string n = std::to_string(s.number);
        switch (s.type) {
        case RegisterType::Temp: reg = "r" + n; break;
        case RegisterType::Texture: reg = "t" + n; break;
        case RegisterType::Input: reg = "v" + n; break;
        // Other register types are read as constants. A def value takes precedence over the
        // uniform of the same number; the uniform is clamped at the read because the device's
        // constants may lie outside -1..1.
        default:
            if ((definedMask & (1u << s.number)) != 0) {
                const float* v = defined[s.number];
                reg = "vec4(" + floatLiteral(v[0]) + ", " + floatLiteral(v[1]) + ", " + floatLiteral(v[2]) + ", " +
                      floatLiteral(v[3]) + ")";
            } else {
                reg = "clamp(" + std::string(uniform::kPixelConstants) + "[" + n + "], -1.0, 1.0)";
            }
            break;
        }
        return modifiedSource(reg, s);
    }

    // Each instruction gets its own braces, so the names s0, uv, w and normal can recur in the
    // next one. The destination number n selects the register t, the coordinate set and the
    // sampler together.
    void texture(std::ostringstream& body, const Instruction& in)
    {
        const int n = in.destination.number;
        const std::string t = "t" + std::to_string(n);
        const std::string m = in.sourceCount > 0 ? source(in.sources[0]) : "";
        body << "    {\n";
        if (in.sourceCount > 0) {
            body << "        vec4 s0 = " << m << ";\n";
        }
        switch (in.opcode) {
        case Opcode::Tex:
            body << "        " << t << " = " << sample(n, coordinate(n) + ".xyz") << ";\n";
            break;
        case Opcode::TexCoord:
            // Unlike the register range of -1..1, texcoord clamps to 0..1, and alpha becomes 1
            // whatever the coordinate's w holds.
            body << "        " << t << " = vec4(clamp(" << coordinate(n) << ".xyz, 0.0, 1.0), 1.0);\n";
            break;
        case Opcode::TexKill:
            // The test reads the coordinate set itself, not register t; one negative component
            // among x, y and z is enough to drop the fragment.
            body << "        if (any(lessThan(" << coordinate(n) << ".xyz, vec3(0.0)))) discard;\n";
            break;
        case Opcode::TexBem:
        case Opcode::TexBemL: {
            usesBump = true;
            const std::string c = coordinate(n);
            const std::string mat = uniform::kBumpEnvMatrix + ("[" + std::to_string(n) + "]");
            // The matrix is stored as (m00, m01, m10, m11), so u takes x and z while v takes y and
            // w. With (0.1, 0, 0, 0.2) and s0.xy = (0.5, 1.0), the coordinate moves by (0.05,
            // 0.2).
            body << "        vec2 uv = " << c << ".xy + vec2(" << mat << ".x * s0.x + " << mat << ".z * s0.y, " << mat
                 << ".y * s0.x + " << mat << ".w * s0.y);\n";
            body << "        " << t << " = " << sample(n, "uv, 0.0") << ";\n";
            if (in.opcode == Opcode::TexBemL) {
                const std::string l = uniform::kBumpEnvLuminance + ("[" + std::to_string(n) + "]");
                // The third source component scales the sample: 0.5 with scale 1.0 and offset 0.25
                // multiplies it by 0.75. The clamp restores the register range.
                body << "        " << t << " = clamp(" << t << " * (s0.z * " << l << ".x + " << l << ".y), -1.0, 1.0);\n";
            }
            break;
        }
        case Opcode::TexReg2Ar:
            body << "        " << t << " = " << sample(n, "s0.w, s0.x, 0.0") << ";\n";
            break;
        case Opcode::TexReg2Gb:
            body << "        " << t << " = " << sample(n, "s0.y, s0.z, 0.0") << ";\n";
            break;
        case Opcode::TexReg2Rgb:
            body << "        " << t << " = " << sample(n, "s0.xyz") << ";\n";
            break;
        case Opcode::TexM3x2Pad:
        case Opcode::TexM3x3Pad:
            // The first pad of a sequence fills u, the second (texm3x3 only) v.
            body << "        " << (padCount == 0 ? "kxU" : "kxV") << " = dot(" << coordinate(n) << ".xyz, s0.xyz);\n";
            // The instruction that ends the sequence sets the count back to 0, so that the next
            // sequence starts with kxU again. A new closing instruction has to do the same.
            ++padCount;
            break;
        case Opcode::TexM3x2Tex:
            // The pad supplied u; this row's dot product supplies v.
            body << "        " << t << " = " << sample(n, "kxU, dot(" + coordinate(n) + ".xyz, s0.xyz), 0.0") << ";\n";
            padCount = 0;
            break;
        case Opcode::TexM3x2Depth:
            // z from the pad, w from this row. The device's vertex stages carry Direct3D's depth
            // 0..1 to window depth 0..1 unchanged, so z / w is written as it stands; outside 0..1
            // Direct3D leaves the stored depth undefined, and we clamp. The texture instructions
            // stand outside any branch, so this write is on every path of the program.
            body << "        float w = dot(" << coordinate(n) << ".xyz, s0.xyz);\n";
            // A zero w is given the far depth 1.0 instead of a division; kxU = 0.25 with w = 0.5
            // writes 0.5.
            body << "        gl_FragDepth = w == 0.0 ? 1.0 : clamp(kxU / w, 0.0, 1.0);\n";
            padCount = 0;
            break;
        case Opcode::TexM3x3Tex:
        case Opcode::TexM3x3Spec:
        case Opcode::TexM3x3VSpec:
        case Opcode::TexM3x3: {
            // The two pads left the first two rows in kxU and kxV, and this instruction computes
            // the third. The texm3x3 forms share the vector and differ in whether they store it,
            // look it up or reflect an eye vector about it.
            body << "        vec3 normal = vec3(kxU, kxV, dot(" << coordinate(n) << ".xyz, s0.xyz));\n";
            padCount = 0;
            if (in.opcode == Opcode::TexM3x3) {
                body << "        " << t << " = clamp(vec4(normal, 1.0), -1.0, 1.0);\n";
            } else if (in.opcode == Opcode::TexM3x3Tex) {
                body << "        " << t << " = " << sample(n, "normal") << ";\n";
            } else {
                std::string eye;
                if (in.opcode == Opcode::TexM3x3Spec) {
                    eye = source(in.sources[1]) + ".xyz";
                } else {
                    // The eye vector is spread over the w components of the three rows'
                    // coordinates. Stages n - 2 and n - 1 belong to the pads, so n must be at
                    // least 2.
                    eye = "vec3(" + coordinate(n - 2) + ".w, " + coordinate(n - 1) + ".w, " + coordinate(n) + ".w)";
                }
                body << "        " << t << " = " << sample(n, "kxReflect(normal, " + eye + ")") << ";\n";
            }
            break;
        }
        case Opcode::TexDp3Tex:
            // The single dot product is u, and v is fixed at 0, which makes this a one-dimensional
            // lookup.
            body << "        " << t << " = " << sample(n, "dot(" + coordinate(n) + ".xyz, s0.xyz), 0.0, 0.0") << ";\n";
            break;
        case Opcode::TexDp3:
            body << "        " << t << " = clamp(vec4(dot(" << coordinate(n) << ".xyz, s0.xyz)), -1.0, 1.0);\n";
            break;
        default:
            break;
        }
        body << "    }\n";
    }

    // Declares `name` outside the inner braces, so written() can still reach it, while the s
    // locals inside can be declared again for the partner. Nothing is stored in a register here.
    std::string computed(const Instruction& in, const std::string& name)
    {
        std::ostringstream s;
        s << "        vec4 " << name << ";\n        {\n";
        for (int k = 0; k < in.sourceCount; ++k) {
            s << "            vec4 s" << k << " = " << source(in.sources[k]) << ";\n";
        }
        std::string e = resultExpression(in);
        // Indexed by the shift codes the parser assigns: 1 for _x2, 2 for _x4, 3 for _d2.
        static const char* const shifts[] = {"", " * 2.0", " * 4.0", " * 0.5"};
        if (in.destination.shift != 0) {
            e = "(" + e + ")" + shifts[in.destination.shift];
        }
        // The clamp comes after the shift: 0.3 with _x4 becomes 1.2 and is stored as 1.0.
        s << "            " << name << " = clamp(" << e << (in.destination.saturate ? ", 0.0, 1.0);\n" : ", -1.0, 1.0);\n");
        s << "        }\n";
        return s.str();
    }

    // The mask stands on both sides, so r0.xyz receives first.xyz and the components left out keep
    // their old values.
    static std::string written(const Instruction& in, const std::string& name)
    {
        const std::string reg = (in.destination.type == RegisterType::Temp ? "r" : "t") + std::to_string(in.destination.number);
        const std::string mask = maskSuffix(in.destination.mask);
        return "        " + reg + mask + " = " + name + mask + ";\n";
    }

    // Both results are computed before either is written. In a pair where the first writes r0.a
    // and the second reads r0.a, the second must see the old value; writing `first` earlier would
    // break that.
    void arithmetic(std::ostringstream& body, const Instruction& in, const Instruction* partner)
    {
        body << "    {\n" << computed(in, "first");
        if (partner != nullptr) {
            body << computed(*partner, "second");
        }
        body << written(in, "first");
        if (partner != nullptr) {
            body << written(*partner, "second");
        }
        body << "    }\n";
    }

    // Held by reference: the program has to outlive the translator.
    const Program& p;
    unsigned cubes;
    PixelStageOptions options;
    float defined[8][4] = {};
    unsigned definedMask = 0;
    unsigned coordinates = 0;
    unsigned samplers = 0;
    bool usesBump = false;
    int padCount = 0;
};

}  // namespace

// Bit N of cubeMask says that stage N holds a cube texture, which fixes the sampler type in the
// text; another mask can need another translation. `glsl` is written, and the translation counted,
// only when the code passed its checks.
bool translatePixelProgram(const DWORD* code, unsigned cubeMask, std::string* glsl, std::string* error,
                           const PixelStageOptions& options)
{
    shader::Program program;
    if (!shader::readCheckedProgram(code, false, &program, error)) {
        return false;
    }
    *glsl = PixelTranslator(program, cubeMask, options).run();
    shader::countTranslation();
    return true;
}

}  // namespace kx
