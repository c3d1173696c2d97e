#include "scene/silhouette_lines.h"

#include "app/process/globals.h"
#include "scene/render_state.h"

#include <algorithm>
#include <cstring>

void edgesFacesDisagreeOn(const AseGeomObject& object, const Vec3& light, std::vector<SilhouetteEdge>& edges)
{
    edges.clear();
    const size_t faces = static_cast<size_t>(object.faceCount);
    if (object.faces.size() < faces || object.links.size() < faces || object.faceNormals.size() < faces) {
        return;
    }
    // The extrusion program's test: a face whose plane holds the light counts as turned away.
    auto lit = [&](int f) { return dot(object.faceNormals[f], light) + object.links[f].planeOffset > 0; };
    for (int f = 0; f < object.faceCount; ++f) {
        if (!lit(f)) {
            continue;
        }
        const FaceIndices& face = object.faces[f];
        for (int j = 0; j < 3; ++j) {
            const int n = object.links[f].neighbours[j];
            if (n < 0 || n >= object.faceCount || !lit(n)) {
                edges.push_back(SilhouetteEdge{face[j], face[(j + 1) % 3]});
            }
        }
    }
}

SilhouetteLines::~SilhouetteLines()
{
    if (buffer != nullptr) {
        buffer->Release();
        buffer = nullptr;
    }
}

void SilhouetteLines::draw(const Model& caster, const Vec3& light, VolumeExtrusion extrusion)
{
    vertices.clear();
    const size_t count = std::min(caster.objects.size(), caster.shadowVolumes.size());
    // Room for the most a silhouette can hold, every edge of every face, made once for the
    // caster: a light that moves on never makes the lists or the buffer grow again.
    size_t mostEdges = 0;
    size_t mostEdgesOfOne = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t edges = 3 * static_cast<size_t>(std::max(caster.objects[i].faceCount, 0));
        mostEdges += edges;
        mostEdgesOfOne = std::max(mostEdgesOfOne, edges);
    }
    vertices.reserve(2 * mostEdges);
    programEdges.reserve(mostEdgesOfOne);
    for (size_t i = 0; i < count; ++i) {
        const AseGeomObject& object = caster.objects[i];
        if (extrusion != VolumeExtrusion::Processor) {
            edgesFacesDisagreeOn(object, light, programEdges);
        }
        const std::vector<SilhouetteEdge>& found =
            extrusion == VolumeExtrusion::Processor ? caster.shadowVolumes[i].edges : programEdges;
        for (const SilhouetteEdge& edge : found) {
            if (edge.first >= object.positions.size() || edge.second >= object.positions.size()) {
                continue;
            }
            for (uint16_t index : {edge.first, edge.second}) {
                const Vec3 p = object.positions[index];
                vertices.push_back(LineVertex{p.x, p.y, p.z, silhouetteColor});
            }
        }
    }
    lastLineCount = static_cast<int>(vertices.size() / 2);
    if (vertices.empty()) {
        return;
    }
    const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(LineVertex));
    if (bytes > capacity) {
        if (buffer != nullptr) {
            buffer->Release();
            buffer = nullptr;
            capacity = 0;
        }
        const UINT most = static_cast<UINT>(std::max(vertices.capacity(), vertices.size()) * sizeof(LineVertex));
        if (FAILED(device->CreateVertexBuffer(most, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, lineFormat, D3DPOOL_DEFAULT,
                                              &buffer))) {
            buffer = nullptr;
            return;
        }
        capacity = most;
    }
    BYTE* data = nullptr;
    if (FAILED(buffer->Lock(0, bytes, &data, D3DLOCK_DISCARD))) {
        return;
    }
    std::memcpy(data, vertices.data(), bytes);
    buffer->Unlock();

    setState(D3DRS_ZENABLE, D3DZB_FALSE);
    setState(D3DRS_LIGHTING, FALSE);
    setState(D3DRS_FILLMODE, D3DFILL_SOLID);
    // Stage 0 is off after the passes, as the light marker needs it: the vertex colour is drawn.
    device->SetStreamSource(0, buffer, sizeof(LineVertex));
    device->SetVertexShader(lineFormat);
    device->DrawPrimitive(D3DPT_LINELIST, 0, static_cast<UINT>(vertices.size() / 2));
    setState(D3DRS_ZENABLE, D3DZB_TRUE);
}
