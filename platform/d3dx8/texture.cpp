// The D3DX texture loaders: a decoded picture (texture_image.h) becomes a device texture
// with a box-filtered mip chain, created and filled only through IDirect3DDevice8::CreateTexture or
// CreateCubeTexture and LockRect, so the loaders work on any device.
//
// Texels are stored as 32 bits: D3DFMT_A8R8G8B8 when the caller asks for a format with alpha, or
// when the file has alpha or a colour key is given and the caller named no usable format; else
// D3DFMT_X8R8G8B8 (the choice for D3DFMT_R8G8B8, whose 24-bit texels GPUs do not hold). Level
// row 0 is the picture's top row. Mip levels 0 and D3DX_DEFAULT mean the full chain; every level
// is the box-filtered half of the one above. A width or height other than 0 or D3DX_DEFAULT
// scales the picture to that size; a picture larger than the device allows is halved until it
// fits. Stored mip levels of DDS files are not used: the chain is always made from the top level.

#include "platform/d3dx8.h"

#include "platform/d3dx8/texture_image.h"
#include "platform/win32_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

bool readFile(const char* path, std::vector<BYTE>& bytes) { return kx::readDataFile(path, bytes); }

D3DFORMAT storedFormat(D3DFORMAT asked, bool alphaWanted)
{
    switch (asked) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        return D3DFMT_A8R8G8B8;
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
        return D3DFMT_X8R8G8B8;
    default:
        return alphaWanted ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    }
}

// Texels equal to the key (compared as A8R8G8B8, alpha included) become transparent black.
void applyColorKey(kx::Picture& picture, D3DCOLOR colorKey)
{
    if (colorKey == 0) {
        return;
    }
    for (DWORD& texel : picture.texels) {
        if (texel == colorKey) {
            texel = 0;
        }
    }
}

UINT requestedEdge(UINT asked, UINT fromFile) { return asked == 0 || asked == D3DX_DEFAULT ? fromFile : asked; }

UINT levelCount(UINT asked, UINT width, UINT height)
{
    UINT full = kx::fullChainLevels(width, height);
    return asked == 0 || asked == D3DX_DEFAULT ? full : std::min(asked, full);
}

// Scales to the asked size and then halves until the device can hold the picture.
void fitPicture(kx::Picture& picture, UINT width, UINT height, const D3DCAPS8& caps)
{
    UINT w = requestedEdge(width, picture.width);
    UINT h = requestedEdge(height, picture.height);
    const UINT maxW = caps.MaxTextureWidth != 0 ? caps.MaxTextureWidth : w;
    const UINT maxH = caps.MaxTextureHeight != 0 ? caps.MaxTextureHeight : h;
    while (w > maxW || h > maxH) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    if (w != picture.width || h != picture.height) {
        picture = kx::boxResize(picture, w, h);
    }
}

// Writes `picture` into one locked level.
void writeLevel(const kx::Picture& picture, const D3DLOCKED_RECT& locked, bool opaque)
{
    for (UINT y = 0; y < picture.height; ++y) {
        BYTE* row = static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(locked.Pitch) * y;
        const DWORD* from = picture.texels.data() + static_cast<size_t>(y) * picture.width;
        for (UINT x = 0; x < picture.width; ++x) {
            DWORD texel = opaque ? from[x] | 0xFF000000u : from[x];
            std::memcpy(row + x * 4, &texel, 4);
        }
    }
}

// Fills levels 0 .. levels-1 of one face; `lock` and `unlock` reach the face's levels.
template <typename Lock, typename Unlock>
HRESULT fillLevels(kx::Picture level, UINT levels, bool opaque, Lock lock, Unlock unlock)
{
    for (UINT l = 0; l < levels; ++l) {
        // A request to end is seen within one level (at most 4096 x 4096 texels filtered).
        if (kx::terminationRequestedIn("mip chain")) {
            return E_FAIL;
        }
        D3DLOCKED_RECT locked{};
        HRESULT result = lock(l, &locked);
        if (FAILED(result)) {
            return result;
        }
        writeLevel(level, locked, opaque);
        // The next level is made and this one let go before this one goes to the device, so that a
        // large picture is not held while the device stores its copy.
        level = l + 1 < levels ? kx::boxResize(level, std::max(1u, level.width / 2), std::max(1u, level.height / 2))
                               : kx::Picture{};
        unlock(l);
    }
    return D3D_OK;
}

