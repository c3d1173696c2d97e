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

std::array<double, 4> eyeOf(const D3DMATRIX& m)
{
    // The generalised cross product of the x, y and w columns: e[k] is the signed minor without
    // row k, so that any point P gives the determinant of (x, y, w) . (P, 1) and two more points,
    // the screen area's sign for a triangle through P.
    double a[3][4];
    const int columns[3] = {0, 1, 3};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 4; ++r) {
            a[c][r] = m.m[r][columns[c]];
        }
    }
    std::array<double, 4> e{};
    for (int k = 0; k < 4; ++k) {
        int r[3], n = 0;
        for (int i = 0; i < 4; ++i) {
            if (i != k) {
                r[n++] = i;
            }
        }
        const double minor = a[0][r[0]] * (a[1][r[1]] * a[2][r[2]] - a[1][r[2]] * a[2][r[1]]) -
                             a[0][r[1]] * (a[1][r[0]] * a[2][r[2]] - a[1][r[2]] * a[2][r[0]]) +
                             a[0][r[2]] * (a[1][r[0]] * a[2][r[1]] - a[1][r[1]] * a[2][r[0]]);
        e[k] = (k % 2 == 0 ? 1.0 : -1.0) * minor;
    }
    return e;
}
