#include "model/shadow_caster.h"

#include "app/process/globals.h"
#include "model/mesh_math.h"
#include "model/volume_extrusion.h"
#include "platform/win32_files.h"

#include <algorithm>
#include <new>
#include <utility>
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
            // An ending process leaves the rest unlinked (every neighbour -1).
            linkFaceNeighbours(object.faces.data(), object.faceCount, object.links.data());
        }
    }
}

void ShadowCaster::buildShadowData()
{
    shadowVolumes.clear();
    shadowVolumes.resize(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        // An ending process leaves the rest without volumes.
        if (hasVolume(objects[i]) && !kx::terminationRequestedIn("volumes") &&
            buildVolumeTopology(objects[i], volumesForAnyMesh, shadowVolumes[i].topology)) {
            shadowVolumes[i].litFaces.assign(objects[i].faceCount, 0);
            // No silhouette has more sides than three per face: rebuilds never allocate.
            shadowVolumes[i].edges.reserve(3 * static_cast<size_t>(objects[i].faceCount));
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
        if (volume.extrusionIndices) {
            volume.extrusionIndices->Release();
            volume.extrusionIndices = nullptr;
        }
        if (volume.openSides) {
            volume.openSides->Release();
            volume.openSides = nullptr;
        }
    }
    shadowVolumes.clear();
    extrusionBuilt = false;
}

namespace {

// Makes a write-only buffer of the default pool holding `bytes`; null when it cannot be made or
// filled.
IDirect3DVertexBuffer8* filledVertexBuffer(const void* bytes, UINT length)
{
    IDirect3DVertexBuffer8* buffer = nullptr;
    if (FAILED(device->CreateVertexBuffer(length, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL, D3DPOOL_DEFAULT,
                                          &buffer))) {
        return nullptr;
    }
    BYTE* data = nullptr;
    if (FAILED(buffer->Lock(0, length, &data, 0)) || !data) {
        buffer->Release();
        return nullptr;
    }
    std::memcpy(data, bytes, length);
    buffer->Unlock();
    return buffer;
}

// The indices as 16-bit values when every one fits, else as 32-bit ones.
// Writes the indices into the buffer from index `first` (32-bit or 16-bit as `wide` says), locked
// with `flags`; false when the lock fails.
bool writeIndices(IDirect3DIndexBuffer8* buffer, const std::vector<uint32_t>& indices, bool wide, DWORD flags,
                  size_t first = 0)
{
    const UINT length = static_cast<UINT>(indices.size() * (wide ? 4 : 2));
    BYTE* data = nullptr;
    if (FAILED(buffer->Lock(static_cast<UINT>(first * (wide ? 4 : 2)), length, &data, flags)) || !data) {
        return false;
    }
    if (wide) {
        std::memcpy(data, indices.data(), length);
    } else {
        for (size_t i = 0; i < indices.size(); ++i) {
            const uint16_t index = static_cast<uint16_t>(indices[i]);
            std::memcpy(data + 2 * i, &index, 2);
        }
    }
    buffer->Unlock();
    return true;
}

bool wideIndices(size_t vertices) { return vertices > 0x10000; }

// An index buffer of the default pool for `count` indices of `vertices` vertices (`usage` besides
// write-only); null when it cannot be made.
IDirect3DIndexBuffer8* indexBuffer(size_t count, size_t vertices, DWORD usage)
{
    const bool wide = wideIndices(vertices);
    IDirect3DIndexBuffer8* buffer = nullptr;
    if (FAILED(device->CreateIndexBuffer(static_cast<UINT>(std::max<size_t>(count, 1) * (wide ? 4 : 2)),
                                         usage | D3DUSAGE_WRITEONLY, wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                         D3DPOOL_DEFAULT, &buffer))) {
        return nullptr;
    }
    return buffer;
}

IDirect3DIndexBuffer8* filledIndexBuffer(const std::vector<uint32_t>& indices, size_t vertices)
{
    IDirect3DIndexBuffer8* buffer = indexBuffer(indices.size(), vertices, 0);
    if (buffer && !writeIndices(buffer, indices, wideIndices(vertices), 0)) {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

}  // namespace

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
        if (kx::terminationRequested()) {
            return false;
        }
        // Made while a frame is drawn (the first time the program extrudes): geometry the memory
        // cannot hold leaves the volumes to the processor.
        try {
            buildExtrusionGeometry(objects[i], volume.topology, geometry);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (geometry.wholeTriangles < 1) {
            continue;
        }
        // More vertices than the device can index leave the volume to the processor.
        if (geometry.vertices.size() > static_cast<size_t>(deviceCaps.MaxVertexIndex) + 1) {
            return false;
        }
        IDirect3DVertexBuffer8* vertices = filledVertexBuffer(
            geometry.vertices.data(), static_cast<UINT>(geometry.vertices.size() * sizeof(ExtrusionVertex)));
        IDirect3DIndexBuffer8* indices = vertices ? filledIndexBuffer(geometry.indices, geometry.vertices.size()) : nullptr;
        if (!indices) {
            if (vertices) {
                vertices->Release();
            }
            return false;
        }
        volume.extrusionBuffer = vertices;
        volume.extrusionIndices = indices;
        volume.extrusionVertices = static_cast<int32_t>(geometry.vertices.size());
        volume.extrusionSideTriangles = geometry.sideTriangles;
        volume.extrusionTriangles = geometry.wholeTriangles;
        volume.extrusionCapTriangles = geometry.capTriangles;
        volume.extrusionCulling = std::move(geometry.culling);
        volume.openSidesAnswer = 0;
        volume.openSidesFirst = 0;
        volume.openSideTriangles = 0;
    }
    extrusionBuilt = true;
    return true;
}

IDirect3DIndexBuffer8* ShadowCaster::openSidesFor(size_t i, const Vec3& light, const std::array<double, 4>* eye)
{
    ShadowVolume& volume = shadowVolumes.at(i);
    ExtrusionCulling& culling = volume.extrusionCulling;
    const ExtrusionCulling::VolumeList* whole =
        eye ? &culling.volumeFor(light, *eye, objects.at(i).positions) : nullptr;
    const std::vector<uint32_t>& open = whole ? whole->indices : culling.sidesFor(light);
    if (volume.openSides && volume.openSidesAnswer == culling.answers() && volume.openWithCaps == (eye != nullptr)) {
        return volume.openSides;
    }
    // Right after the last answer, which draws may still read.
    size_t first = static_cast<size_t>(volume.openSidesFirst) + 3 * static_cast<size_t>(volume.openSideTriangles);
    volume.openSideTriangles = 0;
    const size_t vertices = static_cast<size_t>(volume.extrusionVertices);
    // Room for every side and cap: one buffer for every light and eye.
    const size_t room = culling.sideIndices.size() + 3 * culling.capPlanes.size();
    if (!volume.openSides) {
        volume.openSides = indexBuffer(room, vertices, D3DUSAGE_DYNAMIC);
        if (!volume.openSides) {
            return nullptr;
        }
        first = 0;
    }
    DWORD flags = D3DLOCK_NOOVERWRITE;
    if (first + open.size() > room) {
        first = 0;
        flags = D3DLOCK_DISCARD;
    }
    if (!open.empty() && !writeIndices(volume.openSides, open, wideIndices(vertices), flags, first)) {
        return nullptr;
    }
    volume.openSidesFirst = static_cast<int32_t>(first);
    volume.openSidesAnswer = culling.answers();
    volume.openWithCaps = eye != nullptr;
    volume.openParts = whole ? std::array<uint32_t, 4>{whole->counterClockwise, whole->sides, whole->either, whole->clockwise}
                             : std::array<uint32_t, 4>{0, static_cast<uint32_t>(open.size() / 3), 0, 0};
    volume.openSideTriangles = static_cast<int32_t>(open.size() / 3);
    return volume.openSides;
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

namespace {

// The described silhouette: every edge of a lit face whose neighbour is unlit or missing, in face
// order.
void linkedSilhouette(const std::vector<FaceIndices>& faces, const std::vector<FaceLink>& links, const uint8_t* lit,
                      std::vector<SilhouetteEdge>& edges)
{
    const int F = static_cast<int>(faces.size());
    for (int f = 0; f < F; ++f) {
        if (!lit[f]) {
            continue;
        }
        const FaceIndices& face = faces[f];
        for (int j = 0; j < 3; ++j) {
            int n = links[f].neighbours[j];
            if (n < 0 || !lit[n]) {
                edges.push_back(SilhouetteEdge{face[j], face[(j + 1) % 3]});
            }
        }
    }
}

// Any mesh: each face with area turned toward the light adds its edges, +1 where it runs an edge
// from `first` to `second` and -1 the other way; every edge is a side as often as its sum says,
// in the direction its sign says. Answers the cap triangles: two per face with area.
int32_t multiplicitySilhouette(const AseGeomObject& object, VolumeTopology& topology, const uint8_t* lit,
                               std::vector<SilhouetteEdge>& edges)
{
    std::fill(topology.multiplicity.begin(), topology.multiplicity.end(), 0);
    int32_t* m = topology.multiplicity.data();
    int32_t solidFaces = 0;
    for (int f = 0; f < object.faceCount; ++f) {
        if (flatFace(object.faceNormals[f])) {
            continue;
        }
        ++solidFaces;
        const int32_t towardLight = lit[f] ? 1 : -1;
        for (int j = 0; j < 3; ++j) {
            const uint32_t e = topology.faceEdges[3 * f + j];
            m[e >> 1] += (e & 1) ? -towardLight : towardLight;
        }
    }
    for (size_t id = 0; id < topology.edgeEnds.size(); ++id) {
        const SilhouetteEdge& ends = topology.edgeEnds[id];
        const SilhouetteEdge side = m[id] > 0 ? ends : SilhouetteEdge{ends.second, ends.first};
        for (int32_t k = m[id] > 0 ? m[id] : -m[id]; k > 0; --k) {
            edges.push_back(side);
        }
    }
    return 2 * solidFaces;
}

}  // namespace

void ShadowCaster::findSilhouette()
{
    size_t count = std::min(objects.size(), shadowVolumes.size());
    for (size_t i = 0; i < count; ++i) {
        const AseGeomObject& object = objects[i];
        ShadowVolume& volume = shadowVolumes[i];
        volume.edges.clear();
        volume.capTriangles = static_cast<int32_t>(volume.litFaces.size());
        if (volume.litFaces.empty()) {
            continue;
        }
        const uint8_t* lit = volume.litFaces.data();
        switch (volume.topology.shape) {
        case VolumeShape::AsLinked:
            if (object.links.size() == volume.litFaces.size()) {
                linkedSilhouette(object.faces, object.links, lit, volume.edges);
            }
            break;
        case VolumeShape::Joined:
            linkedSilhouette(volume.topology.faces, volume.topology.links, lit, volume.edges);
            break;
        case VolumeShape::AnyMesh:
            volume.capTriangles = multiplicitySilhouette(object, volume.topology, lit, volume.edges);
            break;
        case VolumeShape::None:
            break;
        }
    }
}

void writeVolumeVertices(const AseGeomObject& object, ShadowVolume& volume, const Vec3& light, float* out)
{
    // Each position's extruded point once; the sides and back cap then copy them.
    volume.extruded.resize(object.positions.size());
    for (size_t v = 0; v < object.positions.size(); ++v) {
        volume.extruded[v] = extrudeFromLight(object.positions[v], light);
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
    if (volume.topology.shape != VolumeShape::AnyMesh) {
        for (int f = 0; f < object.faceCount; ++f) {
            const FaceIndices& c = object.faces[f];
            const Vec3* source = lit[f] ? P : E;
            out = put(out, source[c[0]]);
            out = put(out, source[c[1]]);
            out = put(out, source[c[2]]);
        }
        return;
    }
    // Each face turned toward the light: its front cap where it is, its back cap pushed away and
    // wound the other way.
    for (int f = 0; f < object.faceCount; ++f) {
        if (flatFace(object.faceNormals[f])) {
            continue;
        }
        const FaceIndices& c = volume.topology.faces[f];
        const int second = lit[f] ? 1 : 2;
        const int third = 3 - second;
        out = put(out, P[c[0]]);
        out = put(out, P[c[second]]);
        out = put(out, P[c[third]]);
        out = put(out, E[c[0]]);
        out = put(out, E[c[third]]);
        out = put(out, E[c[second]]);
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
        volume.triangleCount = volume.capTriangles + 2 * static_cast<int32_t>(volume.edges.size());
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
