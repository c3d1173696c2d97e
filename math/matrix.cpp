#include "math/matrix.h"

#include <cmath>
#include <cstring>
#include <utility>

D3DMATRIX matrixIdentity()
{
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i) {
        r.m[i][i] = 1.0f;
    }
    return r;
}

D3DMATRIX matrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

D3DMATRIX matrixTranspose(const D3DMATRIX& a)
{
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[j][i];
        }
    }
    return r;
}

D3DMATRIX matrixTranslation(float x, float y, float z)
{
    D3DMATRIX r = matrixIdentity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

bool matrixInverse(const D3DMATRIX& a, D3DMATRIX* out)
{
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double w[4][8];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            w[i][j] = a.m[i][j];
            w[i][j + 4] = (i == j) ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::abs(w[r][c]) > std::abs(w[pivot][c])) {
                pivot = r;
            }
        }
        if (w[pivot][c] == 0.0) {
            return false;
        }
        if (pivot != c) {
            for (int j = 0; j < 8; ++j) {
                std::swap(w[c][j], w[pivot][j]);
            }
        }
        double inv = 1.0 / w[c][c];
        for (int j = 0; j < 8; ++j) {
            w[c][j] *= inv;
        }
        for (int r = 0; r < 4; ++r) {
            if (r != c && w[r][c] != 0.0) {
                double f = w[r][c];
                for (int j = 0; j < 8; ++j) {
                    w[r][j] -= f * w[c][j];
                }
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out->m[i][j] = static_cast<float>(w[i][j + 4]);
        }
    }
    return true;
}

void transformPoint(const D3DMATRIX& m, const float in[4], float out[4])
{
    float r[4];
    for (int j = 0; j < 4; ++j) {
        r[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j];
    }
    std::memcpy(out, r, sizeof r);
}

bool operator==(const D3DMATRIX& a, const D3DMATRIX& b)
{
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}
