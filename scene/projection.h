// The left-handed perspective projection of the scene (row vectors, depth 0..1 between the planes).
#pragma once

#include "platform/d3d8.h"

D3DMATRIX* perspectiveFovLH(D3DMATRIX* out, float fovY, float aspect, float zNear, float zFar);
