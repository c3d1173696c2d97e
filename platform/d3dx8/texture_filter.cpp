// The box filter behind the loaders' size changes and mip chains.

#include "platform/d3dx8/texture_image.h"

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

namespace {
// The common mip step, exact halves in both directions: each target texel is the rounded mean of
// a 2 x 2 block (the same result as the general loop below, four times faster).
void halve(const Picture& from, Picture& to)
{
    for (UINT y = 0; y < to.height; ++y) {
        const DWORD* upper = from.texels.data() + static_cast<size_t>(2 * y) * from.width;
        const DWORD* lower = upper + from.width;
        DWORD* out = to.texels.data() + static_cast<size_t>(y) * to.width;
        for (UINT x = 0; x < to.width; ++x) {
            const DWORD a = upper[2 * x], b = upper[2 * x + 1], c = lower[2 * x], d = lower[2 * x + 1];
            DWORD texel = 0;
            for (int shift = 24; shift >= 0; shift -= 8) {
                DWORD sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF);
                texel = (texel << 8) | ((sum + 2) / 4);
            }
            out[x] = texel;
        }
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
    if (from.width == 2 * width && from.height == 2 * height) {
        halve(from, to);
        return to;
    }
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
