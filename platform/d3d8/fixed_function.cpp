// GLSL generation of the fixed-function pipeline: transform, Direct3D's lighting equation in
// camera space, and the texture-stage cascade.
#include "platform/d3d8/fixed_function.h"
#include "platform/gl/api.h"
#include "platform/shader/translate.h"

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <string_view>

namespace kx::d3d {

bool layoutOfFormat(DWORD fvf, VertexLayout* layout)
{
    VertexLayout l;
    int offset = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        l.position = 0, l.positionSize = 3, offset = 12;
        break;
    case D3DFVF_XYZRHW:
        l.position = 0, l.positionSize = 4, offset = 16;
        break;
    default:
        return false;  // no position, or blend weights the device does not do
    }
    if (fvf & D3DFVF_NORMAL) {
        l.normal = offset, offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = offset, offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.specular = offset, offset += 4;
    }
    const int sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (sets > 8 || (fvf & ~(0xFFFF0000u | D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                             D3DFVF_TEXCOUNT_MASK)) != 0) {
        return false;
    }
    // Two bits per set above bit 16 give its size: 0 two floats, 1 three, 2 four, 3 one.
    static constexpr int sizes[4] = {2, 3, 4, 1};
    for (int set = 0; set < sets; ++set) {
        const int size = sizes[(fvf >> (16 + set * 2)) & 3];
        l.texCoord[set] = offset;
        l.texCoordSize[set] = size;
        offset += size * 4;
    }
    l.texCoordSets = sets;
    l.stride = offset;
    *layout = l;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Vertex stage

// The GLSL of one slot of the lighting block.
static std::string lighting(int slot) { return std::string(uniform::kLighting) + "[" + std::to_string(slot) + "]"; }

static std::string materialColor(int source, LightingSlot materialSlot)
{
    switch (source) {
    case D3DMCS_COLOR1:
        return "kxInput2";
    case D3DMCS_COLOR2:
        return "kxInput3";
    default:
        return lighting(materialSlot);
    }
}

std::string vertexStageSource(const VertexStageKey& key)
{
    std::ostringstream s;
    s << kx::gl::glslHeader() << "layout(location = 0) in vec4 kxInput0;\n";
    if (key.hasNormal) {
        s << "layout(location = 1) in vec4 kxInput1;\n";
    }
    // Diffuse and specular colours are D3DCOLOR words.
    if (key.hasDiffuse) {
        s << kx::gl::inputDeclaration(2, true);
    }
    if (key.hasSpecular) {
        s << kx::gl::inputDeclaration(3, true);
    }
    for (int set = 0; set < key.texCoordSets; ++set) {
        s << "layout(location = " << 4 + set << ") in vec4 kxInput" << 4 + set << ";\n";
    }
    s << "uniform vec4 " << uniform::kWorldViewProjection << "[4];\n"
      << "uniform mat4 " << uniform::kWorldView << ";\n"
      << "uniform mat3 " << uniform::kNormalMatrix << ";\n"
      << "uniform vec4 " << uniform::kLighting << "[" << kLightingSlots << "];\n"
      << "uniform vec2 " << uniform::kViewport << ";\n"
      << (std::any_of(std::begin(key.textureTransform), std::end(key.textureTransform), [](std::uint8_t t) { return t != 0; })
              ? std::string("uniform mat4 ") + uniform::kTextureMatrices + "[" + std::to_string(kStages) + "];\n"
              : std::string())
      << "out vec4 kxColor0;\nout vec4 kxColor1;\n" << kx::kFlatColorOutputs;
    for (int n = 0; n < kStages; ++n) {
        s << "out vec4 kxTex" << n << ";\n";
    }
    s << "void main()\n{\n";
    if (key.pretransformed) {
        // Screen pixels (y down) and reciprocal w, back to clip space.
        s << "    float w = kxInput0.w != 0.0 ? 1.0 / kxInput0.w : 1.0;\n"
          << "    vec2 ndc = vec2(kxInput0.x / " << uniform::kViewport << ".x * 2.0 - 1.0, 1.0 - kxInput0.y / "
          << uniform::kViewport << ".y * 2.0);\n"
             "    gl_Position = vec4(ndc * w, (2.0 * kxInput0.z - 1.0) * w, w);\n";
    } else {
        // Direct3D's clip depth runs 0..w; OpenGL's -w..w.
        // Four dot products with the matrix's columns, as a program's m4x4 computes them, so a
        // program drawn over a fixed-function pass meets exactly the same depth.
        s << "    vec4 position = vec4(kxInput0.xyz, 1.0);\n"
          << "    vec4 clip = vec4(";
        for (int column = 0; column < 4; ++column) {
            s << (column > 0 ? ", " : "") << "dot(position, " << uniform::kWorldViewProjection << "[" << column << "])";
        }
        s << ");\n"
             "    gl_Position = vec4(clip.x, clip.y, 2.0 * clip.z - clip.w, clip.w);\n";
    }
    const bool lit = key.lighting && !key.pretransformed && key.hasNormal;
    if (lit) {
        s << "    vec3 P = (" << uniform::kWorldView << " * position).xyz;\n"
          << "    vec3 N = " << uniform::kNormalMatrix << " * kxInput1.xyz;\n";
        if (key.normalizeNormals) {
            s << "    N = normalize(N);\n";
        }
        s << "    vec3 V = " << (key.localViewer ? "normalize(-P)" : "vec3(0.0, 0.0, -1.0)") << ";\n"
          << "    vec4 Md = " << materialColor(key.diffuseSource, kMaterialDiffuseSlot) << ";\n"
          << "    vec4 Ma = " << materialColor(key.ambientSource, kMaterialAmbientSlot) << ";\n"
          << "    vec4 Ms = " << materialColor(key.specularSource, kMaterialSpecularSlot) << ";\n"
          << "    vec4 Me = " << materialColor(key.emissiveSource, kMaterialEmissiveSlot) << ";\n"
          << "    float power = " << lighting(kMaterialSpecularSlot) << ".w;\n"
          << "    vec3 ambient = " << lighting(kAmbientSlot) << ".rgb;\n"
             "    vec3 diffuse = vec3(0.0);\n"
             "    vec3 specular = vec3(0.0);\n";
        for (int i = 0; i < key.lightCount; ++i) {
            s << "    {\n"
              << "        vec4 lp = " << lighting(lightSlot(i, kLightPositionSlot)) << ";\n"
              << "        vec4 ld = " << lighting(lightSlot(i, kLightDirectionSlot)) << ";\n"
              << "        vec4 la = " << lighting(lightSlot(i, kLightAmbientSlot)) << ";\n"
              << "        vec4 at = " << lighting(lightSlot(i, kLightAttenuationSlot)) << ";\n";
            if (key.lightTypes[i] == D3DLIGHT_DIRECTIONAL) {
                s << "        vec3 L = normalize(-ld.xyz);\n        float factor = 1.0;\n";
            } else {
                // Attenuation 1 / (a0 + a1 d + a2 d^2), nothing beyond Range.
                s << "        vec3 toLight = lp.xyz - P;\n"
                     "        float d = length(toLight);\n"
                     "        vec3 L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, 1.0);\n"
                     "        float denominator = at.x + at.y * d + at.z * d * d;\n"
                     "        float factor = (d > at.w || denominator <= 0.0) ? 0.0 : 1.0 / denominator;\n";
                if (key.lightTypes[i] == D3DLIGHT_SPOT) {
                    // la.w = cos(Phi / 2), ld.w = cos(Theta / 2), lp.w = Falloff.
                    s << "        float rho = dot(normalize(-ld.xyz), L);\n"
                         "        float spot = rho > ld.w ? 1.0 : (rho <= la.w ? 0.0 : "
                         "pow(clamp((rho - la.w) / max(ld.w - la.w, 1e-6), 0.0, 1.0), lp.w));\n"
                         "        factor *= spot;\n";
                }
            }
            s << "        ambient += la.rgb * factor;\n"
                 "        float NdotL = dot(N, L);\n"
                 "        if (NdotL > 0.0) {\n"
                 "            diffuse += "
              << lighting(lightSlot(i, kLightDiffuseSlot)) << ".rgb * NdotL * factor;\n";
            // The specular term is lit whatever D3DRS_SPECULARENABLE says: that state only adds it
            // to the fixed-function pixel's colour, and a pixel program reads it in v1 either way.
            s << "            float NdotH = dot(N, normalize(L + V));\n"
                 "            if (NdotH > 0.0) {\n"
                 "                specular += "
              << lighting(lightSlot(i, kLightSpecularSlot)) << ".rgb * pow(NdotH, power) * factor;\n            }\n";
            s << "        }\n    }\n";
        }
        s << "    kxColor0 = clamp(vec4(Me.rgb + Ma.rgb * ambient + Md.rgb * diffuse, Md.a), 0.0, 1.0);\n"
             "    kxColor1 = clamp(vec4(Ms.rgb * specular, 0.0), 0.0, 1.0);\n";
    } else if (key.lighting && !key.pretransformed) {
        // Lighting without normals: only the ambient and emissive terms reach the vertex.
        s << "    vec4 Md = " << materialColor(key.diffuseSource, kMaterialDiffuseSlot) << ";\n"
          << "    vec4 Ma = " << materialColor(key.ambientSource, kMaterialAmbientSlot) << ";\n"
          << "    vec4 Me = " << materialColor(key.emissiveSource, kMaterialEmissiveSlot) << ";\n"
          << "    vec3 ambient = " << lighting(kAmbientSlot) << ".rgb;\n";
        for (int i = 0; i < key.lightCount; ++i) {
            s << "    ambient += " << lighting(lightSlot(i, kLightAmbientSlot)) << ".rgb;\n";
        }
        s << "    kxColor0 = clamp(vec4(Me.rgb + Ma.rgb * ambient, Md.a), 0.0, 1.0);\n"
             "    kxColor1 = vec4(0.0);\n";
    } else {
        s << "    kxColor0 = " << (key.hasDiffuse ? "kxInput2" : "vec4(1.0)") << ";\n"
          << "    kxColor1 = " << (key.hasSpecular ? "kxInput3" : "vec4(0.0)") << ";\n";
    }
    for (int n = 0; n < kStages; ++n) {
        const int set = key.texCoordIndex[n];
        s << "    kxTex" << n << " = ";
        if (set >= key.texCoordSets) {
            s << "vec4(0.0, 0.0, 0.0, 1.0);\n";
            continue;
        }
        const std::string input = "kxInput" + std::to_string(4 + set);
        const int count = key.textureTransform[n] & 0x7F;
        if (count == 0) {
            s << input << ";\n";
            continue;
        }
        // Direct3D extends a set of k coordinates by a 1 and then zeros (u, v becomes u, v, 1, 0)
        // before the row vector meets the matrix. Projected, the result's count-th coordinate
        // goes to w, which the pixel stage divides by.
        static const char* const extended[5] = {"", "vec4(%s.x, 1.0, 0.0, 0.0)", "vec4(%s.xy, 1.0, 0.0)",
                                                "vec4(%s.xyz, 1.0)", "%s"};
        std::string vector = extended[std::clamp<int>(key.transformedSize[n], 1, 4)];
        vector.replace(vector.find("%s"), 2, input);
        s << std::string(uniform::kTextureMatrices) << "[" << n << "] * " << vector << ";\n";
        if ((key.textureTransform[n] & 0x80) != 0) {
            s << "    kxTex" << n << ".w = kxTex" << n << "." << "xyzw"[count - 1] << ";\n";
        }
    }
    s << kx::kFlatColorWrites;
    s << "}\n";
    return s.str();
}

// ---------------------------------------------------------------------------------------------
// Pixel stage

// Concatenation through append: GCC 12 misreads chains of operator+ on temporaries.
static std::string join(std::initializer_list<std::string_view> parts)
{
    std::string joined;
    for (std::string_view part : parts) {
        joined.append(part);
    }
    return joined;
}

// What a stage's D3DTA_TEXTURE reads. A stage without a texture passes on what reaches it (the
// diffuse colour at stage 0, as Direct3D names D3DTA_DIFFUSE the argument of a stage with no
// texture), colour and alpha alike.
static std::string textureOf(int stage, const StageKey& key)
{
    if (key.textureKind != 0) {
        return join({"t", std::to_string(stage)});
    }
    return stage == 0 ? "kxColor0" : "current";
}

// Direct3D does not process a stage whose first colour argument is a texture it does not have,
// nor any stage after it; an operation that never reads that argument is not held up by it.
static bool endsTheCascade(const StageKey& key)
{
    return key.textureKind == 0 && (key.colorArg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE &&
           key.colorOp != D3DTOP_SELECTARG2;
}

static std::string argument(int arg, int stage, const StageKey& key)
{
    std::string value;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        value = "kxColor0";
        break;
    case D3DTA_CURRENT:
        value = stage == 0 ? "kxColor0" : "current";
        break;
    case D3DTA_TEXTURE:
        value = textureOf(stage, key);
        break;
    case D3DTA_TFACTOR:
        value = uniform::kTextureFactor;
        break;
    case D3DTA_SPECULAR:
        value = "kxColor1";
        break;
    case D3DTA_TEMP:
        value = "temp";
        break;
    default:
        value = "vec4(1.0)";
        break;
    }
    if (arg & D3DTA_ALPHAREPLICATE) {
        value = join({"(", value, ").aaaa"});
    }
    if (arg & D3DTA_COMPLEMENT) {
        value = join({"(vec4(1.0) - ", value, ")"});
    }
    return value;
}

// The operation's result as a vec4 expression; empty for operations the device does not do.
static std::string operation(int op, const std::string& a0, const std::string& a1, const std::string& a2, int stage,
                             const StageKey& key)
{
    const std::string texture = textureOf(stage, key);
    const std::string current = stage == 0 ? "kxColor0" : "current";
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a1;
    case D3DTOP_SELECTARG2:
        return a2;
    case D3DTOP_MODULATE:
        return join({a1, " * ", a2});
    case D3DTOP_MODULATE2X:
        return join({a1, " * ", a2, " * 2.0"});
    case D3DTOP_MODULATE4X:
        return join({a1, " * ", a2, " * 4.0"});
    case D3DTOP_ADD:
        return join({a1, " + ", a2});
    case D3DTOP_ADDSIGNED:
        return join({a1, " + ", a2, " - vec4(0.5)"});
    case D3DTOP_ADDSIGNED2X:
        return join({"(", a1, " + ", a2, " - vec4(0.5)) * 2.0"});
    case D3DTOP_SUBTRACT:
        return join({a1, " - ", a2});
    case D3DTOP_ADDSMOOTH:
        return join({a1, " + ", a2, " - ", a1, " * ", a2});
    case D3DTOP_BLENDDIFFUSEALPHA:
        return join({"mix(", a2, ", ", a1, ", kxColor0.a)"});
    case D3DTOP_BLENDTEXTUREALPHA:
        return join({"mix(", a2, ", ", a1, ", ", texture, ".a)"});
    case D3DTOP_BLENDFACTORALPHA:
        return join({"mix(", a2, ", ", a1, ", ", uniform::kTextureFactor, ".a)"});
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return join({a1, " + ", a2, " * (1.0 - ", texture, ".a)"});
    case D3DTOP_BLENDCURRENTALPHA:
        return join({"mix(", a2, ", ", a1, ", ", current, ".a)"});
    case D3DTOP_DOTPRODUCT3:
        // Both arguments as signed vectors (2x - 1): 4 (a - 0.5).(b - 0.5), in every channel.
        return join({"vec4(4.0 * dot(", a1, ".rgb - vec3(0.5), ", a2, ".rgb - vec3(0.5)))"});
    case D3DTOP_MULTIPLYADD:
        return join({a0, " + ", a1, " * ", a2});
    case D3DTOP_LERP:
        return join({"mix(", a2, ", ", a1, ", ", a0, ")"});
    default:
        return "";
    }
}

