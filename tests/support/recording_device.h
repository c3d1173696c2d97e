// A device for tests that need no display: it keeps its resources in memory, stores every state it
// is given, records every call in order and can be told to fail chosen creations and locks.
#pragma once

#include "platform/d3d8.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test {

// One recorded device call: its name and its integer arguments (pointers recorded as 0 or 1,
// resources by their id).
struct Call {
    std::string name;
    std::vector<DWORD> args;
};

class RecordingDevice;

class MemoryVertexBuffer : public IDirect3DVertexBuffer8 {
public:
    MemoryVertexBuffer(RecordingDevice* owner, UINT length, DWORD usage, DWORD fvf, int id);
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

    std::vector<BYTE> bytes;
    DWORD usage;
    DWORD fvf;
    int id;
    int lockCount = 0;
    DWORD lastLockFlags = 0;
    bool locked = false;

private:
    RecordingDevice* owner;
    ULONG references = 1;
};

class MemoryIndexBuffer : public IDirect3DIndexBuffer8 {
public:
    MemoryIndexBuffer(RecordingDevice* owner, UINT length, DWORD usage, D3DFORMAT format, int id);
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    // Index i as written.
    UINT index(UINT i) const;

    std::vector<BYTE> bytes;
    DWORD usage;
    D3DFORMAT format;
    int id;
    bool locked = false;

private:
    RecordingDevice* owner;
    ULONG references = 1;
};

// Textures and cube textures: every level of every face kept as 32-bit A8R8G8B8 pixels.
class MemoryTexture : public IDirect3DTexture8, public IDirect3DCubeTexture8 {
public:
    MemoryTexture(RecordingDevice* owner, bool cube, UINT width, UINT height, UINT levels, D3DFORMAT format,
                  int id);
    ULONG AddRef() override;
    ULONG Release() override;
    D3DRESOURCETYPE GetType() override;
    DWORD GetLevelCount() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

    // The texel at (x, y) of a face's level as A8R8G8B8.
    DWORD texel(UINT face, UINT level, UINT x, UINT y) const;
    // The interface pointer the program would hold for this texture.
    IDirect3DBaseTexture8* base()
    {
        if (cube) {
            return static_cast<IDirect3DCubeTexture8*>(this);
        }
        return static_cast<IDirect3DTexture8*>(this);
    }

    bool cube;
    UINT width;
    UINT height;
    D3DFORMAT format;
    int id;
    // levels[face][level]: pitch = width of the level x 4.
    std::vector<std::vector<std::vector<BYTE>>> levels;

private:
    RecordingDevice* owner;
    ULONG references = 1;
};

class MemorySurface : public IDirect3DSurface8 {
public:
    MemorySurface(RecordingDevice* owner, UINT width, UINT height, D3DFORMAT format, int id);
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    std::vector<BYTE> bytes;
    UINT width;
    UINT height;
    D3DFORMAT format;
    int id;

private:
    RecordingDevice* owner;
    ULONG references = 1;
};

class RecordingDevice : public IDirect3DDevice8 {
public:
    RecordingDevice();
    ~RecordingDevice() override;

    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override;

    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8** buffer) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture8** texture) override;
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) override;
    HRESULT GetFrontBuffer(IDirect3DSurface8* destination) override;

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT GetMaterial(D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;

    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    // Records SetIndices with the buffer's id (0 for none) and the base.
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) override;
    HRESULT GetIndices(IDirect3DIndexBuffer8** buffer, UINT* baseVertexIndex) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                 UINT primitiveCount) override;

    HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) override;
    HRESULT DeleteVertexShader(DWORD handle) override;
    HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override;
    HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
    HRESULT DeletePixelShader(DWORD handle) override;
    HRESULT SetPixelShader(DWORD handle) override;
    HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;
    // Records the call; the recording device counts no pixels, so it offers no query.
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // Calls whose name equals `name`, in order.
    std::vector<Call> callsNamed(const std::string& name) const;
    // The recorded calls as one line each ("SetRenderState 22 2"), for readable comparisons.
    std::vector<std::string> callLines() const;
    void clearCalls() { calls.clear(); }

    // The resource a pointer handed out by this device stands for, or null.
    MemoryVertexBuffer* vertexBuffer(IDirect3DVertexBuffer8* buffer) const;
    MemoryTexture* texture(IDirect3DBaseTexture8* texture) const;
    MemoryIndexBuffer* indexBuffer(IDirect3DIndexBuffer8* buffer) const;

    // Failure injection: the n-th following creation of the kind (1 = the next) fails; 0 = never.
    int failVertexBufferCreation = 0;
    int failIndexBufferCreation = 0;
    int failVertexBufferLock = 0;
    int failTextureCreation = 0;
    int failVertexShaderCreation = 0;
    int failPixelShaderCreation = 0;
    HRESULT cooperativeLevel = D3D_OK;

    // What GetDeviceCaps reports; tests may change it.
    D3DCAPS8 caps{};
    D3DDISPLAYMODE displayMode{800, 600, 60, D3DFMT_X8R8G8B8};
    // What GetFrontBuffer copies: displayMode-sized A8R8G8B8 rows, top row first (empty: black).
    std::vector<DWORD> frontBuffer;

    std::vector<Call> calls;
    std::map<DWORD, DWORD> renderStates;
    std::map<std::pair<DWORD, DWORD>, DWORD> stageStates;
    std::map<DWORD, D3DMATRIX> transforms;
    D3DMATERIAL8 material{};
    std::map<DWORD, D3DLIGHT8> lights;
    std::map<DWORD, BOOL> lightEnabled;
    IDirect3DBaseTexture8* textures[8] = {};
    IDirect3DVertexBuffer8* stream0 = nullptr;
    UINT stream0Stride = 0;
    IDirect3DIndexBuffer8* indices = nullptr;
    UINT baseVertexIndex = 0;
    DWORD vertexShader = 0;
    DWORD pixelShader = 0;
    float vertexConstants[96][4] = {};
    float pixelConstants[8][4] = {};

    struct Shader {
        std::vector<DWORD> declaration;
        DWORD usage = 0;
        bool pixel = false;
    };
    std::map<DWORD, Shader> shaders;  // live shaders by handle
    int deletedVertexShaders = 0;
    int deletedPixelShaders = 0;

    // Live resources made by this device (buffers, textures, surfaces).
    int liveObjects = 0;

private:
    friend class MemoryVertexBuffer;
    friend class MemoryIndexBuffer;
    friend class MemoryTexture;
    friend class MemorySurface;
    void record(std::string name, std::vector<DWORD> args);
    static bool consumeFailure(int& counter);

    int nextId = 1;
    // Odd, as the device's are: even values given to SetVertexShader are vertex formats.
    DWORD nextShaderHandle = 0x10001;
    ULONG references = 1;
    std::vector<MemoryVertexBuffer*> buffers;
    std::vector<MemoryIndexBuffer*> indexBuffers;
    std::vector<MemoryTexture*> textureObjects;
};

// Installs a RecordingDevice as the process-wide `device` (and its caps as `deviceCaps`) for the
// lifetime of the object, and puts the previous device back afterwards.
class ScopedRecordingDevice {
public:
    ScopedRecordingDevice();
    ~ScopedRecordingDevice();
    RecordingDevice& operator*() { return *recorder; }
    RecordingDevice* operator->() { return recorder; }
    RecordingDevice* get() { return recorder; }

private:
    RecordingDevice* recorder;
    IDirect3DDevice8* previous;
    D3DCAPS8 previousCaps;
};

}  // namespace test
