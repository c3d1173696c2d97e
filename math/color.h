// Packed colours: four floats 0..1 become a D3DCOLOR.
#pragma once

#include "platform/d3d8.h"

// Each channel x 255 truncated toward zero and clamped to 0..255, packed
// alpha << 24 | red << 16 | green << 8 | blue.
D3DCOLOR packColor(float red, float green, float blue, float alpha);
inline D3DCOLOR packColor(const float rgba[4]) { return packColor(rgba[0], rgba[1], rgba[2], rgba[3]); }
