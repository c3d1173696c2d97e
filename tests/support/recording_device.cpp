#include "support/recording_device.h"

#include "app/process/globals.h"

#include <algorithm>
#include <cstring>

namespace test {

namespace {
DWORD flag(const void* pointer) { return pointer != nullptr ? 1u : 0u; }

UINT fullChainLevels(UINT width, UINT height)
{
    UINT levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++levels;
    }
    return levels;
}
}  // namespace

// ---- vertex buffers ----

MemoryVertexBuffer::MemoryVertexBuffer(RecordingDevice* owner, UINT length, DWORD usage, DWORD fvf, int id)
    : bytes(length), usage(usage), fvf(fvf), id(id), owner(owner)
{
    ++owner->liveObjects;
}

ULONG MemoryVertexBuffer::AddRef() { return ++references; }

ULONG MemoryVertexBuffer::Release()
{
    ULONG left = --references;
    if (left == 0) {
        --owner->liveObjects;
        auto& list = owner->buffers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        delete this;
    }
    return left;
}

namespace {
// The range a lock hands out; a zero size runs to the end.
bool lockRange(std::vector<BYTE>& bytes, UINT offset, UINT size, BYTE** data)
{
    if (offset > bytes.size()) {
        return false;
    }
    if (size == 0) {
        size = static_cast<UINT>(bytes.size()) - offset;
    }
    if (size > bytes.size() - offset) {
        return false;
    }
    *data = bytes.data() + offset;
    return true;
}
}  // namespace

HRESULT MemoryVertexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    owner->record("Lock", {static_cast<DWORD>(id), offset, size, flags});
    if (RecordingDevice::consumeFailure(owner->failVertexBufferLock) || !lockRange(bytes, offset, size, data)) {
        return D3DERR_INVALIDCALL;
    }
    ++lockCount;
    lastLockFlags = flags;
    locked = true;
    return D3D_OK;
}

HRESULT MemoryVertexBuffer::Unlock()
{
    owner->record("Unlock", {static_cast<DWORD>(id)});
    locked = false;
    return D3D_OK;
}

HRESULT MemoryVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    *desc = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, D3DPOOL_DEFAULT, static_cast<UINT>(bytes.size()), fvf};
    return D3D_OK;
}

// ---- index buffers ----

MemoryIndexBuffer::MemoryIndexBuffer(RecordingDevice* owner, UINT length, DWORD usage, D3DFORMAT format, int id)
    : bytes(length), usage(usage), format(format), id(id), owner(owner)
{
    ++owner->liveObjects;
}

ULONG MemoryIndexBuffer::AddRef() { return ++references; }

ULONG MemoryIndexBuffer::Release()
{
    ULONG left = --references;
    if (left == 0) {
        --owner->liveObjects;
        auto& list = owner->indexBuffers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        delete this;
    }
    return left;
}

HRESULT MemoryIndexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    owner->record("LockIndices", {static_cast<DWORD>(id), offset, size, flags});
    if (!lockRange(bytes, offset, size, data)) {
        return D3DERR_INVALIDCALL;
    }
    locked = true;
    return D3D_OK;
}

HRESULT MemoryIndexBuffer::Unlock()
{
    owner->record("UnlockIndices", {static_cast<DWORD>(id)});
    locked = false;
    return D3D_OK;
}

HRESULT MemoryIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    *desc = {format, D3DRTYPE_INDEXBUFFER, usage, D3DPOOL_DEFAULT, static_cast<UINT>(bytes.size())};
    return D3D_OK;
}

UINT MemoryIndexBuffer::index(UINT i) const
{
    if (format == D3DFMT_INDEX32) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + i * 4, 4);
        return value;
    }
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + i * 2, 2);
    return value;
}

// ---- textures ----

