// The device's state setters and getters, and Direct3D's defaults. Setters only record the
// value and mark what it shapes; draws (draw.cpp) turn the marks into GL calls.
#include "platform/d3d8/device.h"

#include <algorithm>

namespace kx::d3d {

namespace {

constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// A slot that holds a reference: the new object gains one before the old one loses its own, so
// that setting the object a slot already holds keeps it alive.
template <typename Object>
void holdReference(Object*& slot, Object* object)
{
    if (object != nullptr) {
        object->AddRef();
    }
    if (slot != nullptr) {
        slot->Release();
    }
    slot = object;
}

// What a changed render state makes stale: every one the GL state groups, some the generated
// stages' text, a few a uniform group.
Staleness stalenessOf(D3DRENDERSTATETYPE state)
{
    Staleness stale;
    stale.renderStates = true;
    switch (state) {
    case D3DRS_LIGHTING:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_COLORVERTEX:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
        stale.vertexStage = true;
        break;
    case D3DRS_SPECULARENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
    case D3DRS_SHADEMODE:
    case D3DRS_COLORWRITEENABLE:
        stale.pixelStage = true;
        break;
    case D3DRS_AMBIENT:
        stale.uniforms = kLightingUniforms;
        break;
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_ALPHAREF:
        stale.uniforms = kFactorUniforms;
        break;
    default:
        break;
    }
    return stale;
}

// What a changed texture stage state makes stale: the samplers, the vertex stage (which
// coordinate set feeds a stage), the bump uniforms, or else the pixel stage's text.
Staleness stalenessOf(D3DTEXTURESTAGESTATETYPE type)
{
    Staleness stale;
    switch (type) {
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV:
    case D3DTSS_ADDRESSW:
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER:
    case D3DTSS_MIPFILTER:
    case D3DTSS_MAXMIPLEVEL:
    case D3DTSS_MAXANISOTROPY:
        stale.samplers = true;
        break;
    case D3DTSS_TEXCOORDINDEX:
        stale.vertexStage = true;
        break;
    case D3DTSS_TEXTURETRANSFORMFLAGS:  // the vertex stage's matrix, the pixel stage's division
        stale.vertexStage = true;
        stale.pixelStage = true;
        break;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
        stale.uniforms = kBumpUniforms;
        break;
    default:
        stale.pixelStage = true;
        break;
    }
    return stale;
}

}  // namespace

void Device::markStale(const Staleness& stale)
{
    renderStateDirty_ = renderStateDirty_ || stale.renderStates;
    vertexStageDirty_ = vertexStageDirty_ || stale.vertexStage;
    pixelStageDirty_ = pixelStageDirty_ || stale.pixelStage;
    samplersDirty_ = samplersDirty_ || stale.samplers;
    if (stale.uniforms != kUniformGroups) {
        ++uniformVersions_[stale.uniforms];
    }
}

template <class StateType>
HRESULT Device::changeState(DWORD& stored, DWORD value, StateType type)
{
    if (stored == value) {
        return D3D_OK;
    }
    flushBatch();
    stored = value;
    markStale(stalenessOf(type));
    return D3D_OK;
}

void Device::setDefaultStates()
{
    std::fill(std::begin(renderStates_), std::end(renderStates_), 0u);
    DWORD* r = renderStates_;
    r[D3DRS_ZENABLE] = hasDepthStencil_ ? D3DZB_TRUE : D3DZB_FALSE;
    r[D3DRS_FILLMODE] = D3DFILL_SOLID;
    r[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    r[D3DRS_ZWRITEENABLE] = TRUE;
    r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    r[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    r[D3DRS_CULLMODE] = D3DCULL_CCW;
    r[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    r[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_STENCILFAIL] = r[D3DRS_STENCILZFAIL] = r[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    r[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_STENCILMASK] = r[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    r[D3DRS_TWOSIDEDSTENCILMODE] = FALSE;
    r[D3DRS_CCW_STENCILFAIL] = r[D3DRS_CCW_STENCILZFAIL] = r[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    r[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    r[D3DRS_LIGHTING] = TRUE;
    r[D3DRS_COLORVERTEX] = TRUE;
    r[D3DRS_LOCALVIEWER] = TRUE;
    r[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    r[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    r[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    r[D3DRS_COLORWRITEENABLE] = 0xF;
    r[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    for (int stage = 0; stage < kStages; ++stage) {
        DWORD* s = stageStates_[stage];
        std::fill(s, s + kStageStateCount, 0u);
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        s[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
        s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = s[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DTSS_MAGFILTER] = s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        s[D3DTSS_MAXANISOTROPY] = 1;
        textureTransforms_[stage] = kIdentity;
    }
    world_ = view_ = projection_ = kIdentity;
    material_ = D3DMATERIAL8{};
}

// ---------------------------------------------------------------------------------------------
// State

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (static_cast<DWORD>(state) >= kRenderStateCount) {
        return D3DERR_INVALIDCALL;
    }
    return changeState(renderStates_[state], value, state);
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (value == nullptr || static_cast<DWORD>(state) >= kRenderStateCount) {
        return D3DERR_INVALIDCALL;
    }
    *value = renderStates_[state];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kStages || static_cast<DWORD>(type) >= kStageStateCount) {
        return D3DERR_INVALIDCALL;
    }
    return changeState(stageStates_[stage][type], value, type);
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (value == nullptr || stage >= kStages || static_cast<DWORD>(type) >= kStageStateCount) {
        return D3DERR_INVALIDCALL;
    }
    *value = stageStates_[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (matrix == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // Draws collected into a batch differ in their world transform alone: only the others send it.
    if (state != D3DTS_WORLD) {
        flushBatch();
    }
    switch (state) {
    case D3DTS_WORLD:
        world_ = *matrix;
        break;
    case D3DTS_VIEW:
        view_ = *matrix;
        ++uniformVersions_[kLightingUniforms];  // lights live in camera space
        break;
    case D3DTS_PROJECTION:
        projection_ = *matrix;
        break;
    default:
        if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kStages) {
            textureTransforms_[state - D3DTS_TEXTURE0] = *matrix;
            break;
        }
        return D3DERR_INVALIDCALL;
    }
    ++uniformVersions_[kTransformUniforms];
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    if (matrix == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    switch (state) {
    case D3DTS_WORLD:
        *matrix = world_;
        return D3D_OK;
    case D3DTS_VIEW:
        *matrix = view_;
        return D3D_OK;
    case D3DTS_PROJECTION:
        *matrix = projection_;
        return D3D_OK;
    default:
        if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kStages) {
            *matrix = textureTransforms_[state - D3DTS_TEXTURE0];
            return D3D_OK;
        }
        return D3DERR_INVALIDCALL;
    }
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* material)
{
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    flushBatch();
    material_ = *material;
    ++uniformVersions_[kLightingUniforms];
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* material)
{
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *material = material_;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light)
{
    if (light == nullptr || index >= kMaxLightIndex ||
        (light->Type != D3DLIGHT_POINT && light->Type != D3DLIGHT_SPOT && light->Type != D3DLIGHT_DIRECTIONAL) ||
        light->Range < 0.0f) {
        return D3DERR_INVALIDCALL;
    }
    flushBatch();
    if (index >= lights_.size()) {
        lights_.resize(index + 1);
    }
    LightRecord& record = lights_[index];
    if (record.enabled && record.light.Type != light->Type) {
        vertexStageDirty_ = true;
    }
    record.light = *light;
    record.set = true;
    ++uniformVersions_[kLightingUniforms];
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* light)
{
    if (light == nullptr || index >= lights_.size() || !lights_[index].set) {
        return D3DERR_INVALIDCALL;
    }
    *light = lights_[index].light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable)
{
    if (index >= kMaxLightIndex) {
        return D3DERR_INVALIDCALL;
    }
    if (index >= lights_.size()) {
        lights_.resize(index + 1);
    }
    LightRecord& record = lights_[index];
    if (!record.set) {
        // Enabling a light never set gives Direct3D's default: white, directional, along +z.
        record.light = D3DLIGHT8{};
        record.light.Type = D3DLIGHT_DIRECTIONAL;
        record.light.Diffuse = {1, 1, 1, 0};
        record.light.Direction = {0, 0, 1};
        record.set = true;
    }
    const bool on = enable != 0;
    if (record.enabled == on) {
        return D3D_OK;
    }
    if (on) {
        const auto enabled = std::count_if(lights_.begin(), lights_.end(), [](const LightRecord& l) { return l.enabled; });
        if (enabled >= kMaxLights) {
            return D3DERR_INVALIDCALL;
        }
    }
    flushBatch();
    record.enabled = on;
    vertexStageDirty_ = true;
    ++uniformVersions_[kLightingUniforms];
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    if (stage >= kStages) {
        return D3DERR_INVALIDCALL;
    }
    if (textures_[stage] == texture) {
        return D3D_OK;
    }
    TextureBinding binding;
    if (!textureBindingOf(texture, &binding)) {
        return D3DERR_INVALIDCALL;
    }
    flushBatch();
    holdReference(textures_[stage], texture);
    // The kind of texture (none, 2D, cube) shapes the pixel stage; the name only the binding.
    const bool kindChanged = (bindings_[stage].texture == 0) != (binding.texture == 0) ||
                             bindings_[stage].target != binding.target;
    pixelStageDirty_ = pixelStageDirty_ || kindChanged;
    bindings_[stage] = binding;
    texturesDirty_ = true;
    samplersDirty_ = true;  // whether mip filtering applies depends on the levels
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    if (stream >= kStreams || (buffer != nullptr && stride == 0) || stride > 1024) {
        return D3DERR_INVALIDCALL;
    }
    auto* ours = static_cast<VertexBuffer*>(buffer);
    if (streams_[stream] == ours && strides_[stream] == stride) {
        return D3D_OK;
    }
    flushBatch();
    holdReference(streams_[stream], ours);
    strides_[stream] = stride;
    attributesDirty_ = true;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex)
{
    // Indexed draws add the base to 32-bit indices: a base past what a draw may address fails there.
    auto* ours = static_cast<IndexBuffer*>(buffer);
    if (indices_ != ours) {
        holdReference(indices_, ours);
        attributesDirty_ = true;  // a new buffer may have the GL name of one deleted since
    }
    baseVertexIndex_ = baseVertexIndex;
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer8** buffer, UINT* baseVertexIndex)
{
    if (buffer == nullptr || baseVertexIndex == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = indices_;
    if (indices_ != nullptr) {
        indices_->AddRef();
    }
    *baseVertexIndex = baseVertexIndex_;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle)
{
    if (handle == vertexShader_) {
        return D3D_OK;
    }
    if (!isVertexFormat(handle) && vertexPrograms_.find(handle) == vertexPrograms_.end()) {
        return D3DERR_INVALIDCALL;
    }
    VertexLayout layout;
    if (isVertexFormat(handle) && !layoutOfFormat(handle, &layout)) {
        return D3DERR_INVALIDCALL;
    }
    flushBatch();
    if (isVertexFormat(handle)) {
        layout_ = layout;
    }
    vertexShader_ = handle;
    vertexStageDirty_ = true;
    attributesDirty_ = true;
    return D3D_OK;
}

}  // namespace kx::d3d
