// The small white sphere drawn at the light: a latitude-longitude sphere of one triangle strip
// per band, in one vertex buffer of positions and normals.
#pragma once

#include "platform/d3d8.h"

// Vertex format of the marker: position and normal, 24 bytes.
constexpr DWORD lightMarkerVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL;

class LightMarker {
public:
    LightMarker() = default;
    LightMarker(const LightMarker&) = delete;
    LightMarker& operator=(const LightMarker&) = delete;
    // Releases the buffer.
    virtual ~LightMarker();

    // Releases any earlier buffer and fills a new one with `bands` strips of `segments` steps
    // around a sphere of `radius` about the origin; false when the buffer cannot be made or locked.
    bool build(int bands, int segments, float radius);
    // Draws every band as a triangle strip; the caller sets the world transform and the states.
    void draw(DWORD vertexFormat);

    IDirect3DVertexBuffer8* vertexBuffer = nullptr;
    int bands = 0;
    int segments = 0;
};
