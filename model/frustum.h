// The six planes of a view volume taken from a model-to-clip matrix, and the conservative box
// test used to skip models and objects outside the view.
#pragma once

#include "math/vector.h"
#include "platform/d3d8.h"

class Frustum {
public:
    virtual ~Frustum() = default;

    // Planes in the order x < w, x > -w, y > -w, y < w, z < w, z > -w of the matrix's clip
    // space, each scaled so that its normal has unit length.
    void fromMatrix(const D3DMATRIX& modelToClip);
    // False only when, for some plane, none of the box's eight corners lies strictly inside; a box
    // reported outside is always outside.
    bool containsBox(const Vec3& min, const Vec3& max) const;

    Vec3 normals[6];
    float offsets[6] = {};
};
