#include "model/shadow_caster.h"

#include "app/process/globals.h"
#include "model/mesh_math.h"
#include "model/volume_extrusion.h"

#include <algorithm>
#include <cstring>

namespace {

// The volume's vertex format: a position only.
constexpr UINT volumeVertexSize = 12;
constexpr UINT volumeTriangleSize = 3 * volumeVertexSize;

inline float* put(float* out, const Vec3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    return out + 3;
}

bool hasVolume(const AseGeomObject& object) { return object.usable && object.faceCount > 0; }

}  // namespace

ShadowCaster::~ShadowCaster() { releaseShadowData(); }

void ShadowCaster::linkFaces()
{
    for (AseGeomObject& object : objects) {
        if (hasVolume(object) && object.links.size() == static_cast<size_t>(object.faceCount)) {
            linkFaceNeighbours(object.faces.data(), object.faceCount, object.links.data());
        }
    }
}

void ShadowCaster::buildShadowData()
{
    shadowVolumes.clear();
    shadowVolumes.resize(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        if (hasVolume(objects[i])) {
            shadowVolumes[i].litFaces.assign(objects[i].faceCount, 0);
        }
    }
    const Vec3 startLight{0, 0, 5};
    classifyFaces(startLight);
    findSilhouette();
    writeVolumes(startLight);
}

void ShadowCaster::updateShadow(const Vec3& light)
{
    if (!castsShadow || light == lastLightPosition) {
        return;
    }
    classifyFaces(light);
    findSilhouette();
    writeVolumes(light);  // a failure is tried again at the next new position
    lastLightPosition = light;
}

void ShadowCaster::releaseShadowData()
{
    for (ShadowVolume& volume : shadowVolumes) {
        if (volume.vertexBuffer) {
            volume.vertexBuffer->Release();
            volume.vertexBuffer = nullptr;
        }
        if (volume.extrusionBuffer) {
            volume.extrusionBuffer->Release();
            volume.extrusionBuffer = nullptr;
        }
    }
    shadowVolumes.clear();
    extrusionBuilt = false;
}

bool ShadowCaster::buildExtrusionBuffers()
{
    if (extrusionBuilt) {
        return true;
    }
    size_t count = std::min(objects.size(), shadowVolumes.size());
    ExtrusionGeometry geometry;
    for (size_t i = 0; i < count; ++i) {
        ShadowVolume& volume = shadowVolumes[i];
        if (volume.extrusionBuffer || volume.litFaces.empty()) {
            continue;
        }
        buildExtrusionGeometry(objects[i], geometry);
        if (geometry.triangles < 1) {
            continue;
        }
        const UINT length = static_cast<UINT>(geometry.vertices.size() * sizeof(ExtrusionVertex));
        IDirect3DVertexBuffer8* buffer = nullptr;
        if (FAILED(device->CreateVertexBuffer(length, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL, D3DPOOL_DEFAULT,
                                              &buffer))) {
            return false;
        }
        BYTE* data = nullptr;
        if (FAILED(buffer->Lock(0, length, &data, 0)) || !data) {
            buffer->Release();
            return false;
        }
        std::memcpy(data, geometry.vertices.data(), length);
        buffer->Unlock();
        volume.extrusionBuffer = buffer;
        volume.extrusionSideTriangles = geometry.sideTriangles;
        volume.extrusionTriangles = geometry.triangles;
    }
    extrusionBuilt = true;
    return true;
}

void ShadowCaster::classifyFaces(const Vec3& light)
{
    size_t count = std::min(objects.size(), shadowVolumes.size());
    for (size_t i = 0; i < count; ++i) {
        const AseGeomObject& object = objects[i];
        ShadowVolume& volume = shadowVolumes[i];
        if (!hasVolume(object) || volume.litFaces.size() != static_cast<size_t>(object.faceCount) ||
            object.links.size() != volume.litFaces.size() || object.faceNormals.size() != volume.litFaces.size()) {
            continue;
        }
        const Vec3* normals = object.faceNormals.data();
        const FaceLink* links = object.links.data();
        uint8_t* lit = volume.litFaces.data();
        // A face whose plane holds the light counts as facing away.
        for (int f = 0; f < object.faceCount; ++f) {
            lit[f] = dot(normals[f], light) + links[f].planeOffset > 0 ? 1 : 0;
        }
    }
}

