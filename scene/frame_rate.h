// The frame-rate figure of the overlay: slow frames are shown at once, fast ones averaged.
#pragma once

// Frames longer than this (below 25 per second) are shown one by one.
constexpr float slowFrameTime = 0.04f;
// Fast frames are averaged over windows just longer than this.
constexpr float rateWindow = 0.2f;

// Takes one measured frame time into the accumulators: a slow frame sets `shownRate` to its own
// rate and empties them; a fast one is added, and once `rateTime` exceeds the window the window's
// average becomes `shownRate` and they start again. Otherwise `shownRate` keeps its value.
void accumulateFrameRate(float frameTime, float& rateTime, float& rateFrames, float& shownRate);
