// Procedural material pictures. Distances are in pixels; every pattern's period divides the
// picture size so that the pictures tile.
#include "tools/textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Draws the material pictures pixel by pixel and turns height pictures into normal maps. Each
// drawing function finds the pixel's place inside its tile, brick, stone, board or lozenge, makes
// a soft mask from that place, and uses the mask to blend colour and height together, so the two
// pictures line up. Plaster is the exception: it is noise alone. Fractal noise adds the wear,
// built from value noise whose lattice values come from an integer hash. Nothing is kept between
// calls; fixed seeds keep the patterns apart and the results repeatable.
uint32_t hash(int x, int y, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Only the top 24 bits are used because a float holds them exactly. The largest result is 16777215
// / 16777216, so 1 itself is never returned.
float random01(int x, int y, uint32_t seed) { return float(hash(x, y, seed) >> 8) / 16777216.0f; }

// The remainder of a negative number is negative in C++, hence the second step: wrap(-1, 4) goes
// -1, then 3, then 3. The period must not be zero.
int wrap(int v, int period) { return ((v % period) + period) % period; }

// The edges must differ, since their difference is the divisor. The curve is flat at both ends, so
// masks built from it start and stop without a crease.
float smoothstep(float edge0, float edge1, float x)
{
    float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Value noise on a lattice that repeats every `periodX` cells across and `periodY` down, in 0..1.
float noise(float x, float y, int periodX, int periodY, uint32_t seed)
{
    // Floor, unlike a cast to int, also rounds negative positions down, which keeps the fractions
    // below in 0..1.
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const float tx = smoothstep(0, 1, x - fx), ty = smoothstep(0, 1, y - fy);
    // Wrapping the corner makes lattice column periodX read the same value as column 0, and this
    // is what lets the noise tile.
    auto corner = [&](int dx, int dy) { return random01(wrap(ix + dx, periodX), wrap(iy + dy, periodY), seed); };
    const float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * tx;
    const float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * tx;
    return top + (bottom - top) * ty;
}

// Sum of `octaves` noise layers, each twice as fine and half as strong, in 0..1. `cell` is the
// size of the coarsest lattice cell in pixels; it must divide `size`.
float fractal(int x, int y, int size, float cell, int octaves, uint32_t seed)
{
    float sum = 0, weight = 0, amplitude = 1;
    // The number of coarse cells across the picture: size 256 with cell 32 gives 8, then 16 and 32
    // in the finer layers. A picture smaller than the cell would give 0 and a division by zero in
    // wrap.
    int period = int(float(size) / cell);
    for (int o = 0; o < octaves; ++o) {
        // Each layer gets its own seed; with a shared one, all layers would have the same value at
        // lattice point (0, 0) and their patterns would be related.
        sum += amplitude * noise(float(x) / cell, float(y) / cell, period, period, seed + uint32_t(o) * 7919u);
        weight += amplitude;
        amplitude *= 0.5f;
        cell *= 0.5f;
        period *= 2;
    }
    // Dividing by the summed weights (1.875 for four octaves) brings the result back to 0..1.
    return sum / weight;
}

// Clamping comes before rounding, so 255 becomes 255.5 and is cut to 255 instead of overflowing
// the byte.
uint8_t toByte(float v) { return uint8_t(int(std::clamp(v, 0.0f, 255.0f) + 0.5f)); }

// Channels run from 0 to 255 as floats and may leave that range during mixing; toByte clamps them
// when they are stored.
struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }

void put(MaterialPictures& m, int x, int y, Rgb colour, float height)
{
    uint8_t* c = m.colour.at(x, y);
    c[0] = toByte(colour.r);
    c[1] = toByte(colour.g);
    c[2] = toByte(colour.b);
    *m.height.at(x, y) = toByte(height);
}

// Distance from the centre of pixel p (0..cell-1) to the nearer border of its cell.
float borderDistance(int p, int cell) { return std::min(float(p) + 0.5f, float(cell) - (float(p) + 0.5f)); }

}  // namespace

