#include "model/near_clip.h"

#include "math/matrix.h"

#include <cmath>

namespace {

// True when every corner of the box lies strictly on the negative side of the plane through
// `point` with normal `normal`.
bool boxBehindPlane(const Vec3& normal, const Vec3& point, const Vec3& boxMin, const Vec3& boxMax)
{
    for (int k = 0; k < 8; ++k) {
        const Vec3 corner{k & 1 ? boxMax.x : boxMin.x, k & 2 ? boxMax.y : boxMin.y, k & 4 ? boxMax.z : boxMin.z};
        if (dot(normal, corner - point) >= 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool nearClipCorners(const D3DMATRIX& modelToClip, Vec3 corners[4])
{
    D3DMATRIX toModel{};
    if (!matrixInverse(modelToClip, &toModel)) {
        return false;
    }
    // Around the rectangle, so that neighbours in this order share an edge.
    const float xy[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const float clip[4] = {xy[i][0], xy[i][1], 0, 1};
        float p[4];
        transformPoint(toModel, clip, p);
        if (p[3] == 0.0f || !std::isfinite(p[3])) {
            return false;
        }
        corners[i] = Vec3{p[0] / p[3], p[1] / p[3], p[2] / p[3]};
    }
    return true;
}

bool nearClipMayBeShadowed(const D3DMATRIX& modelToClip, const Vec3& light, const Vec3& boxMin, const Vec3& boxMax)
{
    Vec3 c[4];
    if (!nearClipCorners(modelToClip, c)) {
        return true;
    }
    const Vec3 centre = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
    const Vec3 inside = (centre + light) * 0.5f;
    // Four sides through the light and one edge each, and the base.
    const Vec3 planes[5][3] = {
        {light, c[0], c[1]}, {light, c[1], c[2]}, {light, c[2], c[3]}, {light, c[3], c[0]}, {c[0], c[1], c[2]},
    };
    const float scale = length(c[1] - c[0]) + length(c[2] - c[1]) + length(light - centre);
    for (const auto& plane : planes) {
        Vec3 n = cross(plane[1] - plane[0], plane[2] - plane[0]);
        const float side = dot(n, inside - plane[0]);
        // The light (almost) on the near plane leaves no pyramid to speak of.
        if (std::fabs(side) <= 1e-6f * scale * scale * scale) {
            return true;
        }
        if (side < 0) {
            n = -n;
        }
        if (boxBehindPlane(n, plane[0], boxMin, boxMax)) {
            return false;
        }
    }
    // Beyond the apex: the plane through the light square to the pyramid's axis bounds it too,
    // when every corner of the rectangle lies on its near side.
    const Vec3 axis = centre - light;
    bool bounds = true;
    for (const Vec3& corner : c) {
        bounds = bounds && dot(axis, corner - light) >= 0;
    }
    return !(bounds && boxBehindPlane(axis, light, boxMin, boxMax));
}
