#include "model/frustum.h"

void Frustum::fromMatrix(const D3DMATRIX& m)
{
    // Column c of the row-vector matrix is the plane (m[0][c], m[1][c], m[2][c], m[3][c]).
    auto column = [&](int c, float out[4]) {
        for (int r = 0; r < 4; ++r) {
            out[r] = m.m[r][c];
        }
    };
    float x[4], y[4], z[4], w[4];
    column(0, x);
    column(1, y);
    column(2, z);
    column(3, w);
    const float signs[6] = {-1, 1, 1, -1, -1, 1};
    const float* axes[6] = {x, x, y, y, z, z};
    for (int p = 0; p < 6; ++p) {
        float plane[4];
        for (int i = 0; i < 4; ++i) {
            plane[i] = w[i] + signs[p] * axes[p][i];
        }
        float l = length(Vec3{plane[0], plane[1], plane[2]});
        if (l == 0.0f) {
            // A degenerate matrix: the plane keeps only its offset, which then decides alone.
            l = 1.0f;
        }
        normals[p] = Vec3{plane[0] / l, plane[1] / l, plane[2] / l};
        offsets[p] = plane[3] / l;
    }
}

bool Frustum::containsBox(const Vec3& min, const Vec3& max) const
{
    for (int p = 0; p < 6; ++p) {
        bool anyInside = false;
        for (int corner = 0; corner < 8 && !anyInside; ++corner) {
            Vec3 c{(corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y, (corner & 4) ? max.z : min.z};
            anyInside = dot(normals[p], c) + offsets[p] > 0;
        }
        if (!anyInside) {
            return false;
        }
    }
    return true;
}
