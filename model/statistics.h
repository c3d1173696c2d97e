// The frame statistics and the counted draw through which every model and shadow-volume triangle
// reaches the device. The frame resets the counters once per frame; only drawTriangles adds.
#pragma once

#include "platform/d3d8.h"

extern int frameDrawCalls;
extern int frameVertices;
extern int frameTriangles;

// No single draw call of a model submits more triangles than this.
constexpr UINT trianglesPerCall = 21000;

// Counts one call of `count` primitives (and the vertices the type implies), then draws it.
void drawTriangles(D3DPRIMITIVETYPE type, UINT start, UINT count);

// Counts one indexed triangle list of `count` triangles (three vertices each, as a list counts
// them) and draws it from index `startIndex` over vertices 0 .. vertexCount - 1 of the stream.
void drawIndexedTriangles(UINT vertexCount, UINT startIndex, UINT count);

// Draws a non-indexed triangle list of `count` triangles from vertex 0 in calls of at most
// trianglesPerCall triangles.
void drawTriangleListChunked(UINT count);