// The size should be a multiple of 32, the coarsest noise cell, which also makes it divisible by
// the four tiles.
MaterialPictures drawFloorTiles(int size)
{
    MaterialPictures m{Picture(size, size, 3), Picture(size, size, 1)};
    const int tile = size / 4;
    const Rgb terracotta{168, 88, 58}, cream{212, 196, 160}, grout{96, 91, 86};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int ix = x / tile, iy = y / tile;
            const float d = std::min(borderDistance(x % tile, tile), borderDistance(y % tile, tile));
            const float top = smoothstep(3.0f, 7.0f, d);  // 0 in the grout, 1 on the glaze
            const float n = fractal(x, y, size, 32, 4, 11);
            // Hashing the tile's indices instead of the pixel's gives one brightness, 0.92 to
            // 1.08, to the whole tile.
            const float variation = 0.92f + 0.16f * random01(ix, iy, 12);
            // Four tiles are an even count, so the chess board also alternates across the
            // picture's edge.
            const Rgb base = ((ix + iy) & 1) ? cream : terracotta;
            const Rgb glaze = scale(base, variation * (0.9f + 0.2f * n));
            const Rgb joint = scale(grout, 0.85f + 0.3f * n);
            // Grout lies around 64 and glaze around 200. The noise moves them by at most 7 and 5,
            // weighted by the mask so that each part has its own roughness.
            const float height = 64.0f + top * (136.0f + 10.0f * (n - 0.5f)) + (1.0f - top) * 14.0f * (n - 0.5f);
            put(m, x, y, mix(joint, glaze, top), height);
        }
    }
    return m;
}

MaterialPictures drawBrickWall(int size)
{
    MaterialPictures m{Picture(size, size, 3), Picture(size, size, 1)};
    const int course = size / 8, brick = size / 4;
    const Rgb mortar{172, 166, 155};
    for (int y = 0; y < size; ++y) {
        const int row = y / course;
        for (int x = 0; x < size; ++x) {
            // Odd courses shift by half a brick, and the remainder joins the brick cut by the
            // picture's edge. At size 256 in row 1, x = 224..255 gives bx 0..31 and x = 0..31
            // gives 32..63: both are column 0 and share one tone.
            const int bx = (x + (row & 1) * brick / 2) % size;
            const int column = bx / brick;
            const float d = std::min(borderDistance(bx % brick, brick), borderDistance(y % course, course));
            const float face = smoothstep(3.0f, 6.0f, d);
            const float rough = fractal(x, y, size, 16, 4, 21);
            const float patches = fractal(x, y, size, 64, 3, 22);
            const float tone = random01(column, row, 23);
            const Rgb brickColour = mix(Rgb{142, 58, 38}, Rgb{178, 86, 56}, tone);
            const Rgb fired = scale(brickColour, (0.82f + 0.3f * rough) * (0.85f + 0.25f * patches));
            const Rgb joint = scale(mortar, 0.85f + 0.25f * rough);
            // Mortar lies around 56 and brick around 204, with the noise adding up to 9 and 18
            // either way. The large patches affect only the colour.
            const float height = 56.0f + face * (148.0f + 36.0f * (rough - 0.5f)) + (1.0f - face) * 18.0f * (rough - 0.5f);
            put(m, x, y, mix(joint, fired, face), height);
        }
    }
    return m;
}