HRESULT createTexture(IDirect3DDevice8* device, kx::Picture picture, UINT width, UINT height, UINT mipLevels,
                      DWORD usage, D3DFORMAT format, D3DPOOL pool, D3DCOLOR colorKey, IDirect3DTexture8** texture)
{
    D3DCAPS8 caps{};
    device->GetDeviceCaps(&caps);
    applyColorKey(picture, colorKey);
    fitPicture(picture, width, height, caps);
    const D3DFORMAT stored = storedFormat(format, picture.hasAlpha || colorKey != 0);
    const UINT levels = levelCount(mipLevels, picture.width, picture.height);
    IDirect3DTexture8* created = nullptr;
    HRESULT result = device->CreateTexture(picture.width, picture.height, levels, usage, stored, pool, &created);
    if (FAILED(result) || created == nullptr) {
        return FAILED(result) ? result : E_FAIL;
    }
    result = fillLevels(
        std::move(picture), levels, stored == D3DFMT_X8R8G8B8,
        [&](UINT l, D3DLOCKED_RECT* locked) { return created->LockRect(l, locked, nullptr, 0); },
        [&](UINT l) { created->UnlockRect(l); });
    if (FAILED(result)) {
        created->Release();
        return result;
    }
    *texture = created;
    return D3D_OK;
}

}  // namespace

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD, DWORD, D3DCOLOR colorKey, D3DXIMAGE_INFO*,
                                            PALETTEENTRY*, IDirect3DTexture8** texture)
{
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    if (device == nullptr || data == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    kx::Picture picture;
    try {
        if (!kx::decodePicture(static_cast<const BYTE*>(data), size, picture)) {
            return D3DXERR_INVALIDDATA;
        }
        return createTexture(device, std::move(picture), width, height, mipLevels, usage, format, pool, colorKey,
                             texture);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, LPCSTR path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                     PALETTEENTRY* palette, IDirect3DTexture8** texture)
{
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    std::vector<BYTE> file;
    try {
        if (path == nullptr || !readFile(path, file)) {
            return D3DERR_NOTAVAILABLE;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (file.size() > 0xFFFFFFFFu) {
        return D3DXERR_INVALIDDATA;
    }
    return D3DXCreateTextureFromFileInMemoryEx(device, file.data(), static_cast<UINT>(file.size()), width, height,
                                               mipLevels, usage, format, pool, filter, mipFilter, colorKey, info,
                                               palette, texture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* data, UINT size, UINT edge,
                                                UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD, DWORD, D3DCOLOR colorKey, D3DXIMAGE_INFO*, PALETTEENTRY*,
                                                IDirect3DCubeTexture8** texture)
{
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    if (device == nullptr || data == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    try {
        std::vector<kx::Picture> faces;
        bool cube = false;
        if (!kx::decodeDds(static_cast<const BYTE*>(data), size, faces, cube) || !cube) {
            return D3DXERR_INVALIDDATA;
        }
        D3DCAPS8 caps{};
        device->GetDeviceCaps(&caps);
        bool alphaWanted = colorKey != 0;
        for (kx::Picture& face : faces) {
            applyColorKey(face, colorKey);
            fitPicture(face, edge, edge, caps);
            alphaWanted = alphaWanted || face.hasAlpha;
        }
        const UINT size0 = faces[0].width;
        const D3DFORMAT stored = storedFormat(format, alphaWanted);
        const UINT levels = levelCount(mipLevels, size0, size0);
        IDirect3DCubeTexture8* created = nullptr;
        HRESULT result = device->CreateCubeTexture(size0, levels, usage, stored, pool, &created);
        if (FAILED(result) || created == nullptr) {
            return FAILED(result) ? result : E_FAIL;
        }
        for (int f = 0; f < 6 && SUCCEEDED(result); ++f) {
            auto face = static_cast<D3DCUBEMAP_FACES>(f);
            result = fillLevels(
                std::move(faces[f]), levels, stored == D3DFMT_X8R8G8B8,
                [&](UINT l, D3DLOCKED_RECT* locked) { return created->LockRect(face, l, locked, nullptr, 0); },
                [&](UINT l) { created->UnlockRect(face, l); });
        }
        if (FAILED(result)) {
            created->Release();
            return result;
        }
        *texture = created;
        return D3D_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