MemoryTexture::MemoryTexture(RecordingDevice* owner, bool cube, UINT width, UINT height, UINT levelCount,
                             D3DFORMAT format, int id)
    : cube(cube), width(width), height(height), format(format), id(id), owner(owner)
{
    ++owner->liveObjects;
    if (levelCount == 0) {
        levelCount = fullChainLevels(width, height);
    }
    levels.resize(cube ? 6 : 1);
    for (auto& face : levels) {
        UINT w = width;
        UINT h = height;
        for (UINT l = 0; l < levelCount; ++l) {
            face.emplace_back(static_cast<size_t>(w) * h * 4);
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
}

ULONG MemoryTexture::AddRef() { return ++references; }

ULONG MemoryTexture::Release()
{
    ULONG left = --references;
    if (left == 0) {
        --owner->liveObjects;
        auto& list = owner->textureObjects;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        delete this;
    }
    return left;
}

D3DRESOURCETYPE MemoryTexture::GetType() { return cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE; }

DWORD MemoryTexture::GetLevelCount() { return static_cast<DWORD>(levels[0].size()); }

HRESULT MemoryTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= levels[0].size()) {
        return D3DERR_INVALIDCALL;
    }
    UINT w = std::max(1u, width >> level);
    UINT h = std::max(1u, height >> level);
    *desc = {format, D3DRTYPE_SURFACE, 0, D3DPOOL_DEFAULT, w * h * 4, D3DMULTISAMPLE_NONE, w, h};
    return D3D_OK;
}

HRESULT MemoryTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    return LockRect(D3DCUBEMAP_FACE_POSITIVE_X, level, locked, rect, flags);
}

HRESULT MemoryTexture::UnlockRect(UINT) { return D3D_OK; }

HRESULT MemoryTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    if (face >= levels.size() || level >= levels[face].size() || rect != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    locked->Pitch = static_cast<int>(std::max(1u, width >> level) * 4);
    locked->pBits = levels[face][level].data();
    return D3D_OK;
}

HRESULT MemoryTexture::UnlockRect(D3DCUBEMAP_FACES, UINT) { return D3D_OK; }

DWORD MemoryTexture::texel(UINT face, UINT level, UINT x, UINT y) const
{
    UINT w = std::max(1u, width >> level);
    DWORD value;
    std::memcpy(&value, levels[face][level].data() + (static_cast<size_t>(y) * w + x) * 4, 4);
    return value;
}

// ---- surfaces ----

MemorySurface::MemorySurface(RecordingDevice* owner, UINT width, UINT height, D3DFORMAT format, int id)
    : bytes(static_cast<size_t>(width) * height * 4), width(width), height(height), format(format), id(id), owner(owner)
{
    ++owner->liveObjects;
}

ULONG MemorySurface::AddRef() { return ++references; }

ULONG MemorySurface::Release()
{
    ULONG left = --references;
    if (left == 0) {
        --owner->liveObjects;
        delete this;
    }
    return left;
}

HRESULT MemorySurface::GetDesc(D3DSURFACE_DESC* desc)
{
    *desc = {format, D3DRTYPE_SURFACE, 0, D3DPOOL_SYSTEMMEM, static_cast<UINT>(bytes.size()), D3DMULTISAMPLE_NONE,
             width, height};
    return D3D_OK;
}

HRESULT MemorySurface::LockRect(D3DLOCKED_RECT* locked, const RECT*, DWORD)
{
    locked->Pitch = static_cast<int>(width * 4);
    locked->pBits = bytes.data();
    return D3D_OK;
}

HRESULT MemorySurface::UnlockRect() { return D3D_OK; }

// ---- device ----

RecordingDevice::RecordingDevice()
{
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.RasterCaps = D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_ZBIAS;
    caps.TextureCaps = D3DPTEXTURECAPS_CUBEMAP;
    caps.MaxTextureWidth = 4096;
    caps.MaxTextureHeight = 4096;
    caps.MaxAnisotropy = 16;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.MaxActiveLights = 8;
    caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxVertexShaderConst = 96;
    caps.PixelShaderVersion = D3DPS_VERSION(1, 3);
    caps.MaxPixelShaderValue = 1.0f;
}