std::string pixelStageSource(const PixelStageKey& key)
{
    std::ostringstream head, body;
    if (key.colourless != 0) {
        return std::string(kx::gl::glslHeader()) + "layout(location = 0) out vec4 kxFragColor;\nvoid main()\n{\n    kxFragColor = vec4(0.0);\n}\n";
    }
    head << kx::gl::glslHeader() << kx::pixelColorInputs(key.flatShading != 0);
    body << "void main()\n{\n    vec4 current = kxColor0;\n    vec4 temp = vec4(0.0);\n";
    for (int n = 0; n < kStages; ++n) {
        const StageKey& stage = key.stages[n];
        if (stage.colorOp == D3DTOP_DISABLE || endsTheCascade(stage)) {
            break;
        }
        const std::string color = operation(stage.colorOp, argument(stage.colorArg0, n, stage),
                                            argument(stage.colorArg1, n, stage), argument(stage.colorArg2, n, stage),
                                            n, stage);
        if (color.empty()) {
            break;
        }
        if (stage.textureKind != 0) {
            const bool cube = stage.textureKind == 2;
            head << "in vec4 kxTex" << n << ";\nuniform " << (cube ? "samplerCube" : "sampler2D") << " " << uniform::kSamplerPrefix << n
                 << ";\n";
            const std::string coordinates = join({"kxTex", std::to_string(n), cube ? ".xyz" : ".xy"});
            body << "    vec4 t" << n << " = texture(" << uniform::kSamplerPrefix << n << ", "
                 << (stage.projected ? join({coordinates, " / kxTex", std::to_string(n), ".w"}) : coordinates) << ");\n";
        }
        body << "    {\n        vec4 color = " << color << ";\n";
        if (stage.colorOp == D3DTOP_DOTPRODUCT3) {
            body << "        current = clamp(color, 0.0, 1.0);\n";  // the dot product fills alpha too
        } else {
            std::string alpha;
            if (stage.alphaOp != D3DTOP_DISABLE) {
                alpha = operation(stage.alphaOp, argument(stage.alphaArg0, n, stage), argument(stage.alphaArg1, n, stage),
                                  argument(stage.alphaArg2, n, stage), n, stage);
            }
            body << "        float alpha = " << (alpha.empty() ? std::string(n == 0 ? "kxColor0" : "current") : join({"(", alpha, ")"}))
                 << ".a;\n        current = clamp(vec4(color.rgb, alpha), 0.0, 1.0);\n";
        }
        body << "    }\n";
    }
    if (key.addSpecular) {
        body << "    current.rgb = clamp(current.rgb + kxColor1.rgb, 0.0, 1.0);\n";
    }
    body << kx::alphaTestSource(key.alphaFunc, "current");
    body << "    kxFragColor = current;\n}\n";
    head << "uniform vec4 " << uniform::kTextureFactor << ";\nuniform float " << uniform::kAlphaReference << ";\n"
            "layout(location = 0) out vec4 kxFragColor;\n";
    return head.str() + body.str();
}

}  // namespace kx::d3d