void ShadowCaster::findSilhouette()
{
    size_t count = std::min(objects.size(), shadowVolumes.size());
    for (size_t i = 0; i < count; ++i) {
        const AseGeomObject& object = objects[i];
        ShadowVolume& volume = shadowVolumes[i];
        volume.edges.clear();
        if (volume.litFaces.empty() || object.links.size() != volume.litFaces.size()) {
            continue;
        }
        const uint8_t* lit = volume.litFaces.data();
        for (int f = 0; f < object.faceCount; ++f) {
            if (!lit[f]) {
                continue;
            }
            const FaceIndices& face = object.faces[f];
            for (int j = 0; j < 3; ++j) {
                int n = object.links[f].neighbours[j];
                if (n < 0 || !lit[n]) {
                    volume.edges.push_back(SilhouetteEdge{face[j], face[(j + 1) % 3]});
                }
            }
        }
    }
}

void writeVolumeVertices(const AseGeomObject& object, ShadowVolume& volume, const Vec3& light, float* out)
{
    // Each position's extruded point once; the sides and back cap then copy them.
    volume.extruded.resize(object.positions.size());
    for (size_t v = 0; v < object.positions.size(); ++v) {
        Vec3 p = object.positions[v];
        Vec3 d = p - light;
        float l = length(d);
        volume.extruded[v] = l == 0.0f ? p : p + (shadowExtrusion * d) / l;
    }
    const Vec3* P = object.positions.data();
    const Vec3* E = volume.extruded.data();
    for (const SilhouetteEdge& edge : volume.edges) {
        out = put(out, E[edge.second]);
        out = put(out, P[edge.second]);
        out = put(out, E[edge.first]);
        out = put(out, E[edge.first]);
        out = put(out, P[edge.second]);
        out = put(out, P[edge.first]);
    }
    const uint8_t* lit = volume.litFaces.data();
    for (int f = 0; f < object.faceCount; ++f) {
        const FaceIndices& c = object.faces[f];
        const Vec3* source = lit[f] ? P : E;
        out = put(out, source[c[0]]);
        out = put(out, source[c[1]]);
        out = put(out, source[c[2]]);
    }
}

bool ShadowCaster::writeVolumes(const Vec3& light)
{
    size_t count = std::min(objects.size(), shadowVolumes.size());
    for (size_t i = 0; i < count; ++i) {
        const AseGeomObject& object = objects[i];
        ShadowVolume& volume = shadowVolumes[i];
        if (volume.litFaces.empty()) {
            volume.triangleCount = 0;
            continue;
        }
        volume.triangleCount = object.faceCount + 2 * static_cast<int32_t>(volume.edges.size());
        if (volume.triangleCount < 1) {
            continue;
        }
        if (!volume.vertexBuffer || volume.triangleCount > volume.capacity) {
            if (volume.vertexBuffer) {
                volume.vertexBuffer->Release();
                volume.vertexBuffer = nullptr;
            }
            volume.capacity = volume.triangleCount + shadowCapacitySlack;
            if (FAILED(device->CreateVertexBuffer(volume.capacity * volumeTriangleSize,
                                                  D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DFVF_XYZ, D3DPOOL_DEFAULT,
                                                  &volume.vertexBuffer))) {
                volume.vertexBuffer = nullptr;
                return false;
            }
        }
        BYTE* data = nullptr;
        if (FAILED(volume.vertexBuffer->Lock(0, volume.triangleCount * volumeTriangleSize, &data, D3DLOCK_DISCARD))) {
            return false;
        }
        if (!data) {
            volume.vertexBuffer->Unlock();
            return false;
        }
        writeVolumeVertices(object, volume, light, reinterpret_cast<float*>(data));
        volume.vertexBuffer->Unlock();
    }
    return true;
}
