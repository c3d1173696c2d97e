#include "math/color.h"

namespace {
DWORD channel(float value)
{
    float scaled = value * 255.0f;
    // Compare before converting: a float outside the int range must not reach the cast.
    if (!(scaled > 0.0f)) {
        return 0;
    }
    if (scaled >= 255.0f) {
        return 255;
    }
    return static_cast<DWORD>(static_cast<int>(scaled));
}
}  // namespace

D3DCOLOR packColor(float red, float green, float blue, float alpha)
{
    return (channel(alpha) << 24) | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}
