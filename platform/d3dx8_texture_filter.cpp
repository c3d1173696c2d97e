// The box filter behind the loaders' size changes and mip chains.

#include "platform/d3dx8_texture_image.h"

#include <algorithm>

namespace kx {

UINT fullChainLevels(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT edge = std::max(width, height); edge > 1; edge /= 2) {
        ++levels;
    }
    return levels;
}

namespace {
// The source range [first, last) that target index i of `to` covers in a source of `from`.
void coverage(UINT i, UINT from, UINT to, UINT& first, UINT& last)
{
    first = static_cast<UINT>(static_cast<unsigned long long>(i) * from / to);
    last = static_cast<UINT>(static_cast<unsigned long long>(i + 1) * from / to);
    if (last <= first) {
        last = first + 1;
    }
}
}  // namespace

Picture boxResize(const Picture& from, UINT width, UINT height)
{
    Picture to;
    to.width = width;
    to.height = height;
    to.hasAlpha = from.hasAlpha;
    to.texels.resize(static_cast<size_t>(width) * height);
    for (UINT y = 0; y < height; ++y) {
        UINT y0, y1;
        coverage(y, from.height, height, y0, y1);
        for (UINT x = 0; x < width; ++x) {
            UINT x0, x1;
            coverage(x, from.width, width, x0, x1);
            unsigned long long sums[4] = {};
            for (UINT sy = y0; sy < y1; ++sy) {
                const DWORD* row = from.texels.data() + static_cast<size_t>(sy) * from.width;
                for (UINT sx = x0; sx < x1; ++sx) {
                    DWORD t = row[sx];
                    sums[0] += t >> 24;
                    sums[1] += (t >> 16) & 0xFF;
                    sums[2] += (t >> 8) & 0xFF;
                    sums[3] += t & 0xFF;
                }
            }
            unsigned long long count = static_cast<unsigned long long>(x1 - x0) * (y1 - y0);
            DWORD texel = 0;
            for (unsigned long long sum : sums) {
                texel = (texel << 8) | static_cast<DWORD>((sum + count / 2) / count);
            }
            to.texels[static_cast<size_t>(y) * width + x] = texel;
        }
    }
    return to;
}

}  // namespace kx
