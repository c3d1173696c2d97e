// Every picture of the demo's scenes reads with the program's own readers, each texture has a
// height map companion that carries the relief its colour shows, and the ready normal map is
// the one the program would compute from its height map.
#include "image/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string dataPath(const std::string& name) { return std::string(KALVEX_SOURCE_DIR) + "/data/020dxmodel/" + name; }

struct PictureFile {
    const char* name;
    int size;
    int bytesPerPixel;
    bool heightMap;
};

// The colour textures, then their companions in every format the normal-map builder reads: an
// 8-bit and a 24-bit bitmap, two grey JPEGs, an uncompressed and a run-length Targa.
const PictureFile kPictures[] = {
    {"floor.jpg", 512, 3, false},      {"wall.jpg", 512, 3, false},       {"stone.jpg", 256, 3, false},
    {"ceiling.jpg", 256, 3, false},    {"crate.jpg", 256, 3, false},      {"metal.jpg", 256, 3, false},
    {"floorbump.bmp", 512, 3, true},   {"wallbump.jpg", 512, 1, true},    {"stonebump.tga", 256, 3, true},
    {"ceilingbump.tga", 256, 3, true}, {"cratebump.bmp", 256, 3, true},   {"metalbump.jpg", 256, 1, true},
    {"stonedot3.bmp", 256, 3, false},  {"metaldot3.bmp", 256, 3, false},
};

// Byte `channel` (0 = red) of the pixel in column x, row y counted from the picture's top.
int channelAt(const Image& image, int x, int yFromTop, int channel)
{
    const int row = image.height - 1 - yFromTop;
    const BYTE* p = &image.pixels[(size_t(row) * image.width + x) * image.bytesPerPixel];
    if (image.bytesPerPixel == 1) {
        return p[0];
    }
    return p[image.bgrOrder ? 2 - channel : channel];
}

}  // namespace

TEST(DataPictures, EveryPictureReads)
{
    for (const PictureFile& f : kPictures) {
        SCOPED_TRACE(f.name);
        Image image;
        ASSERT_TRUE(image.readImageFile(dataPath(f.name).c_str()));
        EXPECT_EQ(image.width, f.size);
        EXPECT_EQ(image.height, f.size);
        EXPECT_EQ(image.bytesPerPixel, f.bytesPerPixel);
        if (f.heightMap) {
            const auto [low, high] = std::minmax_element(image.pixels.begin(), image.pixels.end());
            EXPECT_GE(int(*high) - int(*low), 40) << "a height map without relief";
        }
    }
}

// Joints lie where the colour shows them: mortar and grout are low and grey, bricks and tiles
// high and coloured, at the same place in the colour picture and the height map.
TEST(DataPictures, HeightMapsFollowTheColour)
{
    struct Probe {
        const char* colour;
        const char* height;
        int x, yFromTop;
        bool joint;
    };
    const Probe probes[] = {
        {"wall.jpg", "wallbump.jpg", 64, 32, false},   // middle of a brick in the top course
        {"wall.jpg", "wallbump.jpg", 64, 96, true},    // head joint of the second course
        {"wall.jpg", "wallbump.jpg", 200, 64, true},   // bed joint between the first two courses
        {"floor.jpg", "floorbump.bmp", 64, 64, false}, // middle of the first tile
        {"floor.jpg", "floorbump.bmp", 128, 300, true},// grout between two tile columns
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::string(p.colour) + " at " + std::to_string(p.x) + ", " + std::to_string(p.yFromTop));
        Image colour, height;
        ASSERT_TRUE(colour.readImageFile(dataPath(p.colour).c_str()));
        ASSERT_TRUE(height.readImageFile(dataPath(p.height).c_str()));
        const int h = channelAt(height, p.x, p.yFromTop, 0);
        const int red = channelAt(colour, p.x, p.yFromTop, 0), green = channelAt(colour, p.x, p.yFromTop, 1);
        if (p.joint) {
            EXPECT_LT(h, 100);
            EXPECT_LT(std::abs(red - green), 25) << "joints are grey";
        } else {
            EXPECT_GT(h, 150);
            EXPECT_GT(red - green, 40) << "bricks and the first tile are red";
        }
    }
}