MaterialPictures drawStoneWall(int size)
{
    MaterialPictures m{Picture(size, size, 3), Picture(size, size, 1)};
    const int cells = 4;
    const float cell = float(size) / cells;
    struct Point {
        float x, y;
    };
    // The hash takes the wrapped cell but the position uses the unwrapped one, so a point beyond
    // the edge is an exact copy of the one on the opposite side. Points keep to the middle 0.2 to
    // 0.8 of their cell.
    auto feature = [&](int cx, int cy) {
        const int wx = wrap(cx, cells), wy = wrap(cy, cells);
        return Point{(float(cx) + 0.2f + 0.6f * random01(wx, wy, 31)) * cell,
                     (float(cy) + 0.2f + 0.6f * random01(wx, wy, 32)) * cell};
    };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const int cx = int(px / cell), cy = int(py / cell);
            // The nearest feature point owns the pixel; the distance to its stone's border is the
            // smallest distance to a bisector with any other point, (d^2 - f1^2) / (2 |q - p1|).
            float f1 = 1e9f;
            Point p1{};
            int id1 = 0;
            // The point in the pixel's own cell is at most 1.13 cells away, and one two cells off
            // is at least 1.2 away, so the search range is wide enough to find the nearest.
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const Point f = feature(cx + dx, cy + dy);
                    const float d2 = (f.x - px) * (f.x - px) + (f.y - py) * (f.y - py);
                    // f1 holds the squared distance, which is why the border formula below
                    // subtracts it without squaring it again.
                    if (d2 < f1) {
                        f1 = d2;
                        p1 = f;
                        // The id is wrapped to 0..15 so that a stone crossing the picture's edge
                        // keeps one shade.
                        id1 = wrap(cx + dx, cells) + cells * wrap(cy + dy, cells);
                    }
                }
            }
            float border = 1e9f;
            // This needs the final p1, so it cannot be merged into the first search.
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const Point q = feature(cx + dx, cy + dy);
                    const float separation = std::sqrt((q.x - p1.x) * (q.x - p1.x) + (q.y - p1.y) * (q.y - p1.y));
                    // Skips the owning point itself, which would give 0 / 0.
                    if (separation > 0.0f) {
                        const float d2 = (q.x - px) * (q.x - px) + (q.y - py) * (q.y - py);
                        // With p1 10 pixels away, q 30 away and 40 between them, this gives (900 -
                        // 100) / 80 = 10, the distance to the midpoint.
                        border = std::min(border, (d2 - f1) / (2.0f * separation));
                    }
                }
            }
            // The height rises over 14 pixels while the colour below is complete after 4, so
            // stones look round without a wide dark rim.
            const float dome = smoothstep(1.5f, 14.0f, border);
            const float n = fractal(x, y, size, 16, 4, 33);
            const Rgb stone = scale(mix(Rgb{118, 112, 102}, Rgb{168, 156, 134}, random01(id1, 0, 34)), 0.8f + 0.35f * n);
            const Rgb gap{58, 54, 50};
            const float height = 36.0f + dome * (160.0f + 30.0f * (n - 0.5f));
            put(m, x, y, mix(gap, stone, smoothstep(1.0f, 4.0f, border)), height);
        }
    }
    return m;
}

MaterialPictures drawPlaster(int size)
{
    MaterialPictures m{Picture(size, size, 3), Picture(size, size, 1)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float n = fractal(x, y, size, 32, 5, 41);
            const float fine = fractal(x, y, size, 4, 2, 42);
            // The weights add up to 1, so h stays in 0..1 and the height between 83 and 173.
            const float h = 0.8f * n + 0.2f * fine;
            put(m, x, y, scale(Rgb{230, 225, 212}, 0.9f + 0.12f * h), 128.0f + 90.0f * (h - 0.5f));
        }
    }
    return m;
}

MaterialPictures drawCrate(int size)
{
    MaterialPictures m{Picture(size, size, 3), Picture(size, size, 1)};
    const int frame = size * 5 / 64;
    const int planks = 4;
    // Kept as a float because the space inside the frame need not divide evenly: size 256 has a
    // frame of 20 and planks of 54, but other sizes may leave a fraction.
    const float plank = float(size - 2 * frame) / planks;
    const Rgb wood{156, 108, 62}, darkWood{118, 80, 46}, iron{70, 70, 74};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float outer = std::min(borderDistance(x, size), borderDistance(y, size));
            // Noise cells 4 wide and 32 high stretch the grain along the planks, which run up the
            // picture.
            const float grain = noise(px / 4.0f, py / 32.0f, size / 4, size / 32, 51) * 0.6f + fractal(x, y, size, 32, 3, 52) * 0.4f;
            Rgb colour;
            float height;
            if (outer < float(frame)) {
                // Frame boards: rounded outer edge, sloped inner edge down to the planks.
                const float rise = smoothstep(0.0f, 3.0f, outer) * (1.0f - 0.35f * smoothstep(float(frame) - 4.0f, float(frame), outer));
                colour = scale(darkWood, 0.75f + 0.45f * grain);
                height = 120.0f + 100.0f * rise + 12.0f * (grain - 0.5f);
                // Nail heads near the corners and the middle of every frame board.
                const float spots[3] = {float(frame) * 0.5f, float(size) * 0.5f, float(size) - float(frame) * 0.5f};
                for (float sy : spots) {
                    for (float sx : spots) {
                        // Leaves out the centre of the picture, so eight nails remain. The exact
                        // comparison works because sx and sy are copies of the array's values.
                        if (sx == spots[1] && sy == spots[1]) {
                            continue;
                        }
                        const float r = std::sqrt((px - sx) * (px - sx) + (py - sy) * (py - sy));
                        const float head = 1.0f - smoothstep(2.0f, 4.0f, r);
                        colour = mix(colour, iron, head);
                        // Taking the maximum lets a nail only raise the board; away from it head
                        // is 0 and the board's height stays.
                        height = std::max(height, 230.0f * head);
                    }
                }
            } else {
                const float local = px - float(frame);
                const float within = local - std::floor(local / plank) * plank;
                // Distance to the nearer seam, so each plank darkens and sinks at both sides.
                const float joint = smoothstep(1.0f, 3.5f, std::min(within, plank - within));
                const float board = random01(int(local / plank), 0, 53);
                colour = scale(wood, (0.7f + 0.45f * grain) * (0.9f + 0.15f * board) * (0.55f + 0.45f * joint));
                height = 50.0f + joint * (70.0f + 18.0f * (grain - 0.5f));
            }
            put(m, x, y, colour, height);
        }
    }
    return m;
}

