#include "scene/light_marker.h"

#include "app/process/globals.h"
#include "math/angles.h"

#include <cmath>

namespace {

constexpr float pi = 3.1415927f;
constexpr UINT vertexSize = 24;

void writeVertex(float*& out, float latitude, float longitude, float radius)
{
    float nx = std::cos(latitude) * std::sin(longitude);
    float ny = std::sin(latitude);
    float nz = std::cos(latitude) * std::cos(longitude);
    *out++ = radius * nx;
    *out++ = radius * ny;
    *out++ = radius * nz;
    *out++ = nx;
    *out++ = ny;
    *out++ = nz;
}

}  // namespace

LightMarker::~LightMarker()
{
    if (vertexBuffer != nullptr) {
        vertexBuffer->Release();
    }
}

bool LightMarker::build(int bandCount, int segmentCount, float radius)
{
    if (vertexBuffer != nullptr) {
        vertexBuffer->Release();
        vertexBuffer = nullptr;
    }
    bands = bandCount;
    segments = segmentCount;
    if (bands <= 0 || segments <= 0) {
        return false;
    }
    // Two vertices (lower and upper latitude) for every longitude step 0..segments of every band.
    UINT vertexCount = static_cast<UINT>(bands) * static_cast<UINT>(segments + 1) * 2;
    if (FAILED(device->CreateVertexBuffer(vertexCount * vertexSize, D3DUSAGE_WRITEONLY, lightMarkerVertexFormat,
                                          D3DPOOL_DEFAULT, &vertexBuffer))) {
        vertexBuffer = nullptr;
        return false;
    }
    BYTE* bytes = nullptr;
    if (FAILED(vertexBuffer->Lock(0, 0, &bytes, 0)) || bytes == nullptr) {
        return false;
    }
    float* out = reinterpret_cast<float*>(bytes);
    for (int i = 0; i < bands; ++i) {
        float lower = (static_cast<float>(i) / static_cast<float>(bands) * 180.0f - 90.0f) * radiansPerDegree;
        float upper = lower + pi / static_cast<float>(bands);
        for (int k = 0; k <= segments; ++k) {
            float longitude = static_cast<float>(k) / static_cast<float>(segments) * 360.0f * radiansPerDegree;
            writeVertex(out, lower, longitude, radius);
            writeVertex(out, upper, longitude, radius);
        }
    }
    vertexBuffer->Unlock();
    return true;
}

void LightMarker::draw(DWORD vertexFormat)
{
    if (vertexBuffer == nullptr) {
        return;
    }
    device->SetStreamSource(0, vertexBuffer, vertexSize);
    device->SetVertexShader(vertexFormat);
    UINT stripVertices = static_cast<UINT>(segments + 1) * 2;
    for (int i = 0; i < bands; ++i) {
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(i) * stripVertices,
                              static_cast<UINT>(2 * segments));
    }
}
