// Whether the eye's near clip rectangle can lie in a shadow: the test that decides per frame
// between depth-pass counting (safe only when no volume reaches the near plane) and depth-fail.
#pragma once

#include "math/vector.h"
#include "platform/d3d8.h"

// The four corners of the near clip rectangle in model coordinates, for a model-to-clip matrix
// (row vectors, clip depth 0 at the near plane); false when the matrix has no inverse.
bool nearClipCorners(const D3DMATRIX& modelToClip, Vec3 corners[4]);

// True unless the box lies wholly outside the pyramid with its apex at the light and the near clip
// rectangle as its base: only a caster inside that pyramid can put a point of the rectangle in
// its shadow. Conservative: a degenerate pyramid (the light on the near plane) or a singular
// matrix answers true.
bool nearClipMayBeShadowed(const D3DMATRIX& modelToClip, const Vec3& light, const Vec3& boxMin, const Vec3& boxMax);
