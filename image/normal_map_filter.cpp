// Image::makeNormalMap: a Sobel slope filter over a height picture.

#include "image/image.h"

#include <cmath>
#include <new>

void Image::makeNormalMap(int channel, float scale)
{
    if (pixels.empty()) {
        return;
    }
    std::vector<BYTE> normals;
    try {
        normals.resize(static_cast<size_t>(width) * height * 3);
    } catch (const std::bad_alloc&) {
        return;
    }
    const int c = channel > bytesPerPixel - 1 ? bytesPerPixel - 1 : (channel < 0 ? 0 : channel);
    // Columns wrap around the left and right edges (tiling textures); rows stop at the first and
    // last row.
    auto heightAt = [&](int x, int y) -> float {
        x = (x + width) % width;
        y = y < 0 ? 0 : (y > height - 1 ? height - 1 : y);
        return pixels[(static_cast<size_t>(y) * width + x) * bytesPerPixel + c];
    };
    const float inverse255 = 0.003921569f;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            float gx = ((heightAt(x - 1, y - 1) + 2 * heightAt(x - 1, y) + heightAt(x - 1, y + 1)) -
                        (heightAt(x + 1, y - 1) + 2 * heightAt(x + 1, y) + heightAt(x + 1, y + 1))) *
                       inverse255;
            float gy = ((heightAt(x - 1, y - 1) + 2 * heightAt(x, y - 1) + heightAt(x + 1, y - 1)) -
                        (heightAt(x - 1, y + 1) + 2 * heightAt(x, y + 1) + heightAt(x + 1, y + 1))) *
                       inverse255;
            float nx = scale * gx;
            float ny = scale * gy;
            float e = 1.0f / std::sqrt(nx * nx + ny * ny + 1.0f);
            BYTE* to = normals.data() + (static_cast<size_t>(y) * width + x) * 3;
            to[0] = static_cast<BYTE>((nx * e + 1.0f) * 0.5f * 255.0f);
            to[1] = static_cast<BYTE>((ny * e + 1.0f) * 0.5f * 255.0f);
            to[2] = static_cast<BYTE>((e + 1.0f) * 0.5f * 255.0f);
        }
    }
    pixels.swap(normals);
    bytesPerPixel = 3;
    bgrOrder = false;
}
