// Writes the program's icon group, an .ico file with a 32 x 32 and a 16 x 16 picture:
//   generate_icon <file>
// The picture is the demo in small: a white light at the upper left, a crate on a floor and the
// crate's shadow falling away from the light to the lower right. Each picture is drawn from the
// same shapes with 4 x 4 samples per pixel, as 32-bit colour with alpha and the 1-bit mask.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgba {
    float r, g, b, a;
};

// The icon at one point of the unit square (x right, y down).
Rgba sample(float x, float y)
{
    // A rounded square of dark floor behind everything.
    const float inset = 0.04f, radius = 0.18f;
    const float qx = std::max({inset + radius - x, 0.0f, x - (1 - inset - radius)});
    const float qy = std::max({inset + radius - y, 0.0f, y - (1 - inset - radius)});
    if (qx * qx + qy * qy > radius * radius) {
        return {0, 0, 0, 0};
    }
    Rgba c{0.20f, 0.22f, 0.30f, 1};
    // The crate: a square from (0.36, 0.36) to (0.70, 0.70).
    const bool crate = x >= 0.36f && x <= 0.70f && y >= 0.36f && y <= 0.70f;
    // Its shadow: the square pushed away from the light at (0.2, 0.2), as far as the floor's edge.
    bool shadow = false;
    for (float t = 0; t <= 0.8f && !shadow; t += 0.02f) {
        const float sx = x - (x - 0.2f) * t / (1 + t), sy = y - (y - 0.2f) * t / (1 + t);
        shadow = sx >= 0.36f && sx <= 0.70f && sy >= 0.36f && sy <= 0.70f;
    }
    if (shadow && !crate) {
        c = {0.07f, 0.07f, 0.10f, 1};
    }
    if (crate) {
        // Wood with a darker frame and a lit top-left edge.
        const bool frame = x < 0.42f || x > 0.64f || y < 0.42f || y > 0.64f;
        c = frame ? Rgba{0.55f, 0.36f, 0.18f, 1} : Rgba{0.78f, 0.55f, 0.30f, 1};
        if (x < 0.39f || y < 0.39f) {
            c = {0.95f, 0.78f, 0.50f, 1};
        }
    }
    // The light: a white disc with a soft warm glow.
    const float d = std::hypot(x - 0.2f, y - 0.2f);
    if (d < 0.11f) {
        c = {1, 1, 0.95f, 1};
    } else if (d < 0.2f) {
        const float glow = (0.2f - d) / 0.09f * 0.6f;
        c = {c.r + (1 - c.r) * glow, c.g + (0.95f - c.g) * glow, c.b + (0.7f - c.b) * glow, 1};
    }
    return c;
}

// One picture, top row first, as 0xAARRGGBB.
std::vector<std::uint32_t> draw(int size)
{
    std::vector<std::uint32_t> out(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    const Rgba c = sample((float(x) + (float(sx) + 0.5f) / 4) / float(size),
                                          (float(y) + (float(sy) + 0.5f) / 4) / float(size));
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            const float alpha = a / 16;
            const float k = a > 0 ? 1 / a : 0;  // colours not premultiplied
            out[static_cast<size_t>(y) * size + x] = byte(alpha) << 24 | byte(r * k) << 16 | byte(g * k) << 8 | byte(b * k);
        }
    }
    return out;
}

void put(std::vector<unsigned char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(i < 4 ? static_cast<unsigned char>(value >> (8 * i)) : 0);  // wider fields: zero above
    }
}

// A picture as the icon file stores it: the bitmap header (twice the height, for colours and
// mask), the colours bottom row first, then the mask, one bit per pixel (1 = transparent), rows
// padded to four bytes.
std::vector<unsigned char> iconImage(int size, const std::vector<std::uint32_t>& argb)
{
    std::vector<unsigned char> out;
    const int maskRow = (size + 31) / 32 * 4;
    put(out, 40, 4);
    put(out, std::uint32_t(size), 4);
    put(out, std::uint32_t(2 * size), 4);
    put(out, 1, 2);
    put(out, 32, 2);
    put(out, 0, 4);
    put(out, std::uint32_t(size * size * 4 + maskRow * size), 4);
    put(out, 0, 16);
    for (int row = size - 1; row >= 0; --row) {
        for (int x = 0; x < size; ++x) {
            put(out, argb[static_cast<size_t>(row) * size + x], 4);  // B, G, R, A
        }
    }
    for (int row = size - 1; row >= 0; --row) {
        std::vector<unsigned char> bits(static_cast<size_t>(maskRow), 0);
        for (int x = 0; x < size; ++x) {
            if ((argb[static_cast<size_t>(row) * size + x] >> 24) < 128) {
                bits[static_cast<size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <icon file>\n", argv[0]);
        return 2;
    }
    const std::array<int, 2> sizes = {32, 16};
    std::vector<std::vector<unsigned char>> images;
    for (int size : sizes) {
        images.push_back(iconImage(size, draw(size)));
    }
    std::vector<unsigned char> file;
    put(file, 0, 2);
    put(file, 1, 2);  // an icon, not a cursor
    put(file, std::uint32_t(sizes.size()), 2);
    std::uint32_t offset = 6 + 16 * std::uint32_t(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        file.push_back(static_cast<unsigned char>(sizes[i]));
        file.push_back(static_cast<unsigned char>(sizes[i]));
        put(file, 0, 2);   // no palette, reserved
        put(file, 1, 2);   // planes
        put(file, 32, 2);  // bits per pixel
        put(file, std::uint32_t(images[i].size()), 4);
        put(file, offset, 4);
        offset += std::uint32_t(images[i].size());
    }
    for (const auto& image : images) {
        file.insert(file.end(), image.begin(), image.end());
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
