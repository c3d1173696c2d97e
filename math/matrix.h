// 4 x 4 float matrices, row-major and used with row vectors (v' = v * M), as the device uses them.
// Shader constants receive the transpose.
#pragma once

#include "math/vector.h"
#include "platform/d3d8.h"

D3DMATRIX matrixIdentity();
D3DMATRIX matrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b);
D3DMATRIX matrixTranspose(const D3DMATRIX& a);
D3DMATRIX matrixTranslation(float x, float y, float z);
// The general inverse; false (and `out` unchanged) for a singular matrix.
bool matrixInverse(const D3DMATRIX& a, D3DMATRIX* out);
// (v, w) * M, all four components.
void transformPoint(const D3DMATRIX& m, const float in[4], float out[4]);
bool operator==(const D3DMATRIX& a, const D3DMATRIX& b);
