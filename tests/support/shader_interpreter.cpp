// The interpreter of shader_interpreter.h.
#include "shader_interpreter.h"

#include "platform/shader/code.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace test {

namespace {

using namespace kx::shader;

struct V4 {
    float v[4] = {0, 0, 0, 0};
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};

V4 make(float x, float y, float z, float w)
{
    V4 r;
    r[0] = x;
    r[1] = y;
    r[2] = z;
    r[3] = w;
    return r;
}

V4 fromArray(const float* a) { return make(a[0], a[1], a[2], a[3]); }

V4 splat(float x) { return make(x, x, x, x); }

V4 applySource(V4 value, const Source& s)
{
    V4 r;
    for (int i = 0; i < 4; ++i) {
        r[i] = value[swizzleComponent(s.swizzle, i)];
    }
    for (int i = 0; i < 4; ++i) {
        float x = r[i];
        switch (s.modifier) {
        case SourceModifier::Negate: x = -x; break;
        case SourceModifier::Bias: x = x - 0.5f; break;
        case SourceModifier::BiasNegate: x = -(x - 0.5f); break;
        case SourceModifier::Bx2: x = 2 * x - 1; break;
        case SourceModifier::Bx2Negate: x = -(2 * x - 1); break;
        case SourceModifier::Complement: x = 1 - x; break;
        default: break;
        }
        r[i] = x;
    }
    return r;
}

void writeMasked(V4& to, const V4& value, unsigned mask)
{
    for (int i = 0; i < 4; ++i) {
        if ((mask & (1u << i)) != 0) {
            to[i] = value[i];
        }
    }
}

float dot3(const V4& a, const V4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dot4(const V4& a, const V4& b) { return dot3(a, b) + a[3] * b[3]; }

constexpr float kInf = std::numeric_limits<float>::infinity();

// The arithmetic shared by both kinds of program. Scalar instructions read the w of their
// swizzled source, as Direct3D 8's definitions write them: the replicate selector's component,
// the last letter of a shorter selector, w without one.
V4 arithmetic(Opcode op, const V4* s)
{
    V4 r;
    switch (op) {
    case Opcode::Mov: return s[0];
    case Opcode::Add: for (int i = 0; i < 4; ++i) r[i] = s[0][i] + s[1][i]; return r;
    case Opcode::Sub: for (int i = 0; i < 4; ++i) r[i] = s[0][i] - s[1][i]; return r;
    case Opcode::Mul: for (int i = 0; i < 4; ++i) r[i] = s[0][i] * s[1][i]; return r;
    case Opcode::Mad: for (int i = 0; i < 4; ++i) r[i] = s[0][i] * s[1][i] + s[2][i]; return r;
    case Opcode::Dp3: return splat(dot3(s[0], s[1]));
    case Opcode::Dp4: return splat(dot4(s[0], s[1]));
    case Opcode::Min: for (int i = 0; i < 4; ++i) r[i] = s[0][i] < s[1][i] ? s[0][i] : s[1][i]; return r;
    case Opcode::Max: for (int i = 0; i < 4; ++i) r[i] = s[0][i] >= s[1][i] ? s[0][i] : s[1][i]; return r;
    case Opcode::Slt: for (int i = 0; i < 4; ++i) r[i] = s[0][i] < s[1][i] ? 1.0f : 0.0f; return r;
    case Opcode::Sge: for (int i = 0; i < 4; ++i) r[i] = s[0][i] >= s[1][i] ? 1.0f : 0.0f; return r;
    case Opcode::Rcp: {
        const float x = s[0][3];
        return splat(x == 1.0f ? 1.0f : (x == 0.0f ? kInf : 1.0f / x));
    }
    case Opcode::Rsq: {
        const float x = std::fabs(s[0][3]);
        return splat(x == 1.0f ? 1.0f : (x == 0.0f ? kInf : 1.0f / std::sqrt(x)));
    }
    case Opcode::Exp: return splat(std::exp2(s[0][3]));
    case Opcode::Log: {
        const float x = std::fabs(s[0][3]);
        return splat(x == 0.0f ? -kInf : std::log2(x));
    }
    case Opcode::Expp: {
        const float x = s[0][3];
        const float f = std::floor(x);
        return make(std::exp2(f), x - f, std::exp2(x), 1.0f);
    }
    case Opcode::Logp: {
        const float x = std::fabs(s[0][3]);
        if (x == 0.0f) {
            return make(-kInf, -kInf, -kInf, 1.0f);
        }
        int exponent = 0;
        const float mantissa = std::frexp(x, &exponent);  // x = mantissa * 2^exponent, mantissa in 0.5..1
        return make(static_cast<float>(exponent - 1), mantissa * 2.0f, std::log2(x), 1.0f);
    }
    case Opcode::Lit: {
        V4 d = make(1, 0, 0, 1);
        if (s[0][0] > 0) {
            d[1] = s[0][0];
            if (s[0][1] > 0) {
                d[2] = std::pow(s[0][1], std::clamp(s[0][3], -127.9961f, 127.9961f));
            }
        }
        return d;
    }
    case Opcode::Dst: return make(1.0f, s[0][1] * s[1][1], s[0][2], s[1][3]);
    case Opcode::Frc: for (int i = 0; i < 4; ++i) r[i] = s[0][i] - std::floor(s[0][i]); return r;
    case Opcode::Lrp: for (int i = 0; i < 4; ++i) r[i] = s[0][i] * s[1][i] + (1 - s[0][i]) * s[2][i]; return r;
    case Opcode::Cnd: for (int i = 0; i < 4; ++i) r[i] = s[0][i] > 0.5f ? s[1][i] : s[2][i]; return r;
    case Opcode::Cmp: for (int i = 0; i < 4; ++i) r[i] = s[0][i] >= 0.0f ? s[1][i] : s[2][i]; return r;
    default: return r;
    }
}

}  // namespace

bool runVertexProgram(const DWORD* code, VertexRun* run)
{
    Program program;
    if (!decodeProgram(code, &program, nullptr) || !program.vertex) {
        return false;
    }
    V4 defined[96];
    bool isDefined[96] = {};
    V4 r[12];
    V4 pos = make(0, 0, 0, 1), d[2] = {splat(1), splat(0)}, t[8], fog, pts = splat(1);
    for (V4& x : t) {
        x = make(0, 0, 0, 1);
    }
    int a0 = 0;
    for (const Instruction& in : program.instructions) {
        if (in.opcode == Opcode::Def) {
            defined[in.destination.number] = fromArray(in.values);
            isDefined[in.destination.number] = true;
        }
    }
    auto constant = [&](int i) {
        if (i < 0 || i >= 96) {
            return V4{};
        }
        return isDefined[i] ? defined[i] : fromArray(run->constants[i]);
    };
    for (const Instruction& in : program.instructions) {
        if (in.opcode == Opcode::Def || in.opcode == Opcode::Nop) {
            continue;
        }
        V4 s[3];
        for (int k = 0; k < in.sourceCount; ++k) {
            const Source& src = in.sources[k];
            V4 value;
            switch (src.type) {
            case RegisterType::Temp: value = r[src.number]; break;
            case RegisterType::Input: value = fromArray(run->inputs[src.number]); break;
            default: value = constant(src.relative ? a0 + src.number : src.number); break;
            }
            s[k] = applySource(value, src);
        }
        if (in.destination.type == RegisterType::Address) {
            a0 = static_cast<int>(std::floor(s[0][0] + 0.5f));
            continue;
        }
        const V4 result = arithmetic(in.opcode, s);
        V4* to = nullptr;
        switch (in.destination.type) {
        case RegisterType::Temp: to = &r[in.destination.number]; break;
        case RegisterType::PositionOut: to = &pos; break;
        case RegisterType::ColorOut: to = &d[in.destination.number]; break;
        case RegisterType::TexCoordOut: to = &t[in.destination.number]; break;
        case RegisterType::FogOut: to = &fog; break;
        default: to = &pts; break;
        }
        writeMasked(*to, result, in.destination.mask);
    }
    for (int i = 0; i < 4; ++i) {
        run->position[i] = pos[i];
        for (int c = 0; c < 2; ++c) {
            run->colors[c][i] = std::clamp(d[c][i], 0.0f, 1.0f);
        }
        for (int k = 0; k < 8; ++k) {
            run->texCoords[k][i] = t[k][i];
        }
    }
    run->fog = fog[0];
    run->pointSize = pts[0];
    return true;
}

bool runPixelProgram(const DWORD* code, PixelRun* run)
{
    Program program;
    if (!decodeProgram(code, &program, nullptr) || program.vertex) {
        return false;
    }
    auto range = [](float x) { return std::clamp(x, -1.0f, 1.0f); };
    V4 c[8];
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 4; ++k) {
            c[i][k] = range(run->constants[i][k]);
        }
    }
    for (const Instruction& in : program.instructions) {
        if (in.opcode == Opcode::Def) {
            for (int k = 0; k < 4; ++k) {
                c[in.destination.number][k] = range(in.values[k]);
            }
        }
    }
    V4 r[2], t[4], v[2];
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 4; ++k) {
            v[i][k] = std::clamp(run->colors[i][k], 0.0f, 1.0f);
        }
    }
    auto read = [&](const Source& s) {
        V4 value;
        switch (s.type) {
        case RegisterType::Temp: value = r[s.number]; break;
        case RegisterType::Texture: value = t[s.number]; break;
        case RegisterType::Input: value = v[s.number]; break;
        default: value = c[s.number]; break;
        }
        return applySource(value, s);
    };
    auto sample = [&](int stage, float x, float y, float z) {
        const float where[3] = {x, y, z};
        float rgba[4] = {0, 0, 0, 0};
        if (run->sample) {
            run->sample(stage, where, rgba);
        }
        return fromArray(rgba);
    };
    float padded[2] = {0, 0};
    int pads = 0;
    const auto& list = program.instructions;
    for (size_t i = 0; i < list.size(); ++i) {
        const Instruction& in = list[i];
        const int n = in.destination.number;
        const float* tc = run->texCoords[n < 4 ? n : 0];
        const OpcodeKind kind = opcodeInfo(in.opcode).kind;
        if (kind == OpcodeKind::Texture) {
            const V4 m = in.sourceCount > 0 ? read(in.sources[0]) : V4{};
            const float dotM = tc[0] * m[0] + tc[1] * m[1] + tc[2] * m[2];
            switch (in.opcode) {
            case Opcode::Tex: t[n] = sample(n, tc[0], tc[1], tc[2]); break;
            case Opcode::TexCoord:
                t[n] = make(std::clamp(tc[0], 0.0f, 1.0f), std::clamp(tc[1], 0.0f, 1.0f), std::clamp(tc[2], 0.0f, 1.0f), 1);
                break;
            case Opcode::TexKill:
                if (tc[0] < 0 || tc[1] < 0 || tc[2] < 0) {
                    run->killed = true;
                    return true;
                }
                break;
            case Opcode::TexBem:
            case Opcode::TexBemL: {
                const float* b = run->bumpMatrix[n];
                t[n] = sample(n, tc[0] + b[0] * m[0] + b[2] * m[1], tc[1] + b[1] * m[0] + b[3] * m[1], 0);
                if (in.opcode == Opcode::TexBemL) {
                    // The luminance factor scales all four channels; the result keeps the -1..1 range.
                    const float l = m[2] * run->bumpLuminance[n][0] + run->bumpLuminance[n][1];
                    for (int k = 0; k < 4; ++k) {
                        t[n][k] = range(t[n][k] * l);
                    }
                }
                break;
            }
            case Opcode::TexReg2Ar: t[n] = sample(n, m[3], m[0], 0); break;
            case Opcode::TexReg2Gb: t[n] = sample(n, m[1], m[2], 0); break;
            case Opcode::TexReg2Rgb: t[n] = sample(n, m[0], m[1], m[2]); break;
            case Opcode::TexM3x2Pad:
            case Opcode::TexM3x3Pad: padded[pads++ & 1] = dotM; break;
            case Opcode::TexM3x2Tex: t[n] = sample(n, padded[0], dotM, 0); pads = 0; break;
            case Opcode::TexM3x2Depth:
                // z from the pad's row over w from this one; w = 0 gives the far plane.
                run->replacesDepth = true;
                run->depth = dotM == 0 ? 1.0f : std::clamp(padded[0] / dotM, 0.0f, 1.0f);
                pads = 0;
                break;
            case Opcode::TexM3x3Tex:
            case Opcode::TexM3x3Spec:
            case Opcode::TexM3x3VSpec:
            case Opcode::TexM3x3: {
                const V4 normal = make(padded[0], padded[1], dotM, 1);
                pads = 0;
                if (in.opcode == Opcode::TexM3x3) {
                    for (int k = 0; k < 4; ++k) {
                        t[n][k] = range(normal[k]);
                    }
                } else if (in.opcode == Opcode::TexM3x3Tex) {
                    t[n] = sample(n, normal[0], normal[1], normal[2]);
                } else {
                    V4 eye = in.opcode == Opcode::TexM3x3Spec
                                 ? read(in.sources[1])
                                 : make(run->texCoords[n - 2][3], run->texCoords[n - 1][3], tc[3], 0);
                    const float scale = 2 * dot3(normal, eye) / dot3(normal, normal);
                    t[n] = sample(n, scale * normal[0] - eye[0], scale * normal[1] - eye[1], scale * normal[2] - eye[2]);
                }
                break;
            }
            case Opcode::TexDp3Tex: t[n] = sample(n, dotM, 0, 0); break;
            case Opcode::TexDp3: t[n] = splat(range(dotM)); break;
            default: break;
            }
            continue;
        }
        if (kind != OpcodeKind::Arithmetic || in.opcode == Opcode::Nop || in.coissue) {
            continue;
        }
        // The instruction and its co-issued partner read before either writes.
        const Instruction* pair[2] = {&in, i + 1 < list.size() && list[i + 1].coissue ? &list[i + 1] : nullptr};
        V4 results[2];
        for (int j = 0; j < 2 && pair[j] != nullptr; ++j) {
            V4 s[3];
            for (int k = 0; k < pair[j]->sourceCount; ++k) {
                s[k] = read(pair[j]->sources[k]);
            }
            V4 x = arithmetic(pair[j]->opcode, s);
            static const float scales[] = {1.0f, 2.0f, 4.0f, 0.5f};
            for (int k = 0; k < 4; ++k) {
                x[k] *= scales[pair[j]->destination.shift];
                x[k] = pair[j]->destination.saturate ? std::clamp(x[k], 0.0f, 1.0f) : range(x[k]);
            }
            results[j] = x;
        }
        for (int j = 0; j < 2 && pair[j] != nullptr; ++j) {
            const Destination& d = pair[j]->destination;
            writeMasked(d.type == RegisterType::Temp ? r[d.number] : t[d.number], results[j], d.mask);
        }
    }
    for (int k = 0; k < 4; ++k) {
        run->color[k] = r[0][k];
    }
    return true;
}

}  // namespace test
