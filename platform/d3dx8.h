// The utility half of the platform: the D3DX 8 helpers the program calls. They sit on top of
// the IDirect3DDevice8 interface only (textures are created and filled through it), so they work
// with any device, the real one or a test's.
#pragma once

#include "platform/d3d8.h"

using D3DXMATRIX = D3DMATRIX;

constexpr UINT D3DX_DEFAULT = static_cast<UINT>(-1);
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_BOX = 5;

constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59);

struct D3DXIMAGE_INFO;
struct PALETTEENTRY;

// A block of bytes returned by the helpers (assembled code, error text).
struct ID3DXBuffer : IUnknown {
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

// Matrices (row vectors, left-handed).
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar);
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top,
                                       float zNear, float zFar);

// Textures from a file (BMP, JPEG, TGA, PNG, DDS) or from a file image in memory, with box-filtered
// mip chains (levels 0 or D3DX_DEFAULT: the full chain). Row 0 of level 0 is the picture's top row.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, LPCSTR path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     IDirect3DTexture8** texture);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* data, UINT size,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                            IDirect3DTexture8** texture);
// Cube textures from a DDS cube-map file image in memory.
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* data, UINT size,
                                                UINT edge, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                                D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                                PALETTEENTRY* palette, IDirect3DCubeTexture8** texture);

// The shader assembler for vs.1.0/1.1 and ps.1.0 to ps.1.3. Errors come back as text, one line per
// error naming the file (or the text's origin) and the line; code may come back as well.
HRESULT D3DXAssembleShader(LPCSTR source, UINT length, DWORD flags, ID3DXBuffer** constants,
                           ID3DXBuffer** code, ID3DXBuffer** errors);
HRESULT D3DXAssembleShaderFromFileA(LPCSTR path, DWORD flags, ID3DXBuffer** constants, ID3DXBuffer** code,
                                    ID3DXBuffer** errors);
