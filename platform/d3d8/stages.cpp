// Picking the stages of a draw: the generated fixed-function stages by key, a pixel program's
// variant for the cube textures bound, and the linked pair with its uniform locations.
#include "platform/d3d8/device.h"

#include "platform/shader/translate.h"

#include <algorithm>

namespace kx::d3d {

namespace {

// The generated stage of `key`: the one made before, or a new one compiled and kept (0, and
// nothing kept, when it does not compile).
template <typename Key>
GLuint stageOf(std::vector<std::pair<Key, GLuint>>& stages, const Key& key, GLenum kind,
               std::string (*source)(const Key&))
{
    for (const auto& [known, shader] : stages) {
        if (known == key) {
            return shader;
        }
    }
    const GLuint shader = compileStage(kind, source(key));
    if (shader != 0) {
        stages.emplace_back(key, shader);
    }
    return shader;
}

}  // namespace

GLuint Device::fixedVertexStage()
{
    VertexStageKey key{};
    const VertexLayout& l = layout_;
    key.hasNormal = l.normal >= 0;
    key.hasDiffuse = l.diffuse >= 0;
    key.hasSpecular = l.specular >= 0;
    key.pretransformed = l.positionSize == 4;
    key.texCoordSets = static_cast<std::uint8_t>(l.texCoordSets);
    key.lighting = renderStates_[D3DRS_LIGHTING] != 0 && !key.pretransformed;
    if (key.lighting) {
        key.localViewer = renderStates_[D3DRS_LOCALVIEWER] != 0;
        key.normalizeNormals = renderStates_[D3DRS_NORMALIZENORMALS] != 0;
        // A colour source the vertex does not have falls back to the material.
        auto source = [&](D3DRENDERSTATETYPE state) -> std::uint8_t {
            const DWORD s = renderStates_[D3DRS_COLORVERTEX] ? renderStates_[state] : D3DMCS_MATERIAL;
            if ((s == D3DMCS_COLOR1 && !key.hasDiffuse) || (s == D3DMCS_COLOR2 && !key.hasSpecular) || s > 2) {
                return D3DMCS_MATERIAL;
            }
            return static_cast<std::uint8_t>(s);
        };
        key.diffuseSource = source(D3DRS_DIFFUSEMATERIALSOURCE);
        key.specularSource = source(D3DRS_SPECULARMATERIALSOURCE);
        key.ambientSource = source(D3DRS_AMBIENTMATERIALSOURCE);
        key.emissiveSource = source(D3DRS_EMISSIVEMATERIALSOURCE);
        for (const LightRecord& record : lights_) {
            if (record.enabled && key.lightCount < kMaxLights) {
                key.lightTypes[key.lightCount++] = static_cast<std::uint8_t>(record.light.Type);
            }
        }
    }
    for (int n = 0; n < kStages; ++n) {
        key.texCoordIndex[n] = static_cast<std::uint8_t>(std::min<DWORD>(stageStates_[n][D3DTSS_TEXCOORDINDEX] & 0xFFFF, 8));
        const DWORD flags = stageStates_[n][D3DTSS_TEXTURETRANSFORMFLAGS];
        const DWORD count = flags & 0xFF;
        if (count >= D3DTTFF_COUNT1 && count <= D3DTTFF_COUNT4 && key.texCoordIndex[n] < key.texCoordSets) {
            key.textureTransform[n] = static_cast<std::uint8_t>(count | ((flags & D3DTTFF_PROJECTED) ? 0x80 : 0));
            key.transformedSize[n] = static_cast<std::uint8_t>(l.texCoordSize[key.texCoordIndex[n]]);
        }
    }
    return stageOf(vertexStages_, key, GL_VERTEX_SHADER, vertexStageSource);
}

GLuint Device::fixedPixelStage()
{
    PixelStageKey key{};
    if ((renderStates_[D3DRS_COLORWRITEENABLE] & 0xF) == 0 && !renderStates_[D3DRS_ALPHATESTENABLE]) {
        key.colourless = 1;
        return stageOf(pixelStages_, key, GL_FRAGMENT_SHADER, pixelStageSource);
    }
    for (int n = 0; n < kStages; ++n) {
        const DWORD* s = stageStates_[n];
        StageKey& k = key.stages[n];
        k.colorOp = static_cast<std::uint8_t>(s[D3DTSS_COLOROP]);
        if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE) {
            break;  // later stages do not count
        }
        k.colorArg0 = static_cast<std::uint8_t>(s[D3DTSS_COLORARG0]);
        k.colorArg1 = static_cast<std::uint8_t>(s[D3DTSS_COLORARG1]);
        k.colorArg2 = static_cast<std::uint8_t>(s[D3DTSS_COLORARG2]);
        k.alphaOp = static_cast<std::uint8_t>(s[D3DTSS_ALPHAOP]);
        k.alphaArg0 = static_cast<std::uint8_t>(s[D3DTSS_ALPHAARG0]);
        k.alphaArg1 = static_cast<std::uint8_t>(s[D3DTSS_ALPHAARG1]);
        k.alphaArg2 = static_cast<std::uint8_t>(s[D3DTSS_ALPHAARG2]);
        k.textureKind = bindings_[n].texture == 0 ? 0 : (bindings_[n].target == GL_TEXTURE_CUBE_MAP ? 2 : 1);
        k.projected = (s[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) != 0 && (s[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF) >= 2;
    }
    key.addSpecular = renderStates_[D3DRS_SPECULARENABLE] != 0;
    key.alphaFunc = renderStates_[D3DRS_ALPHATESTENABLE] ? static_cast<std::uint8_t>(renderStates_[D3DRS_ALPHAFUNC]) : 0;
    key.flatShading = renderStates_[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    return stageOf(pixelStages_, key, GL_FRAGMENT_SHADER, pixelStageSource);
}

bool Device::prepareVertexStage()
{
    if (!vertexStageDirty_) {
        return currentVertexStage_ != 0;
    }
    if (isVertexFormat(vertexShader_)) {
        currentVertexStage_ = fixedVertexStage();
    } else {
        currentVertexStage_ = vertexPrograms_.at(vertexShader_).shader;
    }
    vertexStageDirty_ = false;
    return currentVertexStage_ != 0;
}

bool Device::preparePixelStage()
{
    if (pixelShader_ != 0) {
        // A program's text depends on which of its stages hold cube textures, on the alpha test
        // its colour meets and on the shading mode.
        PixelProgramRecord& record = pixelPrograms_.at(pixelShader_);
        kx::PixelStageOptions options;
        options.alphaFunc = renderStates_[D3DRS_ALPHATESTENABLE] ? renderStates_[D3DRS_ALPHAFUNC] : 0;
        options.flatShading = renderStates_[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
        unsigned cubeMask = 0;
        for (int n = 0; n < kStages; ++n) {
            if ((record.stagesSampled & (1u << n)) != 0 && bindings_[n].target == GL_TEXTURE_CUBE_MAP &&
                bindings_[n].texture != 0) {
                cubeMask |= 1u << n;
            }
        }
        const std::pair<unsigned, kx::PixelStageOptions> variant(cubeMask, options);
        auto found = record.shadersByVariant.find(variant);
        if (found == record.shadersByVariant.end()) {
            std::string glsl, error;
            GLuint shader = 0;
            if (kx::translatePixelProgram(record.code.data(), cubeMask, &glsl, &error, options)) {
                shader = compileStage(GL_FRAGMENT_SHADER, glsl);
            }
            found = record.shadersByVariant.emplace(variant, shader).first;
        }
        currentPixelStage_ = found->second;
        pixelStageDirty_ = false;
        return currentPixelStage_ != 0;
    }
    if (pixelStageDirty_) {
        currentPixelStage_ = fixedPixelStage();
        pixelStageDirty_ = false;
    }
    return currentPixelStage_ != 0;
}

bool Device::prepareProgram()
{
    if (!prepareVertexStage() || !preparePixelStage()) {
        return false;
    }
    const std::pair<GLuint, GLuint> pair(currentVertexStage_, currentPixelStage_);
    if (currentProgram_ == nullptr || currentProgramPair_ != pair) {
        auto found = linked_.find(pair);
        if (found == linked_.end()) {
            LinkedProgram linked;
            linked.program = linkStages(pair.first, pair.second);
            if (linked.program != 0) {
                const GLuint p = linked.program;
                for (const UniformField& field : kUniformFields) {
                    linked.*field.location = glGetUniformLocation(p, field.name);
                }
                gl_.useProgram(p);
                for (int n = 0; n < kStages; ++n) {
                    const std::string name = uniform::kSamplerPrefix + std::to_string(n);
                    const GLint location = glGetUniformLocation(p, name.c_str());
                    if (location >= 0) {
                        glUniform1i(location, n);
                        linked.samplersUsed |= 1u << n;
                    }
                }
            }
            found = linked_.emplace(pair, linked).first;
        }
        currentProgram_ = &found->second;
        currentProgramPair_ = pair;
    }
    if (currentProgram_->program == 0) {
        return false;
    }
    gl_.useProgram(currentProgram_->program);
    return true;
}

}  // namespace kx::d3d