RecordingDevice::~RecordingDevice()
{
    // Whatever the code under test leaked is freed here, so one test's fault does not become the
    // next one's; tests check `liveObjects` before this runs.
    for (MemoryVertexBuffer* buffer : std::vector<MemoryVertexBuffer*>(buffers)) {
        delete buffer;
    }
    for (MemoryTexture* texture : std::vector<MemoryTexture*>(textureObjects)) {
        delete texture;
    }
    for (MemoryIndexBuffer* buffer : std::vector<MemoryIndexBuffer*>(indexBuffers)) {
        delete buffer;
    }
}

ULONG RecordingDevice::AddRef() { return ++references; }
ULONG RecordingDevice::Release() { return --references; }

void RecordingDevice::record(std::string name, std::vector<DWORD> args)
{
    calls.push_back({std::move(name), std::move(args)});
}

bool RecordingDevice::consumeFailure(int& counter)
{
    if (counter <= 0) {
        return false;
    }
    return --counter == 0;
}

HRESULT RecordingDevice::TestCooperativeLevel()
{
    record("TestCooperativeLevel", {});
    return cooperativeLevel;
}

HRESULT RecordingDevice::GetDeviceCaps(D3DCAPS8* out)
{
    *out = caps;
    return D3D_OK;
}

HRESULT RecordingDevice::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    *mode = displayMode;
    return D3D_OK;
}

HRESULT RecordingDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    DWORD zBits;
    std::memcpy(&zBits, &z, 4);
    record("Clear", {count, flag(rects), flags, color, zBits, stencil});
    return D3D_OK;
}

HRESULT RecordingDevice::BeginScene()
{
    record("BeginScene", {});
    return D3D_OK;
}

HRESULT RecordingDevice::EndScene()
{
    record("EndScene", {});
    return D3D_OK;
}

HRESULT RecordingDevice::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* region)
{
    record("Present", {flag(source), flag(dest), flag(window), flag(region)});
    return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            IDirect3DVertexBuffer8** buffer)
{
    record("CreateVertexBuffer", {length, usage, fvf, pool});
    *buffer = nullptr;
    if (consumeFailure(failVertexBufferCreation) || length == 0) {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    auto* created = new MemoryVertexBuffer(this, length, usage, fvf, nextId++);
    buffers.push_back(created);
    *buffer = created;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DIndexBuffer8** buffer)
{
    record("CreateIndexBuffer", {length, usage, format, pool});
    *buffer = nullptr;
    if (consumeFailure(failIndexBufferCreation) || length == 0 ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    auto* created = new MemoryIndexBuffer(this, length, usage, format, nextId++);
    indexBuffers.push_back(created);
    *buffer = created;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                       D3DPOOL pool, IDirect3DTexture8** out)
{
    record("CreateTexture", {width, height, levels, usage, format, pool});
    *out = nullptr;
    if (consumeFailure(failTextureCreation) || width == 0 || height == 0 || width > caps.MaxTextureWidth ||
        height > caps.MaxTextureHeight) {
        return D3DERR_INVALIDCALL;
    }
    auto* created = new MemoryTexture(this, false, width, height, levels, format, nextId++);
    textureObjects.push_back(created);
    *out = created;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DCubeTexture8** out)
{
    record("CreateCubeTexture", {edge, levels, usage, format, pool});
    *out = nullptr;
    if (consumeFailure(failTextureCreation) || edge == 0 || (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) == 0) {
        return D3DERR_INVALIDCALL;
    }
    auto* created = new MemoryTexture(this, true, edge, edge, levels, format, nextId++);
    textureObjects.push_back(created);
    *out = created;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface)
{
    record("CreateImageSurface", {width, height, format});
    *surface = new MemorySurface(this, width, height, format, nextId++);
    return D3D_OK;
}

HRESULT RecordingDevice::GetFrontBuffer(IDirect3DSurface8* destination)
{
    record("GetFrontBuffer", {});
    auto* surface = static_cast<MemorySurface*>(destination);
    std::fill(surface->bytes.begin(), surface->bytes.end(), BYTE{0});
    size_t count = std::min(frontBuffer.size() * 4, surface->bytes.size());
    if (count > 0) {  // an empty front buffer has no data pointer to copy from
        std::memcpy(surface->bytes.data(), frontBuffer.data(), count);
    }
    return D3D_OK;
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    record("SetRenderState", {state, value});
    renderStates[state] = value;
    return D3D_OK;
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    auto found = renderStates.find(state);
    *value = found == renderStates.end() ? 0 : found->second;
    return D3D_OK;
}

HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    record("SetTextureStageState", {stage, type, value});
    stageStates[{stage, type}] = value;
    return D3D_OK;
}

HRESULT RecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    auto found = stageStates.find({stage, type});
    *value = found == stageStates.end() ? 0 : found->second;
    return D3D_OK;
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    record("SetTransform", {state});
    transforms[state] = *matrix;
    return D3D_OK;
}

HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    auto found = transforms.find(state);
    if (found == transforms.end()) {
        *matrix = D3DMATRIX{};
        for (int i = 0; i < 4; ++i) {
            matrix->m[i][i] = 1.0f;
        }
    } else {
        *matrix = found->second;
    }
    return D3D_OK;
}

HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL8* value)
{
    record("SetMaterial", {});
    material = *value;
    return D3D_OK;
}

HRESULT RecordingDevice::GetMaterial(D3DMATERIAL8* value)
{
    *value = material;
    return D3D_OK;
}

HRESULT RecordingDevice::SetLight(DWORD index, const D3DLIGHT8* light)
{
    record("SetLight", {index});
    lights[index] = *light;
    return D3D_OK;
}

HRESULT RecordingDevice::GetLight(DWORD index, D3DLIGHT8* light)
{
    auto found = lights.find(index);
    if (found == lights.end()) {
        return D3DERR_INVALIDCALL;
    }
    *light = found->second;
    return D3D_OK;
}

HRESULT RecordingDevice::LightEnable(DWORD index, BOOL enable)
{
    record("LightEnable", {index, static_cast<DWORD>(enable)});
    lightEnabled[index] = enable;
    return D3D_OK;
}

HRESULT RecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* value)
{
    MemoryTexture* known = texture(value);
    record("SetTexture", {stage, known != nullptr ? static_cast<DWORD>(known->id) : 0u});
    if (stage < 8) {
        textures[stage] = value;
    }
    return D3D_OK;
}

HRESULT RecordingDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    MemoryVertexBuffer* known = vertexBuffer(buffer);
    record("SetStreamSource", {stream, known != nullptr ? static_cast<DWORD>(known->id) : 0u, stride});
    if (stream == 0) {
        stream0 = buffer;
        stream0Stride = stride;
    }
    return D3D_OK;
}

HRESULT RecordingDevice::SetVertexShader(DWORD handle)
{
    record("SetVertexShader", {handle});
    vertexShader = handle;
    return D3D_OK;
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    record("DrawPrimitive", {type, startVertex, primitiveCount});
    return D3D_OK;
}

HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer8* buffer, UINT base)
{
    MemoryIndexBuffer* known = indexBuffer(buffer);
    record("SetIndices", {known != nullptr ? static_cast<DWORD>(known->id) : 0u, base});
    indices = buffer;
    baseVertexIndex = base;
    return D3D_OK;
}

