// Object buffers and the drawing operations of a Model: visibility from boxes, the fixed-function
// and per-pixel passes and the shadow volumes. The passes set only what belongs to the model; the
// render states around them belong to the caller.

#include "model/model.h"

#include "app/process/globals.h"
#include "model/frustum.h"
#include "model/statistics.h"
#include "model/volume_extrusion.h"

#include <algorithm>
#include <cstring>

bool drawUntexturedObjects = false;

namespace {

constexpr UINT modelVertexSize = sizeof(ModelVertex);
constexpr UINT volumeVertexSize = 12;

IDirect3DBaseTexture8* textureAt(const std::vector<TextureHolder>& holders, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= holders.size()) {
        return nullptr;
    }
    return holders[index].texture;
}

// A triangle list of `triangles` from vertex 0 in calls of at most trianglesPerCall, counted in
// the frame statistics or not.
void drawVolumeList(UINT triangles, bool counted)
{
    if (counted) {
        drawTriangleListChunked(triangles);
        return;
    }
    for (UINT offset = 0; offset < triangles; offset += trianglesPerCall) {
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 3 * offset, std::min<UINT>(trianglesPerCall, triangles - offset));
    }
}

void copy3(float out[3], const Vec3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

}  // namespace

Model::~Model() { releaseObjectBuffers(); }

bool Model::buildObjectBuffers()
{
    for (const AseGeomObject& object : objects) {
        ObjectBuffer entry;
        entry.textured = !object.texCoords.empty() && !object.texFaces.empty();
        entry.triangleCount = object.faceCount;
        entry.materialIndex = object.materialIndex;
        if (object.faceCount < 1 || !object.usable) {
            objectBuffers.push_back(entry);
            continue;
        }
        UINT length = static_cast<UINT>(object.faceCount) * 3 * modelVertexSize;
        if (FAILED(device->CreateVertexBuffer(length, D3DUSAGE_WRITEONLY, modelVertexFormat, D3DPOOL_DEFAULT,
                                              &entry.vertexBuffer))) {
            entry.vertexBuffer = nullptr;
            return false;
        }
        objectBuffers.push_back(entry);  // owned by the model from here on, also if the lock fails
        BYTE* data = nullptr;
        if (FAILED(entry.vertexBuffer->Lock(0, length, &data, 0))) {
            return false;
        }
        if (!data) {
            entry.vertexBuffer->Unlock();
            return false;
        }
        bool hasNormals = object.normals.size() == static_cast<size_t>(object.vertexCount);
        bool hasFrame = object.tangents.size() == static_cast<size_t>(object.vertexCount) &&
                        object.binormals.size() == static_cast<size_t>(object.vertexCount);
        ModelVertex* out = reinterpret_cast<ModelVertex*>(data);
        for (int f = 0; f < object.faceCount; ++f) {
            for (int k = 0; k < 3; ++k) {
                ModelVertex vertex{};
                uint16_t p = object.faces[f][k];
                copy3(vertex.position, object.positions[p]);
                if (hasNormals) {
                    copy3(vertex.normal, object.normals[p]);
                }
                if (entry.textured) {
                    // Stored v grows upwards; the device's v = 0 is the image's top row.
                    const TexCoord& t = object.texCoords[object.texFaces[f][k]];
                    vertex.u = t.u;
                    vertex.v = 1.0f - t.v;
                }
                if (hasFrame) {
                    copy3(vertex.tangent, object.tangents[p]);
                    copy3(vertex.binormal, object.binormals[p]);
                }
                std::memcpy(out++, &vertex, sizeof vertex);
            }
        }
        entry.vertexBuffer->Unlock();
    }
    return true;
}

void Model::releaseObjectBuffers()
{
    for (ObjectBuffer& entry : objectBuffers) {
        if (entry.vertexBuffer) {
            entry.vertexBuffer->Release();
            entry.vertexBuffer = nullptr;
        }
    }
    objectBuffers.clear();
}

void Model::updateVisibility(const D3DMATRIX& modelToClip)
{
    Frustum frustum;
    frustum.fromMatrix(modelToClip);
    visible = frustum.containsBox(boundsMin, boundsMax) ? 1 : 0;
    if (!visible) {
        return;  // object flags are not read while the model is out of view
    }
    for (AseGeomObject& object : objects) {
        object.visible = frustum.containsBox(object.boundsMin, object.boundsMax) ? 1 : 0;
    }
}

int Model::selectedTexture(size_t i) const
{
    if (i >= objects.size() || i >= objectBuffers.size()) {
        return -1;
    }
    const ObjectBuffer& entry = objectBuffers[i];
    if (!entry.vertexBuffer || !objects[i].visible) {
        return -1;
    }
    if (!entry.textured) {
        return plainColour.texture != nullptr && plainNormalMap.texture != nullptr ? plainObject : -1;
    }
    if (entry.materialIndex < 0 || static_cast<size_t>(entry.materialIndex) >= materials.size()) {
        return -1;
    }
    const AseMaterial* material = &materials[entry.materialIndex];
    if (material->textureIndex < 0 && material->subMaterialCount > 0 && !material->subMaterials.empty()) {
        material = &material->subMaterials[0];
    }
    if (material->textureIndex < 0 || !entry.textured) {
        return -1;
    }
    return material->textureIndex;
}

bool Model::surfaceTextures(size_t object, SurfaceTextures& textures) const
{
    const int t = selectedTexture(object);
    if (t == -1) {
        return false;
    }
    if (t == plainObject) {
        textures = {plainColour.texture, plainNormalMap.texture, nullptr};
    } else {
        textures = {textureAt(diffuseTextures, t), textureAt(normalMaps, t), textureAt(heightTextures, t)};
    }
    return true;
}

