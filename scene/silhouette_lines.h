// The silhouettes view: the edges the shadow volumes were extruded from this frame, as bright
// lines over the picture. For the processor's volumes these are the edges its rebuild found; for
// the vertex program they are the edges whose two faces disagree about facing the light, by the
// program's own test (an edge with a face on one side only counts the missing face as turned away).
#pragma once

#include "math/vector.h"
#include "model/model.h"
#include "platform/d3d8.h"
#include "scene/shadow_technique.h"

#include <vector>

constexpr D3DCOLOR silhouetteColor = 0xffffff40;

// Replaces `edges` with the silhouette edges of one object for the light, in the order
// findSilhouette() lists them: for every face facing the light, each edge whose neighbour does
// not (or that has none).
void edgesFacesDisagreeOn(const AseGeomObject& object, const Vec3& light, std::vector<SilhouetteEdge>& edges);

class SilhouetteLines {
public:
    SilhouetteLines() = default;
    SilhouetteLines(const SilhouetteLines&) = delete;
    SilhouetteLines& operator=(const SilhouetteLines&) = delete;
    ~SilhouetteLines();

    // Draws the caster's silhouette edges with the current transforms, unlit, without depth test,
    // so that edges behind the caster show too. Draws nothing when the buffer cannot be made.
    void draw(const Model& caster, const Vec3& light, VolumeExtrusion extrusion);
    // The line vertices of the last draw: two per edge, model coordinates.
    int lastLineCount = 0;

private:
    struct LineVertex {
        float x, y, z;
        D3DCOLOR color;
    };
    static constexpr DWORD lineFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    // Kept from frame to frame, so that a frame of the view allocates nothing once they are grown.
    std::vector<LineVertex> vertices;
    std::vector<SilhouetteEdge> programEdges;
    IDirect3DVertexBuffer8* buffer = nullptr;
    UINT capacity = 0;
};
