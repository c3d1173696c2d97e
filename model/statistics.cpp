#include "model/statistics.h"

#include "app/process/globals.h"

int frameDrawCalls = 0;
int frameVertices = 0;
int frameTriangles = 0;

void drawTriangles(D3DPRIMITIVETYPE type, UINT start, UINT count)
{
    ++frameDrawCalls;
    frameTriangles += static_cast<int>(count);
    switch (type) {
    case D3DPT_POINTLIST:
        frameVertices += static_cast<int>(count);
        break;
    case D3DPT_LINELIST:
        frameVertices += static_cast<int>(2 * count);
        break;
    case D3DPT_LINESTRIP:
        frameVertices += static_cast<int>(count + 1);
        break;
    case D3DPT_TRIANGLELIST:
        frameVertices += static_cast<int>(3 * count);
        break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        frameVertices += static_cast<int>(count + 2);
        break;
    default:
        break;
    }
    device->DrawPrimitive(type, start, count);
}

void drawTriangleListChunked(UINT count)
{
    UINT offset = 0;
    // Written as offset + limit < count so that a count below the limit cannot wrap.
    while (offset + trianglesPerCall < count) {
        drawTriangles(D3DPT_TRIANGLELIST, 3 * offset, trianglesPerCall);
        offset += trianglesPerCall;
    }
    drawTriangles(D3DPT_TRIANGLELIST, 3 * offset, count - offset);
}

void drawIndexedTriangles(UINT vertexCount, UINT startIndex, UINT count)
{
    ++frameDrawCalls;
    frameTriangles += static_cast<int>(count);
    frameVertices += static_cast<int>(3 * count);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount, startIndex, count);
}
