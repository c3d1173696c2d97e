// The six planes of a view volume taken from a model-to-clip matrix, and the conservative box
// test used to skip models and objects outside the view.
#pragma once

#include "math/vector.h"
#include "platform/d3d8.h"

#include <array>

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

// The eye of a model-to-clip matrix: the homogeneous point of model space where clip x, y and w
// all vanish (the camera for a perspective matrix, a direction for an orthographic one), signed
// so that a triangle turns counter-clockwise on screen exactly when e . (n, d) > 0 for the plane
// n . P + d = 0 its winding faces (n along (b - a) x (c - a) for corners a, b, c). A mirroring
// matrix flips the sign with the winding.
std::array<double, 4> eyeOf(const D3DMATRIX& modelToClip);
