// DrawPrimitive and the steps before it: uniforms, GL state groups, textures, samplers and
// vertex arrays (the stages are picked in stages.cpp). Nothing here allocates once the stages
// and the vertex array of a draw exist.
#include "platform/d3d8/device.h"

#include "platform/gl/program_interface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx::d3d {
namespace {

void multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX* out)
{
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    *out = r;
}

// The inverse of a 4x4 matrix by cofactors; false (nothing written) when it has none.
bool invert(const D3DMATRIX& matrix, float out[4][4])
{
    const auto& m = matrix.m;
    // The 2x2 minors of the upper two and of the lower two rows.
    const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1], s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3], s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3], s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3], c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2], c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2], c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    const float determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (!(std::fabs(determinant) > 1e-20f)) {
        return false;
    }
    const float d = 1.0f / determinant;
    out[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * d;
    out[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * d;
    out[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * d;
    out[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * d;
    out[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * d;
    out[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * d;
    out[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * d;
    out[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * d;
    out[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * d;
    out[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * d;
    out[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * d;
    out[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * d;
    out[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * d;
    out[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * d;
    out[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * d;
    out[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * d;
    return true;
}

GLenum compareFunction(DWORD func)
{
    switch (func) {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

GLenum stencilOperation(DWORD op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;  // INCR and DECR wrap within the 8 bits
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

GLenum blendFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

GLenum blendEquation(DWORD op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

GLenum addressMode(DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return kx::gl::borderAddressMode();
    default:
        return GL_REPEAT;
    }
}

void colorValue(const D3DCOLORVALUE& c, float* out) { out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a; }

}  // namespace

int primitiveVertices(D3DPRIMITIVETYPE type, UINT primitives, GLenum* mode)
{
    const int n = static_cast<int>(primitives);
    switch (type) {
    case D3DPT_POINTLIST:
        *mode = GL_POINTS;
        return n;
    case D3DPT_LINELIST:
        *mode = GL_LINES;
        return 2 * n;
    case D3DPT_LINESTRIP:
        *mode = GL_LINE_STRIP;
        return n + 1;
    case D3DPT_TRIANGLELIST:
        *mode = GL_TRIANGLES;
        return 3 * n;
    case D3DPT_TRIANGLESTRIP:
        *mode = GL_TRIANGLE_STRIP;
        return n + 2;
    case D3DPT_TRIANGLEFAN:
        *mode = GL_TRIANGLE_FAN;
        return n + 2;
    default:
        return -1;
    }
}

// ---------------------------------------------------------------------------------------------
// Uniform packing

void Device::packTransforms()
{
    D3DMATRIX worldView, all;
    multiply(world_, view_, &worldView);
    multiply(worldView, projection_, &all);
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            worldViewProjection_[column * 4 + row] = all.m[row][column];
        }
    }
    std::memcpy(worldView_, &worldView, sizeof worldView_);
    // Normals go through the transpose of the whole world-view matrix's inverse, its upper 3x3,
    // as Direct3D's vertex pipeline takes it (a world matrix that is not affine included); a
    // matrix without an inverse leaves the normals as they are. Sent untransposed, GLSL's
    // column-major reading makes `kxNormalMatrix * n` the row-vector product n (M^-1)^T.
    float inverse[4][4];
    if (invert(worldView, inverse)) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                normalMatrix_[i * 3 + j] = inverse[j][i];
            }
        }
    } else {
        static constexpr float kUnchanged[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy(std::begin(kUnchanged), std::end(kUnchanged), normalMatrix_);
    }
    packedTransformVersion_ = uniformVersions_[kTransformUniforms];
}

void Device::packLighting()
{
    std::fill(std::begin(lighting_), std::end(lighting_), 0.0f);
    const auto at = [this](int slot) { return &lighting_[slot * 4]; };
    colorToFloats(renderStates_[D3DRS_AMBIENT], at(kAmbientSlot));
    colorValue(material_.Diffuse, at(kMaterialDiffuseSlot));
    colorValue(material_.Ambient, at(kMaterialAmbientSlot));
    colorValue(material_.Specular, at(kMaterialSpecularSlot));
    at(kMaterialSpecularSlot)[3] = material_.Power;
    colorValue(material_.Emissive, at(kMaterialEmissiveSlot));
    const auto& v = view_.m;
    int slot = 0;
    for (const LightRecord& record : lights_) {
        if (!record.enabled || slot == kMaxLights) {
            continue;
        }
        const D3DLIGHT8& l = record.light;
        // Position and direction into camera space (row vectors times the view matrix).
        const D3DVECTOR p = l.Position, d = l.Direction;
        float* position = at(lightSlot(slot, kLightPositionSlot));
        position[0] = p.x * v[0][0] + p.y * v[1][0] + p.z * v[2][0] + v[3][0];
        position[1] = p.x * v[0][1] + p.y * v[1][1] + p.z * v[2][1] + v[3][1];
        position[2] = p.x * v[0][2] + p.y * v[1][2] + p.z * v[2][2] + v[3][2];
        position[3] = l.Falloff;
        float* direction = at(lightSlot(slot, kLightDirectionSlot));
        direction[0] = d.x * v[0][0] + d.y * v[1][0] + d.z * v[2][0];
        direction[1] = d.x * v[0][1] + d.y * v[1][1] + d.z * v[2][1];
        direction[2] = d.x * v[0][2] + d.y * v[1][2] + d.z * v[2][2];
        direction[3] = std::cos(l.Theta * 0.5f);
        colorValue(l.Diffuse, at(lightSlot(slot, kLightDiffuseSlot)));
        colorValue(l.Specular, at(lightSlot(slot, kLightSpecularSlot)));
        colorValue(l.Ambient, at(lightSlot(slot, kLightAmbientSlot)));
        at(lightSlot(slot, kLightAmbientSlot))[3] = std::cos(l.Phi * 0.5f);
        float* attenuation = at(lightSlot(slot, kLightAttenuationSlot));
        attenuation[0] = l.Attenuation0, attenuation[1] = l.Attenuation1, attenuation[2] = l.Attenuation2;
        attenuation[3] = l.Range;
        ++slot;
    }
    packedLightingVersion_ = uniformVersions_[kLightingUniforms];
}

void Device::uploadUniforms()
{
    LinkedProgram& p = *currentProgram_;
    // Unlit stages declare only the combined matrix; uniforms a program lacks are not sent.
    const bool declares[kUniformGroups] = {
        p.worldViewProjection >= 0 || p.worldView >= 0 || p.textureMatrices >= 0,
        p.lighting >= 0,
        p.viewport >= 0,
        true,  // every stage pair has the factor and the alpha reference; GL ignores a missing one
        p.vertexConstants >= 0,
        p.pixelConstants >= 0,
        p.bumpEnvMatrix >= 0 || p.bumpEnvLuminance >= 0,
    };
    for (int group = 0; group < kUniformGroups; ++group) {
        if (declares[group] && p.versions[group] != uniformVersions_[group]) {
            sendUniforms(p, static_cast<UniformGroup>(group));
            p.versions[group] = uniformVersions_[group];
        }
    }
}

void Device::sendUniforms(LinkedProgram& p, UniformGroup group)
{
    switch (group) {
    case kTransformUniforms:
        if (packedTransformVersion_ != uniformVersions_[kTransformUniforms]) {
            packTransforms();
        }
        glUniform4fv(p.worldViewProjection, 4, worldViewProjection_);
        if (p.textureMatrices >= 0) {
            // Row-major as set: GLSL reads each as its transpose, so M * v is Direct3D's v M.
            glUniformMatrix4fv(p.textureMatrices, kStages, GL_FALSE, &textureTransforms_[0].m[0][0]);
        }
        if (p.worldView >= 0) {
            glUniformMatrix4fv(p.worldView, 1, GL_FALSE, worldView_);
        }
        if (p.normalMatrix >= 0) {
            glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, normalMatrix_);
        }
        break;
    case kLightingUniforms:
        if (packedLightingVersion_ != uniformVersions_[kLightingUniforms]) {
            packLighting();
        }
        glUniform4fv(p.lighting, kLightingSlots, lighting_);
        break;
    case kViewportUniforms:
        glUniform2f(p.viewport, static_cast<float>(width_), static_cast<float>(height_));
        break;
    case kFactorUniforms: {
        float factor[4];
        colorToFloats(renderStates_[D3DRS_TEXTUREFACTOR], factor);
        glUniform4fv(p.textureFactor, 1, factor);
        glUniform1f(p.alphaReference, static_cast<float>(renderStates_[D3DRS_ALPHAREF] & 0xFF));
        break;
    }
    case kVertexConstantUniforms:
        glUniform4fv(p.vertexConstants, kVertexConstantCount, vertexConstants_);
        break;
    case kPixelConstantUniforms:
        glUniform4fv(p.pixelConstants, kPixelConstantCount, pixelConstants_);
        break;
    case kBumpUniforms: {
        float matrices[kStages * 4], luminance[kStages * 2];
        for (int n = 0; n < kStages; ++n) {
            const DWORD* s = stageStates_[n];
            std::memcpy(&matrices[n * 4], &s[D3DTSS_BUMPENVMAT00], 4 * sizeof(float));
            std::memcpy(&luminance[n * 2], &s[D3DTSS_BUMPENVLSCALE], 2 * sizeof(float));
        }
        glUniform4fv(p.bumpEnvMatrix, kStages, matrices);
        glUniform2fv(p.bumpEnvLuminance, kStages, luminance);
        break;
    }
    case kUniformGroups:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Fixed GL state

void Device::applyRenderStates()
{
    if (!renderStateDirty_) {
        return;
    }
    const DWORD* r = renderStates_;
    gl::DepthStencilState ds;
    ds.depthTest = r[D3DRS_ZENABLE] != D3DZB_FALSE && hasDepthStencil_;
    ds.depthFunc = compareFunction(r[D3DRS_ZFUNC]);
    ds.depthWrite = r[D3DRS_ZWRITEENABLE] != 0 && ds.depthTest;
    ds.stencilTest = r[D3DRS_STENCILENABLE] != 0 && hasDepthStencil_;
    if (ds.stencilTest) {
        ds.stencilFunc = compareFunction(r[D3DRS_STENCILFUNC]);
        ds.stencilRef = static_cast<GLint>(r[D3DRS_STENCILREF] & 0xFF);
        ds.stencilReadMask = r[D3DRS_STENCILMASK] & 0xFF;
        ds.stencilWriteMask = r[D3DRS_STENCILWRITEMASK] & 0xFF;
        ds.stencilFail = stencilOperation(r[D3DRS_STENCILFAIL]);
        ds.stencilDepthFail = stencilOperation(r[D3DRS_STENCILZFAIL]);
        ds.stencilPass = stencilOperation(r[D3DRS_STENCILPASS]);
        // Direct3D's clockwise triangles are GL's back faces (see the culling below): with
        // two-sided stencil they keep the ordinary states and GL's front faces take the CCW ones.
        ds.backStencilFunc = ds.stencilFunc;
        ds.backStencilFail = ds.stencilFail;
        ds.backStencilDepthFail = ds.stencilDepthFail;
        ds.backStencilPass = ds.stencilPass;
        // A device made to report no two-sided stencil does none.
        if (r[D3DRS_TWOSIDEDSTENCILMODE] != FALSE && (caps_.StencilCaps & D3DSTENCILCAPS_TWOSIDED) != 0) {
            ds.stencilFunc = compareFunction(r[D3DRS_CCW_STENCILFUNC]);
            ds.stencilFail = stencilOperation(r[D3DRS_CCW_STENCILFAIL]);
            ds.stencilDepthFail = stencilOperation(r[D3DRS_CCW_STENCILZFAIL]);
            ds.stencilPass = stencilOperation(r[D3DRS_CCW_STENCILPASS]);
        }
    }
    gl_.apply(ds);

    gl::BlendState blend;
    blend.enabled = r[D3DRS_ALPHABLENDENABLE] != 0;
    if (blend.enabled) {
        blend.source = blendFactor(r[D3DRS_SRCBLEND]);
        blend.destination = blendFactor(r[D3DRS_DESTBLEND]);
        blend.equation = blendEquation(r[D3DRS_BLENDOP]);
    }
    blend.colorMask = r[D3DRS_COLORWRITEENABLE] & 0xF;
    gl_.apply(blend);

    gl::RasterState raster;
    // Culling by the winding seen on screen: GL's window has y up like the picture we present,
    // so Direct3D's clockwise is GL's clockwise, the back face of GL_CCW front faces.
    raster.cull = r[D3DRS_CULLMODE] == D3DCULL_CW || r[D3DRS_CULLMODE] == D3DCULL_CCW;
    raster.cullFace = r[D3DRS_CULLMODE] == D3DCULL_CW ? GL_BACK : GL_FRONT;
    raster.polygonMode = r[D3DRS_FILLMODE] == D3DFILL_POINT ? GL_POINT
                         : r[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                  : GL_FILL;
    raster.depthOffset = static_cast<float>(std::min<DWORD>(r[D3DRS_ZBIAS], 16));
    raster.multisample = r[D3DRS_MULTISAMPLEANTIALIAS] != 0;
    gl_.apply(raster);
    renderStateDirty_ = false;
}

void Device::applyTextures()
{
    // Only the units the program samples are brought in step: the others' bindings and filters
    // are read by no one until a program that samples them comes, which brings them in step then.
    const unsigned used = currentProgram_->samplersUsed;
    const bool texturesDue = texturesDirty_ || used != texturesAppliedFor_;
    const bool samplersDue = samplersDirty_ || used != samplersAppliedFor_;
    // Starting from the unit GL has active saves a switch of units where two change.
    const int first = gl_.activeTextureUnit() < kStages ? gl_.activeTextureUnit() : 0;
    const bool anisotropyAllowed = (caps_.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) != 0;
    for (int i = 0; i < kStages && (texturesDue || samplersDue); ++i) {
        const int n = (first + i) % kStages;
        if ((used & (1u << n)) == 0) {
            continue;
        }
        if (texturesDue) {
            const TextureBinding& b = bindings_[n];
            gl_.bindTexture(n, b.texture != 0 ? b.target : GL_TEXTURE_2D, b.texture);
        }
        if (!samplersDue) {
            continue;
        }
        const DWORD* s = stageStates_[n];
        gl::SamplerState sampler;
        const bool anisotropic = s[D3DTSS_MINFILTER] == D3DTEXF_ANISOTROPIC || s[D3DTSS_MAGFILTER] == D3DTEXF_ANISOTROPIC;
        const bool minLinear = s[D3DTSS_MINFILTER] >= D3DTEXF_LINEAR;
        const bool mips = bindings_[n].levels > 1;
        if (!mips || s[D3DTSS_MIPFILTER] == D3DTEXF_NONE) {
            sampler.minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        } else if (s[D3DTSS_MIPFILTER] == D3DTEXF_POINT) {
            sampler.minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        } else {
            sampler.minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        }
        sampler.magFilter = s[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
        sampler.wrapS = addressMode(s[D3DTSS_ADDRESSU]);
        sampler.wrapT = addressMode(s[D3DTSS_ADDRESSV]);
        if (anisotropic && anisotropyAllowed) {
            sampler.anisotropy = static_cast<float>(std::clamp<DWORD>(s[D3DTSS_MAXANISOTROPY], 1, caps_.MaxAnisotropy));
        }
        gl_.apply(n, sampler);
        // D3DTSS_MAXMIPLEVEL names the largest level mip filtering may reach; without mip
        // filtering Direct3D samples the top level.
        if (bindings_[n].storage != nullptr) {
            const bool filtered = mips && s[D3DTSS_MIPFILTER] != D3DTEXF_NONE;
            bindings_[n].storage->limitLargestLevel(filtered ? s[D3DTSS_MAXMIPLEVEL] : 0);
        }
    }
    if (texturesDue) {
        texturesDirty_ = false;
        texturesAppliedFor_ = used;
    }
    if (samplersDue) {
        samplersDirty_ = false;
        samplersAppliedFor_ = used;
    }
}

// ---------------------------------------------------------------------------------------------
// Attributes and the draw

bool Device::applyAttributes(GLuint elements, UINT baseVertex, GLuint stream0)
{
    if (elements == 0 || kx::gl::addsBaseVertex()) {
        baseVertex = 0;  // none, or the draw adds it
    }
    if (!attributesDirty_ && elements == attributesElements_ && baseVertex == attributesBase_ && stream0 == 0) {
        return true;
    }
    // One vertex array per layout over the buffers it reads: found, it is one bind; new, its
    // attributes are specified once.
    gl::VertexArrayKey key;
    key.layout = vertexShader_;
    key.elements = elements;
    key.baseVertex = baseVertex;
    const bool format = isVertexFormat(vertexShader_);
    if (format) {
        if (streams_[0] == nullptr || strides_[0] < static_cast<UINT>(layout_.stride)) {
            return false;
        }
        key.buffers[0] = stream0 != 0 ? stream0 : streams_[0]->glBuffer();
        key.strides[0] = strides_[0];
    } else {
        for (const DeclaredAttribute& a : vertexPrograms_.at(vertexShader_).attributes) {
            if (streams_[a.stream] == nullptr) {
                return false;
            }
            key.buffers[a.stream] = streams_[a.stream]->glBuffer();
            key.strides[a.stream] = strides_[a.stream];
        }
    }
    bool created = false;
    gl_.vertexArray(key, &created);
    attributesDirty_ = false;
    attributesElements_ = elements;
    attributesBase_ = baseVertex;
    if (!created) {
        return true;
    }
    if (elements != 0) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
    }
    auto attribute = [&](GLuint location, int stream, GLint size, GLenum type, GLboolean normalized, int offset) {
        gl_.bindArrayBuffer(key.buffers[stream]);
        const std::uintptr_t start = offset + static_cast<std::uintptr_t>(baseVertex) * key.strides[stream];
        glVertexAttribPointer(location, size, type, normalized, static_cast<GLsizei>(key.strides[stream]),
                              reinterpret_cast<const void*>(start));
        glEnableVertexAttribArray(location);
    };
    if (format) {
        const VertexLayout& l = layout_;
        attribute(0, 0, l.positionSize, GL_FLOAT, GL_FALSE, l.position);
        if (l.normal >= 0) {
            attribute(1, 0, 3, GL_FLOAT, GL_FALSE, l.normal);
        }
        // D3DCOLOR is a little-endian ARGB word: bytes B, G, R, A.
        if (l.diffuse >= 0) {
            attribute(2, 0, kx::gl::colorAttributeSize(), GL_UNSIGNED_BYTE, GL_TRUE, l.diffuse);
        }
        if (l.specular >= 0) {
            attribute(3, 0, kx::gl::colorAttributeSize(), GL_UNSIGNED_BYTE, GL_TRUE, l.specular);
        }
        for (int set = 0; set < l.texCoordSets; ++set) {
            attribute(static_cast<GLuint>(4 + set), 0, l.texCoordSize[set], GL_FLOAT, GL_FALSE, l.texCoord[set]);
        }
        return true;
    }
    for (const DeclaredAttribute& a : vertexPrograms_.at(vertexShader_).attributes) {
        const auto location = static_cast<GLuint>(a.reg);
        switch (a.type) {
        case D3DVSDT_FLOAT1:
        case D3DVSDT_FLOAT2:
        case D3DVSDT_FLOAT3:
        case D3DVSDT_FLOAT4:
            attribute(location, a.stream, static_cast<GLint>(a.type) + 1, GL_FLOAT, GL_FALSE, a.offset);
            break;
        case D3DVSDT_D3DCOLOR:
            attribute(location, a.stream, kx::gl::colorAttributeSize(), GL_UNSIGNED_BYTE, GL_TRUE, a.offset);
            break;
        case D3DVSDT_UBYTE4:
            attribute(location, a.stream, 4, GL_UNSIGNED_BYTE, GL_FALSE, a.offset);
            break;
        case D3DVSDT_SHORT2:
            attribute(location, a.stream, 2, GL_SHORT, GL_FALSE, a.offset);
            break;
        default:
            attribute(location, a.stream, 4, GL_SHORT, GL_FALSE, a.offset);
            break;
        }
    }
    return true;
}

bool Device::streamsHold(unsigned long long vertices) const
{
    auto holds = [&](int stream) {
        return streams_[stream] != nullptr && vertices * strides_[stream] <= streams_[stream]->size();
    };
    if (isVertexFormat(vertexShader_)) {
        return holds(0);
    }
    const auto& attributes = vertexPrograms_.at(vertexShader_).attributes;
    return std::all_of(attributes.begin(), attributes.end(), [&](const DeclaredAttribute& a) { return holds(a.stream); });
}

bool Device::prepareDraw(GLuint elements, UINT baseVertex, GLuint stream0)
{
    if (!prepareProgram() || !applyAttributes(elements, baseVertex, stream0)) {
        return false;
    }
    uploadUniforms();
    applyRenderStates();
    applyTextures();
    return true;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    GLenum mode = GL_TRIANGLES;
    const int count = primitiveVertices(type, primitiveCount, &mode);
    if (count <= 0 || primitiveCount > kMaxPrimitiveCount || startVertex > kMaxVertexIndex + 1) {
        return D3DERR_INVALIDCALL;
    }
    // Every stream the draw reads must hold the vertices asked for.
    if (!streamsHold(static_cast<unsigned long long>(startVertex) + static_cast<unsigned>(count))) {
        return D3DERR_INVALIDCALL;
    }
    if (joinBatch(type, startVertex, primitiveCount, static_cast<UINT>(count))) {
        return D3D_OK;
    }
    flushBatch();
    if (!prepareDraw(0, 0)) {
        return D3DERR_INVALIDCALL;
    }
    kx::gl::drawArrays(gl_, mode, static_cast<GLint>(startVertex), count);
    ++glDraws_;
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                     UINT primitiveCount)
{
    GLenum mode = GL_TRIANGLES;
    const int count = primitiveVertices(type, primitiveCount, &mode);
    if (count <= 0 || primitiveCount > kMaxPrimitiveCount || indices_ == nullptr || numVertices == 0) {
        return D3DERR_INVALIDCALL;
    }
    const IndexBuffer& indices = *indices_;
    const auto countU = static_cast<UINT>(count);
    if (startIndex > indices.indexCount() || countU > indices.indexCount() - startIndex) {
        return D3DERR_INVALIDCALL;
    }
    // The vertices the draw may address, counted from the base, must lie in every stream, and so
    // must every index it reads: GL reads past a buffer's end unchecked. A bound on the buffer's
    // indices answers for most draws, the largest index for most others; only a draw near the end
    // of the streams reads its own range.
    const unsigned long long base = baseVertexIndex_;
    const unsigned long long declaredEnd = base + minIndex + numVertices;
    if (declaredEnd > kMaxVertexIndex + 1ull || !streamsHold(declaredEnd)) {
        return D3DERR_INVALIDCALL;
    }
    if (!streamsHold(base + indices.largestIndexBound() + 1) && !streamsHold(base + indices.largestIndex() + 1)) {
        const unsigned long long reach = base + indices.largestIndex(startIndex, countU) + 1;
        if (reach > kMaxVertexIndex + 1ull || !streamsHold(reach)) {
            return D3DERR_INVALIDCALL;
        }
    }
    flushBatch();
    if (!prepareDraw(indices.glBuffer(), baseVertexIndex_)) {
        return D3DERR_INVALIDCALL;
    }
    // The GL copy of the indices may be wider than Direct3D's (IndexBuffer::glIndexType).
    const std::uintptr_t offset = static_cast<std::uintptr_t>(startIndex) * indices.glIndexSize();
    kx::gl::drawElements(gl_, mode, count, indices.glIndexType(), offset,
                         kx::gl::addsBaseVertex() ? static_cast<GLint>(baseVertexIndex_) : 0,
                         indices.glContents() + offset);
    ++glDraws_;
    return D3D_OK;
}

}  // namespace kx::d3d
