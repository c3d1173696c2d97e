#include "scene/frame_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct RateCase {
    const char* name;
    float before[3];  // rateTime, rateFrames, shownRate
    float frameTime;
    float after[3];
};

TEST(FrameRate, SlowFramesShowAtOnceFastOnesAverageOverTheWindow)
{
    const RateCase cases[] = {
        // Exactly the limit is a fast frame: accumulated, the shown value stays.
        {"limit accumulated", {0, 0, 50}, 0.04f, {0.04f, 1, 50}},
        {"just over the limit shown at once", {0.1f, 3, 50}, 0.0401f, {0, 0, 1.0f / 0.0401f}},
        // A zero frame time (two frames within one clock tick) adds a frame but no time.
        {"zero time adds nothing", {0.1f, 3, 50}, 0.0f, {0.1f, 4, 50}},
        {"window not yet exceeded", {0.19f, 19, 50}, 0.01f, {0.2f, 20, 50}},
        {"window exceeded: average and restart", {0.195f, 19, 50}, 0.01f, {0, 0, 20 / 0.205f}},
    };
    for (const RateCase& c : cases) {
        float rateTime = c.before[0];
        float rateFrames = c.before[1];
        float shownRate = c.before[2];
        accumulateFrameRate(c.frameTime, rateTime, rateFrames, shownRate);
        EXPECT_NEAR(rateTime, c.after[0], 1e-6f) << c.name;
        EXPECT_EQ(rateFrames, c.after[1]) << c.name;
        EXPECT_NEAR(shownRate, c.after[2], 1e-3f) << c.name;
    }
}

TEST(FrameRate, SteadySixtyFramesPerSecondShowsSixty)
{
    float rateTime = 0;
    float rateFrames = 0;
    float shownRate = 0;
    std::vector<float> shown;
    for (int i = 0; i < 60; ++i) {
        accumulateFrameRate(1.0f / 60.0f, rateTime, rateFrames, shownRate);
        if (rateFrames == 0) {
            shown.push_back(shownRate);
        }
    }
    // Windows of 13 frames (just over 0.2 s) close four times in a second.
    ASSERT_EQ(shown.size(), 4u);
    for (float rate : shown) {
        EXPECT_NEAR(rate, 60.0f, 0.01f);
    }
}

}  // namespace
