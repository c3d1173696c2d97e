// A device in front of a real one for tests: every call goes through unchanged, except that the
// draws of a frame past a chosen number are dropped (their states are still set), and what each
// Present shows is read back just before it. A frame drawn through it with a limit of n draws is
// the frame as it stands after its first n draws, with the device left as the whole frame leaves it.
#pragma once

#include "platform/d3d8.h"
#include "platform/d3d8_testing.h"

#include <vector>

namespace test {

class DrawGateDevice : public IDirect3DDevice8 {
public:
    explicit DrawGateDevice(IDirect3DDevice8* real) : real(real) {}

    // Draws allowed per frame (from BeginScene); negative: all.
    long drawLimit = -1;
    // Draws asked for in the frame so far, dropped ones included.
    long draws = 0;
    // Each draw asked for in the frame, with the states it met.
    struct Draw {
        DWORD vertexShader;
        UINT startVertex;
        DWORD states[9];  // in the order of `loggedStates`
    };
    static constexpr D3DRENDERSTATETYPE loggedStates[9] = {
        D3DRS_ZENABLE,     D3DRS_COLORWRITEENABLE,   D3DRS_STENCILENABLE, D3DRS_STENCILFUNC, D3DRS_CULLMODE,
        D3DRS_TWOSIDEDSTENCILMODE, D3DRS_ALPHABLENDENABLE, D3DRS_AMBIENT, D3DRS_STENCILZFAIL};
    std::vector<Draw> drawLog;
    DWORD state(const Draw& draw, D3DRENDERSTATETYPE which) const
    {
        for (int i = 0; i < 9; ++i) {
            if (loggedStates[i] == which) {
                return draw.states[i];
            }
        }
        return 0;
    }
    // Colours and stencil of the back buffer as the last Present found it.
    std::vector<DWORD> colors;
    std::vector<BYTE> stencils;
    int presents = 0;

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT TestCooperativeLevel() override { return real->TestCooperativeLevel(); }
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override { return real->GetDeviceCaps(caps); }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override { return real->GetDisplayMode(mode); }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override
    {
        return real->Clear(count, rects, flags, color, z, stencil);
    }
    HRESULT BeginScene() override
    {
        draws = 0;
        drawLog.clear();
        return real->BeginScene();
    }
    HRESULT EndScene() override { return real->EndScene(); }
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND window, const RGNDATA* dirty) override
    {
        kx::testing::readBackBuffer(real, &colors, nullptr, &stencils);
        ++presents;
        return real->Present(sourceRect, destRect, window, dirty);
    }

    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8** buffer) override
    {
        return real->CreateVertexBuffer(length, usage, fvf, pool, buffer);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override
    {
        return real->CreateIndexBuffer(length, usage, format, pool, buffer);
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override
    {
        return real->CreateTexture(width, height, levels, usage, format, pool, texture);
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture8** texture) override
    {
        return real->CreateCubeTexture(edge, levels, usage, format, pool, texture);
    }
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) override
    {
        return real->CreateImageSurface(width, height, format, surface);
    }
    HRESULT GetFrontBuffer(IDirect3DSurface8* destination) override { return real->GetFrontBuffer(destination); }

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override { return real->SetRenderState(state, value); }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override { return real->GetRenderState(state, value); }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        return real->SetTextureStageState(stage, type, value);
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override
    {
        return real->GetTextureStageState(stage, type, value);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override
    {
        return real->SetTransform(state, matrix);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override
    {
        return real->GetTransform(state, matrix);
    }
    HRESULT SetMaterial(const D3DMATERIAL8* material) override { return real->SetMaterial(material); }
    HRESULT GetMaterial(D3DMATERIAL8* material) override { return real->GetMaterial(material); }
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override { return real->SetLight(index, light); }
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override { return real->GetLight(index, light); }
    HRESULT LightEnable(DWORD index, BOOL enable) override { return real->LightEnable(index, enable); }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override { return real->SetTexture(stage, texture); }

    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override
    {
        return real->SetStreamSource(stream, buffer, stride);
    }
    HRESULT SetVertexShader(DWORD handle) override
    {
        vertexShader = handle;
        return real->SetVertexShader(handle);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) override
    {
        return real->SetIndices(buffer, baseVertexIndex);
    }
    HRESULT GetIndices(IDirect3DIndexBuffer8** buffer, UINT* baseVertexIndex) override
    {
        return real->GetIndices(buffer, baseVertexIndex);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                 UINT primitiveCount) override
    {
        if (!admit(startIndex)) {
            return D3D_OK;
        }
        return real->DrawIndexedPrimitive(type, minIndex, vertexCount, startIndex, primitiveCount);
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override
    {
        if (!admit(startVertex)) {
            return D3D_OK;
        }
        return real->DrawPrimitive(type, startVertex, primitiveCount);
    }

private:
    // Logs a draw (with its first vertex, or first index); false when it is past the limit and
    // is dropped.
    bool admit(UINT startVertex)
    {
        Draw logged{vertexShader, startVertex, {}};
        for (int i = 0; i < 9; ++i) {
            real->GetRenderState(loggedStates[i], &logged.states[i]);
        }
        drawLog.push_back(logged);
        const bool admitted = drawLimit < 0 || draws < drawLimit;
        ++draws;
        return admitted;
    }

public:

    HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) override
    {
        return real->CreateVertexShader(declaration, function, handle, usage);
    }
    HRESULT DeleteVertexShader(DWORD handle) override { return real->DeleteVertexShader(handle); }
    HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override
    {
        return real->SetVertexShaderConstant(reg, data, count);
    }
    HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override
    {
        return real->CreatePixelShader(function, handle);
    }
    HRESULT DeletePixelShader(DWORD handle) override { return real->DeletePixelShader(handle); }
    HRESULT SetPixelShader(DWORD handle) override { return real->SetPixelShader(handle); }
    HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override
    {
        return real->SetPixelShaderConstant(reg, data, count);
    }

    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override { return real->CreateQuery(type, query); }

    IDirect3DDevice8* const real;

private:
    DWORD vertexShader = 0;
};

}  // namespace test
