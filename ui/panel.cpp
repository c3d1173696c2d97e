// Panels behind text.
#include "ui/panel.h"

#include "app/process/globals.h"

// Creates and fills a four-vertex buffer that the caller owns and must release, before any device
// Reset too, because it lives in the default pool.
IDirect3DVertexBuffer8* makePanel(float x0, float y0, float x1, float y1, D3DCOLOR color)
{
    IDirect3DVertexBuffer8* buffer = nullptr;
    if (FAILED(device->CreateVertexBuffer(4 * sizeof(PanelVertex), D3DUSAGE_WRITEONLY, panelVertexFormat,
                                          D3DPOOL_DEFAULT, &buffer))) {
        return nullptr;
    }
    BYTE* data = nullptr;
    if (FAILED(buffer->Lock(0, 4 * sizeof(PanelVertex), &data, 0))) {
        // The caller receives only null, so the buffer must be released here.
        buffer->Release();
        return nullptr;
    }
    PanelVertex* v = reinterpret_cast<PanelVertex*>(data);
    // Zigzag order: triangles v0-v1-v2 and v1-v2-v3 share the diagonal v1-v2; perimeter order
    // would not fill the rectangle.
    v[0] = {x0, y1, 0, color};
    v[1] = {x1, y1, 0, color};
    v[2] = {x0, y0, 0, color};
    v[3] = {x1, y0, 0, color};
    buffer->Unlock();
    return buffer;
}