// The plaster's shade follows its height pixel by pixel, so the run-length Targa decodes to the
// relief of the picture beside it, in the same place.
TEST(DataPictures, RunLengthHeightMapFollowsThePlaster)
{
    Image colour, height;
    ASSERT_TRUE(colour.readImageFile(dataPath("ceiling.jpg").c_str()));
    ASSERT_TRUE(height.readImageFile(dataPath("ceilingbump.tga").c_str()));
    ASSERT_EQ(colour.width, height.width);
    ASSERT_EQ(colour.height, height.height);
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    const double n = double(colour.width) * colour.height;
    for (int y = 0; y < colour.height; ++y) {
        for (int x = 0; x < colour.width; ++x) {
            const double a = channelAt(colour, x, y, 0), b = channelAt(height, x, y, 0);
            sx += a;
            sy += b;
            sxx += a * a;
            syy += b * b;
            sxy += a * b;
        }
    }
    const double correlation = (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
    EXPECT_GT(correlation, 0.9);
}

TEST(DataPictures, ReadyNormalMapMatchesItsHeightMap)
{
    Image ready, computed;
    ASSERT_TRUE(ready.readImageFile(dataPath("stonedot3.bmp").c_str()));
    ASSERT_TRUE(computed.readImageFile(dataPath("stonebump.tga").c_str()));
    computed.makeNormalMap(0, 1.0f);
    ASSERT_EQ(ready.width, computed.width);
    ASSERT_EQ(ready.height, computed.height);
    int differing = 0;
    for (int y = 0; y < ready.height; ++y) {
        for (int x = 0; x < ready.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                differing += channelAt(ready, x, y, c) != channelAt(computed, x, y, c);
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

// The tread plate's worst case in the shader path, for any eye position: its brightest texel
// lit fully, plus the full highlight of its longest stored normal, with the light on its circle
// (radius 3.5, height 2.5) as close as it comes to the steps' box. The programs compute
//   saturate(0.2 + N.L x att) x T + (N.H)^16 x att,  att = 1 / (1 + 0.1 d^2) or 1,
// and N.H is at most the stored normal's length.
TEST(DataPictures, TreadPlateHighlightCannotReachWhite)
{
    Image colour, normals;
    ASSERT_TRUE(colour.readImageFile(dataPath("metal.jpg").c_str()));
    ASSERT_TRUE(normals.readImageFile(dataPath("metaldot3.bmp").c_str()));
    int brightest = 0;
    for (int y = 0; y < colour.height; ++y) {
        for (int x = 0; x < colour.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                brightest = std::max(brightest, channelAt(colour, x, y, c));
            }
        }
    }
    double longest = 0;
    for (int y = 0; y < normals.height; ++y) {
        for (int x = 0; x < normals.width; ++x) {
            double sum = 0;
            for (int c = 0; c < 3; ++c) {
                const double n = 2.0 * channelAt(normals, x, y, c) / 255.0 - 1.0;
                sum += n * n;
            }
            longest = std::max(longest, std::sqrt(sum));
        }
    }
    // The steps' box in the program's axes (x, z, -y of the file) and units (a tenth).
    double low[3] = {1e9, 1e9, 1e9}, high[3] = {-1e9, -1e9, -1e9};
    FILE* file = std::fopen(dataPath("box.ase").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char line[512];
    bool inSteps = false;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strstr(line, "*NODE_NAME")) {
            inSteps = std::strstr(line, "\"Steps\"") != nullptr;
        }
        double x, y, z;
        int index;
        if (inSteps && std::sscanf(line, " *MESH_VERTEX %d %lf %lf %lf", &index, &x, &y, &z) == 4) {
            const double p[3] = {x / 10, z / 10, -y / 10};
            for (int a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], p[a]);
                high[a] = std::max(high[a], p[a]);
            }
        }
    }
    std::fclose(file);
    ASSERT_LT(low[0], high[0]);
    double nearest = 1e9;
    for (int step = 0; step < 3600; ++step) {
        const double a = step * 3.14159265358979 / 1800;
        const double light[3] = {3.5 * std::sin(a), 2.5, 3.5 * std::cos(a)};
        double d2 = 0;
        for (int k = 0; k < 3; ++k) {
            const double gap = std::max({low[k] - light[k], 0.0, light[k] - high[k]});
            d2 += gap * gap;
        }
        nearest = std::min(nearest, d2);
    }
    const double t = brightest / 255.0, peak = std::pow(longest, 16);
    for (double att : {1 / (1 + 0.1 * nearest), 1.0}) {
        const double worst = std::min(1.0, 0.2 + longest * att) * t + peak * att;
        std::printf("tread plate: brightest texel %d, longest normal %.3f, att %.3f: at most %.3f\n", brightest,
                    longest, att, worst);
        EXPECT_LT(worst * 255, 254.5) << "att " << att;
    }
}
