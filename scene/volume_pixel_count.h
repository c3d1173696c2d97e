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
    // Takes up the count of the query issued a frame earlier, then draws the caster's volumes once
    // more, unculled and without depth or stencil, inside this frame's query.
    void count(Model& caster, const Model::VolumeDraw& how);

    // The pixels of the last frame that counted them; -1: not known.
    long long pixels = -1;
    // The device has no occlusion queries: nothing is counted.
    bool unavailable = false;

private:
    // Two queries used in turn, so the one read was issued a frame before.
    IDirect3DQuery9* queries[2] = {};
    long long queryFrame[2] = {-1, -1};
    long long frame = 0;
};
