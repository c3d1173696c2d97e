// Image::makeNormalMap: a Sobel slope filter over a height picture.

#include "image/image.h"
#include "platform/win32_files.h"

#include <cmath>
#include <new>

bool Image::makeNormalMap(int channel, float scale)
{
    if (pixels.empty()) {
        return false;
    }
    std::vector<BYTE> normals;
    try {
        normals.resize(static_cast<size_t>(width) * height * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int c = channel > bytesPerPixel - 1 ? bytesPerPixel - 1 : (channel < 0 ? 0 : channel);
    // Columns wrap around the left and right edges (tiling textures); rows stop at the first and
    // last row. Each pixel depends only on the old heights, so rows are walked in memory order.
    const size_t stride = static_cast<size_t>(width) * bytesPerPixel;
    const size_t step = static_cast<size_t>(bytesPerPixel);
    const float inverse255 = 0.003921569f;
    for (int y = 0; y < height; ++y) {
        // A request to end is seen within one row (at most 4096 pixels).
        if (kx::terminationRequestedIn("normal map")) {
            return false;
        }
        const BYTE* above = pixels.data() + stride * (y > 0 ? y - 1 : 0) + c;
        const BYTE* row = pixels.data() + stride * y + c;
        const BYTE* below = pixels.data() + stride * (y < height - 1 ? y + 1 : height - 1) + c;
        BYTE* to = normals.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, to += 3) {
            const size_t left = static_cast<size_t>(x > 0 ? x - 1 : width - 1) * step;
            const size_t centre = static_cast<size_t>(x) * step;
            const size_t right = static_cast<size_t>(x < width - 1 ? x + 1 : 0) * step;
            // H(x + dx, y + dy) is row (above, row, below)[column (left, centre, right)].
            float gx = (static_cast<float>(above[left] + 2 * row[left] + below[left]) -
                        static_cast<float>(above[right] + 2 * row[right] + below[right])) *
                       inverse255;
            float gy = (static_cast<float>(above[left] + 2 * above[centre] + above[right]) -
                        static_cast<float>(below[left] + 2 * below[centre] + below[right])) *
                       inverse255;
            float nx = scale * gx;
            float ny = scale * gy;
            float e = 1.0f / std::sqrt(nx * nx + ny * ny + 1.0f);
            to[0] = static_cast<BYTE>((nx * e + 1.0f) * 0.5f * 255.0f);
            to[1] = static_cast<BYTE>((ny * e + 1.0f) * 0.5f * 255.0f);
            to[2] = static_cast<BYTE>((e + 1.0f) * 0.5f * 255.0f);
        }
    }
    pixels.swap(normals);
    bytesPerPixel = 3;
    bgrOrder = false;
    return true;
}
