#include "scene/projection.h"

#include <cmath>

D3DMATRIX* perspectiveFovLH(D3DMATRIX* out, float fovY, float aspect, float zNear, float zFar)
{
    float yScale = 1.0f / std::tan(fovY / 2);
    float xScale = yScale / aspect;
    *out = D3DMATRIX{};
    out->m[0][0] = xScale;
    out->m[1][1] = yScale;
    out->m[2][2] = zFar / (zFar - zNear);
    out->m[2][3] = 1;
    out->m[3][2] = -zNear * zFar / (zFar - zNear);
    return out;
}
