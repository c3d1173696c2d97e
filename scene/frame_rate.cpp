#include "scene/frame_rate.h"

void accumulateFrameRate(float frameTime, float& rateTime, float& rateFrames, float& shownRate)
{
    if (frameTime > slowFrameTime) {
        rateTime = 0;
        rateFrames = 0;
        shownRate = 1.0f / frameTime;
        return;
    }
    rateTime += frameTime;
    rateFrames += 1;
    if (rateTime > rateWindow) {
        shownRate = rateFrames / rateTime;
        rateTime = 0;
        rateFrames = 0;
    }
}