void Model::drawFixed(int mode, DWORD vertexShader)
{
    if (!visible) {
        return;
    }
    for (size_t i = 0; i < objectBuffers.size(); ++i) {
        SurfaceTextures textures;
        if (!surfaceTextures(i, textures)) {
            continue;
        }
        if (mode == TextureMode) {
            device->SetTexture(0, textures.colour);
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
        } else if (mode == Dot3Mode) {
            device->SetTexture(0, textures.normalMap);
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
            device->SetTexture(1, textures.colour);
            device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
            device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
            device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetStreamSource(0, objectBuffers[i].vertexBuffer, modelVertexSize);
        device->SetVertexShader(vertexShader);
        drawTriangleListChunked(static_cast<UINT>(objectBuffers[i].triangleCount));
        // Textures stay bound; the render passes clear the stages later.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
}

void Model::drawPerPixel(bool withHeightTextures)
{
    if (!visible || (withHeightTextures && heightTextures.empty())) {
        return;
    }
    for (size_t i = 0; i < objectBuffers.size(); ++i) {
        SurfaceTextures textures;
        if (!surfaceTextures(i, textures)) {
            continue;
        }
        // The programs expect the colour texture on stage 0 and the normal map on stage 1.
        device->SetTexture(0, textures.colour);
        device->SetTexture(1, textures.normalMap);
        if (withHeightTextures) {
            device->SetTexture(2, textures.height);
        }
        device->SetStreamSource(0, objectBuffers[i].vertexBuffer, modelVertexSize);
        drawTriangleListChunked(static_cast<UINT>(objectBuffers[i].triangleCount));
    }
}

void Model::drawShadowVolumes() { drawShadowVolumes(VolumeDraw{}); }

void Model::drawShadowVolumes(const VolumeDraw& how)
{
    for (size_t i = 0; i < shadowVolumes.size(); ++i) {
        ShadowVolume& volume = shadowVolumes[i];
        // Without caps only the sides are drawn: the front caps lie on the caster's own surface,
        // which hides them, and the back caps beyond the scene. That holds for a closed caster
        // that is drawn; any other mesh shows the insides of its surface, and an object that is
        // not drawn hides nothing, so their volumes are drawn whole.
        const bool whole = how.caps || volume.topology.shape == VolumeShape::AnyMesh || selectedTexture(i) == -1;
        if (how.extrusionProgram != 0) {
            if (volume.extrusionTriangles <= 0 || !volume.extrusionBuffer || !volume.extrusionIndices) {
                continue;
            }
            const UINT vertices = static_cast<UINT>(volume.extrusionVertices);
            device->SetStreamSource(0, volume.extrusionBuffer, sizeof(ExtrusionVertex));
            device->SetVertexShader(how.extrusionProgram);
            // Indexed triangles from `first` in calls of at most trianglesPerCall, each call
            // starting at a whole batch (the patches of the whole volume).
            constexpr UINT perCall = trianglesPerCall / volumeBatchTriangles * volumeBatchTriangles;
            auto drawIndexed = [&](UINT first, UINT triangles) {
                for (UINT offset = 0; offset < triangles; offset += perCall) {
                    const UINT n = std::min<UINT>(perCall, triangles - offset);
                    if (how.counted) {
                        drawIndexedTriangles(vertices, first + 3 * offset, n);
                    } else {
                        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertices, first + 3 * offset, n);
                    }
                }
            };
            if (!how.light) {
                // The whole volume from index 0 (in patches), or the sides alone after it.
                device->SetIndices(volume.extrusionIndices, 0);
                drawIndexed(whole ? 0 : 3 * static_cast<UINT>(volume.extrusionTriangles),
                            static_cast<UINT>(whole ? volume.extrusionTriangles : volume.extrusionSideTriangles));
                continue;
            }
            // With the light and the eye, the whole volume from one list: the part the pass's
            // culling keeps.
            const bool withCaps = whole && volume.extrusionCapTriangles > 0;
            if (withCaps && how.eye) {
                IDirect3DIndexBuffer8* list = openSidesFor(i, *how.light, &*how.eye);
                if (!list) {
                    continue;
                }
                const std::array<uint32_t, 4>& part = volume.openParts;
                const UINT from = how.cull == D3DCULL_CCW ? part[0] : 0;
                const UINT to = part[0] + part[1] + part[2] + (how.cull == D3DCULL_CW ? 0 : part[3]);
                if (to > from) {
                    device->SetIndices(list, 0);
                    drawIndexed(static_cast<UINT>(volume.openSidesFirst) + 3 * from, to - from);
                }
                continue;
            }
            // With the light alone: the sides that may open, then the caps alone, which are the
            // first vertices in order and need no index list.
            IDirect3DIndexBuffer8* open = openSidesFor(i, *how.light);
            if (!open) {
                continue;
            }
            if (volume.openSideTriangles > 0) {
                device->SetIndices(open, 0);
                drawIndexed(static_cast<UINT>(volume.openSidesFirst), static_cast<UINT>(volume.openSideTriangles));
            }
            if (withCaps) {
                drawVolumeList(static_cast<UINT>(volume.extrusionCapTriangles), how.counted);
            }
            continue;
        }
        // The processor's volume keeps its sides first and its caps last: the sides alone are a
        // prefix.
        if (volume.triangleCount <= 0 || !volume.vertexBuffer) {
            continue;
        }
        const UINT triangles =
            static_cast<UINT>(whole ? volume.triangleCount : volume.triangleCount - volume.capTriangles);
        device->SetStreamSource(0, volume.vertexBuffer, volumeVertexSize);
        device->SetVertexShader(D3DFVF_XYZ);
        if (triangles > 0) {
            drawVolumeList(triangles, how.counted);
        }
    }
}