MaterialPictures drawTreadPlate(int size)
{
    MaterialPictures m{Picture(size, size, 3), Picture(size, size, 1)};
    const int cell = size / 8;
    const float c = std::sqrt(0.5f);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int ix = x / cell, iy = y / cell;
            const float lx = float(x % cell) + 0.5f - float(cell) * 0.5f;
            const float ly = float(y % cell) + 0.5f - float(cell) * 0.5f;
            // Each cell holds one lozenge turned by +45 or -45 degrees, alternating like a chess board.
            const float s = ((ix + iy) & 1) ? c : -c;
            const float along = lx * c + ly * s, across = -lx * s + ly * c;
            const float a = float(cell) * 0.40f, b = float(cell) * 0.11f;
            // An elliptical radius, 1 on the outline. The half length of 0.40 cell is below one
            // half, so no lozenge reaches into the next cell.
            const float r = std::sqrt((along / a) * (along / a) + (across / b) * (across / b));
            const float bump = 1.0f - smoothstep(0.55f, 1.0f, r);
            const float n = fractal(x, y, size, 16, 4, 61);
            // Dark enough that the brightest lit texel plus the full highlight stays below white.
            const Rgb steel = scale(Rgb{104, 107, 112}, 0.82f + 0.22f * n + 0.1f * bump);
            put(m, x, y, steel, 80.0f + 140.0f * bump + 10.0f * (n - 0.5f));
        }
    }
    return m;
}

Picture normalMapFromHeights(const Picture& height, float scale, float length)
{
    const int w = height.width, h = height.height;
    Picture out(w, h, 3);
    // Rows are counted from the bottom, as the program's readers deliver them.
    auto H = [&](int x, int row) {
        // Columns wrap, but rows clamp, so the first and last rows use themselves as their missing
        // neighbour.
        x = wrap(x, w);
        row = std::clamp(row, 0, h - 1);
        return float(*height.at(x, h - 1 - row));
    };
    const float inv255 = 0.003921569f;
    for (int x = 0; x < w; ++x) {
        for (int row = 0; row < h; ++row) {
            // Left minus right: where the height rises to the right, the result is negative and
            // the normal leans left, away from the slope.
            const float gx = ((H(x - 1, row - 1) + 2 * H(x - 1, row) + H(x - 1, row + 1)) -
                              (H(x + 1, row - 1) + 2 * H(x + 1, row) + H(x + 1, row + 1))) * inv255;
            const float gy = ((H(x - 1, row - 1) + 2 * H(x, row - 1) + H(x + 1, row - 1)) -
                              (H(x - 1, row + 1) + 2 * H(x, row + 1) + H(x + 1, row + 1))) * inv255;
            const float X = scale * gx, Y = scale * gy;
            // Normalises (X, Y, 1) and applies the length; as the third component is 1, e is also
            // the stored z. A length above 1 could push a component past the byte range.
            const float e = length / std::sqrt(X * X + Y * Y + 1.0f);
            uint8_t* p = out.at(x, h - 1 - row);
            // The cast cuts off the fraction, so a flat surface is stored as (127, 127, 255).
            p[0] = uint8_t(int((X * e + 1.0f) * 0.5f * 255.0f));
            p[1] = uint8_t(int((Y * e + 1.0f) * 0.5f * 255.0f));
            p[2] = uint8_t(int((e + 1.0f) * 0.5f * 255.0f));
        }
    }
    return out;
}