HRESULT RecordingDevice::GetIndices(IDirect3DIndexBuffer8** buffer, UINT* base)
{
    *buffer = indices;
    if (indices != nullptr) {
        indices->AddRef();
    }
    *base = baseVertexIndex;
    return D3D_OK;
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                              UINT startIndex, UINT primitiveCount)
{
    record("DrawIndexedPrimitive", {type, minIndex, numVertices, startIndex, primitiveCount});
    return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexShader(const DWORD* declaration, const DWORD*, DWORD* handle, DWORD usage)
{
    record("CreateVertexShader", {usage});
    if (consumeFailure(failVertexShaderCreation)) {
        return D3DERR_INVALIDCALL;
    }
    Shader shader;
    for (const DWORD* token = declaration; token != nullptr; ++token) {
        shader.declaration.push_back(*token);
        if (*token == D3DVSD_END()) {
            break;
        }
    }
    shader.usage = usage;
    *handle = nextShaderHandle;
    nextShaderHandle += 2;
    shaders[*handle] = shader;
    return D3D_OK;
}

HRESULT RecordingDevice::DeleteVertexShader(DWORD handle)
{
    record("DeleteVertexShader", {handle});
    if (shaders.erase(handle) == 0) {
        return D3DERR_INVALIDCALL;
    }
    ++deletedVertexShaders;
    return D3D_OK;
}

HRESULT RecordingDevice::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count)
{
    record("SetVertexShaderConstant", {reg, count});
    if (reg + count <= 96) {
        std::memcpy(vertexConstants[reg], data, count * 16);
    }
    return D3D_OK;
}

HRESULT RecordingDevice::CreatePixelShader(const DWORD*, DWORD* handle)
{
    record("CreatePixelShader", {});
    if (consumeFailure(failPixelShaderCreation)) {
        return D3DERR_INVALIDCALL;
    }
    Shader shader;
    shader.pixel = true;
    *handle = nextShaderHandle;
    nextShaderHandle += 2;
    shaders[*handle] = shader;
    return D3D_OK;
}

HRESULT RecordingDevice::DeletePixelShader(DWORD handle)
{
    record("DeletePixelShader", {handle});
    if (shaders.erase(handle) == 0) {
        return D3DERR_INVALIDCALL;
    }
    ++deletedPixelShaders;
    return D3D_OK;
}

HRESULT RecordingDevice::SetPixelShader(DWORD handle)
{
    record("SetPixelShader", {handle});
    pixelShader = handle;
    return D3D_OK;
}

HRESULT RecordingDevice::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count)
{
    record("SetPixelShaderConstant", {reg, count});
    if (reg + count <= 8) {
        std::memcpy(pixelConstants[reg], data, count * 16);
    }
    return D3D_OK;
}

HRESULT RecordingDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    record("CreateQuery", {static_cast<DWORD>(type)});
    if (query != nullptr) {
        *query = nullptr;
    }
    return D3DERR_NOTAVAILABLE;
}

std::vector<Call> RecordingDevice::callsNamed(const std::string& name) const
{
    std::vector<Call> found;
    for (const Call& call : calls) {
        if (call.name == name) {
            found.push_back(call);
        }
    }
    return found;
}

std::vector<std::string> RecordingDevice::callLines() const
{
    std::vector<std::string> lines;
    for (const Call& call : calls) {
        std::string line = call.name;
        for (DWORD arg : call.args) {
            line += ' ';
            line += std::to_string(arg);
        }
        lines.push_back(line);
    }
    return lines;
}

MemoryVertexBuffer* RecordingDevice::vertexBuffer(IDirect3DVertexBuffer8* buffer) const
{
    for (MemoryVertexBuffer* candidate : buffers) {
        if (candidate == buffer) {
            return candidate;
        }
    }
    return nullptr;
}

MemoryIndexBuffer* RecordingDevice::indexBuffer(IDirect3DIndexBuffer8* buffer) const
{
    for (MemoryIndexBuffer* candidate : indexBuffers) {
        if (candidate == buffer) {
            return candidate;
        }
    }
    return nullptr;
}

MemoryTexture* RecordingDevice::texture(IDirect3DBaseTexture8* value) const
{
    for (MemoryTexture* candidate : textureObjects) {
        if (candidate->base() == value) {
            return candidate;
        }
    }
    return nullptr;
}

ScopedRecordingDevice::ScopedRecordingDevice()
    : recorder(new RecordingDevice), previous(device), previousCaps(deviceCaps)
{
    device = recorder;
    deviceCaps = recorder->caps;
}

ScopedRecordingDevice::~ScopedRecordingDevice()
{
    device = previous;
    deviceCaps = previousCaps;
    delete recorder;
}

}  // namespace test
