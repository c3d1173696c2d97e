// The number of pixels the shadow volumes' stencil passes touch in a frame, counted by occlusion
// queries on the device.
#pragma once

#include "model/model.h"
#include "platform/d3d8.h"

class VolumePixelCount {
public:
    VolumePixelCount() = default;
    VolumePixelCount(const VolumePixelCount&) = delete;
    VolumePixelCount& operator=(const VolumePixelCount&) = delete;
    // Releases the queries; must run while the device exists.
    ~VolumePixelCount();

    // Called once per frame before its passes: a query issued earlier is now a frame old.
    void frameStarts() { ++frame; }
    // Takes up the count of every query that has finished (asking each once, never waiting), then
    // draws the caster's volumes once more, unculled and without depth or stencil, inside a query
    // that is not still counting; with both still on their way this frame counts nothing.
    void count(Model& caster, const Model::VolumeDraw& how);

    // The pixels of the newest count that has come back; -1: not known.
    long long pixels = -1;
    // The frame whose passes `pixels` counted; -1 before the first.
    long long pixelsFrame = -1;
    // The device has no occlusion queries: nothing is counted.
    bool unavailable = false;

private:
    // Two queries, so that one can count while the other's answer is on its way; a query issued
    // in a frame is read from the next frame on.
    IDirect3DQuery9* queries[2] = {};
    // The frame each query was issued in while its answer has not been taken; -1: free.
    long long pendingFrame[2] = {-1, -1};
    long long frame = 0;
};
