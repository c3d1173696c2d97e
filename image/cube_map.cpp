// The normalisation cube map: face pictures, the DDS file image and the cube texture.

#include "image/cube_map.h"

#include "app/process/globals.h"
#include "app/process/startup_report.h"
#include "platform/d3dx8.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

void put32(BYTE* at, DWORD value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<BYTE>(value >> (8 * i));
    }
}

// The direction through row i, column j of face f, for half an edge h (Direct3D's face layout).
void faceDirection(int f, float h, float i, float j, float d[3])
{
    switch (f) {
    case 0: d[0] = h;     d[1] = h - i;  d[2] = h - j;  break;  // +X
    case 1: d[0] = -h;    d[1] = h - i;  d[2] = j - h;  break;  // -X
    case 2: d[0] = j - h; d[1] = h;      d[2] = i - h;  break;  // +Y
    case 3: d[0] = j - h; d[1] = -h;     d[2] = h - i;  break;  // -Y
    case 4: d[0] = j - h; d[1] = h - i;  d[2] = h;      break;  // +Z
    default: d[0] = h - j; d[1] = h - i; d[2] = -h;     break;  // -Z
    }
}

}  // namespace

bool makeNormalizationFaces(int edge, std::vector<Image>& faces)
{
    faces.clear();
    if (edge <= 0) {
        return false;
    }
    const float h = edge * 0.5f;
    try {
        faces.resize(6);
        for (int f = 0; f < 6; ++f) {
            Image& face = faces[f];
            face.bytesPerPixel = 3;
            face.width = edge;
            face.height = edge;
            face.bgrOrder = false;
            face.pixels.resize(static_cast<size_t>(edge) * edge * 3);
            BYTE* to = face.pixels.data();
            for (int i = 0; i < edge; ++i) {
                for (int j = 0; j < edge; ++j, to += 3) {
                    float d[3];
                    faceDirection(f, h, static_cast<float>(i), static_cast<float>(j), d);
                    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    for (int c = 0; c < 3; ++c) {
                        float unit = length > 0 ? d[c] / length : 0.0f;
                        to[c] = static_cast<BYTE>((unit + 1.0f) * 127.5f);
                    }
                }
            }
        }
    } catch (const std::bad_alloc&) {
        faces.clear();
        return false;
    }
    return true;
}

std::vector<BYTE> normalizationCubeMapFile(std::vector<Image>& faces, int edge)
{
    std::vector<BYTE> file;
    const size_t faceBytes = static_cast<size_t>(edge) * edge * 3;
    if (edge <= 0 || faces.size() != 6) {
        return file;
    }
    try {
        file.assign(128 + 6 * faceBytes, 0);
    } catch (const std::bad_alloc&) {
        return file;
    }
    BYTE* header = file.data();
    std::memcpy(header, "DDS ", 4);
    put32(header + 4, 124);
    put32(header + 8, 0x100F);  // caps, height, width, pitch and pixel format present
    put32(header + 12, static_cast<DWORD>(edge));
    put32(header + 16, static_cast<DWORD>(edge));
    put32(header + 20, static_cast<DWORD>(3 * edge));
    put32(header + 76, 32);
    put32(header + 80, 0x40);  // uncompressed RGB, no alpha
    put32(header + 88, 24);
    put32(header + 92, 0x00FF0000);
    put32(header + 96, 0x0000FF00);
    put32(header + 100, 0x000000FF);
    put32(header + 108, 0x8);     // complex surface
    put32(header + 112, 0xFE00);  // cube map with all six faces
    for (int f = 0; f < 6; ++f) {
        Image& face = faces[f];
        face.toBgrOrder();
        if (face.pixels.size() != faceBytes) {
            return {};
        }
        std::memcpy(header + 128 + f * faceBytes, face.pixels.data(), faceBytes);
    }
    return file;
}

CubeTextureHolder::~CubeTextureHolder()
{
    if (cubeTexture != nullptr) {
        cubeTexture->Release();
    }
}

bool CubeTextureHolder::buildNormalizationCubeMap(int edge)
{
    const StartupTimer startupTimer(StartupStep::CubeMap);
    if ((deviceCaps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) == 0) {
        return false;
    }
    std::vector<Image> faces;
    if (!makeNormalizationFaces(edge, faces)) {
        return false;
    }
    std::vector<BYTE> file = normalizationCubeMapFile(faces, edge);
    faces.clear();
    if (file.empty()) {
        return false;
    }
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    if (cubeTexture != nullptr) {
        cubeTexture->Release();
        cubeTexture = nullptr;
    }
    HRESULT result = D3DXCreateCubeTextureFromFileInMemoryEx(
        device, file.data(), static_cast<UINT>(file.size()), 0, D3DX_DEFAULT, 0, D3DFMT_R8G8B8, D3DPOOL_DEFAULT,
        D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0xFF000000, nullptr, nullptr, &cubeTexture);
    if (result != D3D_OK) {
        cubeTexture = nullptr;
        MessageBox(mainWindow, "Problem pri nahravani cube mapy pre normalizaciu", "ERROR", MB_OK);
        return false;
    }
    return true;
}
