#include "scene/light_marker.h"

#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct MarkerVertex {
    float position[3];
    float normal[3];
};

const MarkerVertex* vertices(test::RecordingDevice& recorder, const LightMarker& marker)
{
    return reinterpret_cast<const MarkerVertex*>(recorder.vertexBuffer(marker.vertexBuffer)->bytes.data());
}

TEST(LightMarker, BuildsOneStripPerBandAroundTheSphere)
{
    test::ScopedRecordingDevice recorder;
    LightMarker marker;
    ASSERT_TRUE(marker.build(10, 20, 0.1f));

    test::MemoryVertexBuffer* buffer = recorder->vertexBuffer(marker.vertexBuffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->bytes.size(), 10080u);  // 420 vertices of 24 bytes
    EXPECT_EQ(buffer->fvf, 0x12u);
    EXPECT_EQ(buffer->usage, D3DUSAGE_WRITEONLY);
    EXPECT_FALSE(buffer->locked);

    const MarkerVertex* v = vertices(*recorder, marker);
    // South pole first, north pole last.
    EXPECT_NEAR(v[0].position[0], 0, 1e-6f);
    EXPECT_NEAR(v[0].position[1], -0.1f, 1e-6f);
    EXPECT_NEAR(v[0].position[2], 0, 1e-6f);
    EXPECT_NEAR(v[419].position[0], 0, 1e-6f);
    EXPECT_NEAR(v[419].position[1], 0.1f, 1e-6f);
    EXPECT_NEAR(v[419].position[2], 0, 1e-6f);
    for (int band = 0; band < 10; ++band) {
        const MarkerVertex* strip = v + band * 42;
        for (int corner = 0; corner < 2; ++corner) {
            // k = 0 and k = segments close the strip.
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(strip[corner].position[axis], strip[40 + corner].position[axis], 1e-6f);
            }
        }
        // The lower vertex lies below the upper one, both on the sphere with unit normals.
        EXPECT_LT(strip[2].position[1], strip[3].position[1]);
        for (int i = 0; i < 42; ++i) {
            const float* n = strip[i].normal;
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
            EXPECT_NEAR(strip[i].position[1], 0.1f * n[1], 1e-6f);
        }
    }
    // The first longitude step of the equator band starts on +z: (cos 0 * sin 0, 0, cos 0).
    const MarkerVertex& equatorStart = v[5 * 42];
    EXPECT_NEAR(equatorStart.position[2], 0.1f, 1e-6f);
    EXPECT_NEAR(v[5 * 42 + 10].position[0], 0.1f, 1e-6f);  // k = 5: a quarter turn, on +x
}

TEST(LightMarker, DrawsTenStripsOfFortyTrianglesUncounted)
{
    test::ScopedRecordingDevice recorder;
    LightMarker marker;
    ASSERT_TRUE(marker.build(10, 20, 0.1f));
    recorder->clearCalls();
    marker.draw(lightMarkerVertexFormat);

    auto draws = recorder->callsNamed("DrawPrimitive");
    ASSERT_EQ(draws.size(), 10u);
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].args, (std::vector<DWORD>{D3DPT_TRIANGLESTRIP, static_cast<DWORD>(i * 42), 40}));
    }
    auto streams = recorder->callsNamed("SetStreamSource");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].args[2], 24u);
    EXPECT_EQ(recorder->vertexShader, 0x12u);
}

TEST(LightMarker, RebuildReleasesTheOldBufferAndFailuresReportFalse)
{
    test::ScopedRecordingDevice recorder;
    {
        LightMarker marker;
        ASSERT_TRUE(marker.build(10, 20, 0.1f));
        ASSERT_TRUE(marker.build(4, 8, 1.0f));
        EXPECT_EQ(recorder->liveObjects, 1);
        EXPECT_EQ(recorder->vertexBuffer(marker.vertexBuffer)->bytes.size(), 4u * 9 * 2 * 24);

        recorder->failVertexBufferCreation = 1;
        EXPECT_FALSE(marker.build(10, 20, 0.1f));
        EXPECT_EQ(marker.vertexBuffer, nullptr);
        EXPECT_EQ(recorder->liveObjects, 0);

        recorder->failVertexBufferLock = 1;
        EXPECT_FALSE(marker.build(10, 20, 0.1f));
    }
    EXPECT_EQ(recorder->liveObjects, 0);
}

}  // namespace
