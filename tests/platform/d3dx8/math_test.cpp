// The D3DX projection matrices: where they send known points (row vectors, depth 0..1).
#include "platform/d3dx8.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

std::array<float, 4> transform(const D3DXMATRIX& m, std::array<float, 4> v)
{
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            out[c] += v[r] * m.m[r][c];
        }
    }
    return out;
}

TEST(D3dxMatrices, PerspectiveFovMapsTheFrustumToClipSpace)
{
    D3DXMATRIX m;
    EXPECT_EQ(D3DXMatrixPerspectiveFovLH(&m, 3.14159265f / 2, 2.0f, 1.0f, 101.0f), &m);
    struct Case {
        std::array<float, 4> point;
        std::array<float, 3> ndc;  // x/w, y/w, z/w
    };
    const Case cases[] = {
        {{0, 0, 1, 1}, {0, 0, 0}},        // the near plane gives depth 0
        {{0, 0, 101, 1}, {0, 0, 1}},      // the far plane depth 1
        {{2, 1, 1, 1}, {1, 1, 0}},        // 90 degrees high, twice as wide: the corner
        {{-20, 10, 10, 1}, {-1, 1, (10 - 1) * 101.0f / 100 / 10}},
    };
    for (const Case& c : cases) {
        auto clip = transform(m, c.point);
        EXPECT_NEAR(clip[3], c.point[2], 1e-5);  // w is the view depth
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(clip[i] / clip[3], c.ndc[i], 1e-5) << "component " << i << " of z " << c.point[2];
        }
    }
    EXPECT_EQ(m.m[2][3], 1.0f);
    EXPECT_EQ(m.m[3][3], 0.0f);
}

TEST(D3dxMatrices, OrthoOffCenterMapsTheBoxToClipSpace)
{
    D3DXMATRIX m;
    EXPECT_EQ(D3DXMatrixOrthoOffCenterLH(&m, 0, 800, 0, 600, -1, 1), &m);
    struct Case {
        std::array<float, 4> point;
        std::array<float, 4> clip;
    };
    const Case cases[] = {
        {{0, 0, -1, 1}, {-1, -1, 0, 1}},
        {{800, 600, 1, 1}, {1, 1, 1, 1}},
        {{400, 300, 0, 1}, {0, 0, 0.5f, 1}},
        {{11, 584, 0, 1}, {11 / 400.0f - 1, 584 / 300.0f - 1, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        auto clip = transform(m, c.point);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(clip[i], c.clip[i], 1e-5) << "component " << i;
        }
    }
    // An off-centre box with top below bottom flips y.
    D3DXMatrixOrthoOffCenterLH(&m, -2, 6, 4, -4, 10, 20);
    auto clip = transform(m, {6, -4, 20, 1});
    EXPECT_NEAR(clip[0], 1, 1e-6);
    EXPECT_NEAR(clip[1], 1, 1e-6);
    EXPECT_NEAR(clip[2], 1, 1e-6);
}

}  // namespace
