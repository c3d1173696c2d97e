#include "math/color.h"
#include "math/matrix.h"
#include "math/vector.h"

#include <gtest/gtest.h>

namespace {

TEST(Vectors, NormaliseAndProducts)
{
    EXPECT_EQ(normalize(Vec3{0, 0, 0}), (Vec3{0, 0, 0}));
    EXPECT_EQ(normalize(Vec3{0, -3, 4}), (Vec3{0, -0.6f, 0.8f}));
    EXPECT_EQ(cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}), (Vec3{0, 0, 1}));
    EXPECT_EQ(cross(Vec3{0, 1, 0}, Vec3{1, 0, 0}), (Vec3{0, 0, -1}));
    EXPECT_EQ(dot(Vec3{1, 2, 3}, Vec3{-4, 5, 0.5f}), 7.5f);
    EXPECT_EQ(length(Vec3{2, 3, 6}), 7.0f);
}

TEST(Matrices, RowVectorsMultiplyLeftToRight)
{
    D3DMATRIX scale = matrixIdentity();
    scale.m[0][0] = 2;
    D3DMATRIX move = matrixTranslation(1, 2, 3);
    const float point[4] = {1, 1, 1, 1};
    float out[4];
    // Scale first, then move: (1, 1, 1) -> (2, 1, 1) -> (3, 3, 4).
    transformPoint(matrixMultiply(scale, move), point, out);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 3.0f);
    EXPECT_EQ(out[2], 4.0f);
    EXPECT_EQ(out[3], 1.0f);
    transformPoint(matrixMultiply(move, scale), point, out);
    EXPECT_EQ(out[0], 4.0f);
    EXPECT_EQ(matrixTranspose(move).m[0][3], 1.0f);
}

TEST(Matrices, InverseUndoesAndSingularFails)
{
    D3DMATRIX m = matrixMultiply(matrixTranslation(1, -2, 5), matrixIdentity());
    m.m[0][1] = 0.5f;
    m.m[2][2] = 4;
    D3DMATRIX inverse;
    ASSERT_TRUE(matrixInverse(m, &inverse));
    D3DMATRIX product = matrixMultiply(m, inverse);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
        }
    }
    D3DMATRIX singular{};
    D3DMATRIX untouched = matrixTranslation(7, 7, 7);
    EXPECT_FALSE(matrixInverse(singular, &untouched));
    EXPECT_EQ(untouched, matrixTranslation(7, 7, 7));
}

TEST(PackedColour, TruncatesClampsAndPacks)
{
    struct Case {
        float r, g, b, a;
        D3DCOLOR packed;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 0xffffffff},
        {0.1f, 0, 0, 1, 0xff190000},       // 25.5 truncates to 25
        {0, 0.1f, 0.1f, 1, 0xff001919},
        {0.3f, 0.3f, 0.3f, 1, 0xff4c4c4c},
        {2, -1, 0.5f, 0, 0x00ff007f},      // clamped at both ends
        {NAN, 0, 0, 1, 0xff000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packColor(c.r, c.g, c.b, c.a), c.packed) << std::hex << c.packed;
    }
}

}  // namespace
