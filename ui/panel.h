// Panels: the half-transparent rectangles behind text (the help, the menu's box, the held
// frame's caption, the stencil legend), each a strip of four coloured vertices that
// BitmapFont::drawPanel blends over the picture.
#pragma once

#include "platform/d3d8.h"

// A panel's vertex: x, y, z and a diffuse colour, 16 bytes (vertex format 0x42).
struct PanelVertex {
    float x, y, z;
    D3DCOLOR color;
};
static_assert(sizeof(PanelVertex) == 16);
constexpr DWORD panelVertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// A write-only buffer in the default pool holding the strip (x0, y1), (x1, y1), (x0, y0),
// (x1, y0) at depth 0, all of `color`; null (nothing left behind) when the device cannot create
// or lock it. (0, 1, 1, 0) makes the unit square that a world transform places.
IDirect3DVertexBuffer8* makePanel(float x0, float y0, float x1, float y1, D3DCOLOR color);
