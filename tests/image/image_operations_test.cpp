// Row and byte-order changes, channel replication, the in-memory bitmap and the normal-map filter.
#include "image/image.h"
#include "image_files.h"

#include <gtest/gtest.h>

using imagetest::Bytes;

namespace {

Image picture(int bytesPerPixel, int width, int height, Bytes pixels, bool bgrOrder = false)
{
    Image image;
    image.bytesPerPixel = bytesPerPixel;
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
    image.bgrOrder = bgrOrder;
    return image;
}

TEST(ImageOperations, FlipRowsReversesRowOrder)
{
    Image image = picture(1, 2, 3, {1, 2, 3, 4, 5, 6});
    image.flipRows();
    EXPECT_EQ(image.pixels, (Bytes{5, 6, 3, 4, 1, 2}));
}

TEST(ImageOperations, ToBgrOrderSwapsOnlyRedFirstColour)
{
    struct Case {
        const char* name;
        Image image;
        Bytes pixels;
        bool bgrOrder;
    };
    const Case cases[] = {
        {"red first, 3 bytes", picture(3, 2, 1, {1, 2, 3, 4, 5, 6}), {3, 2, 1, 6, 5, 4}, true},
        {"red first, 4 bytes", picture(4, 1, 1, {1, 2, 3, 4}), {3, 2, 1, 4}, true},
        {"already blue first", picture(3, 1, 1, {1, 2, 3}, true), {1, 2, 3}, true},
        {"grey", picture(1, 2, 1, {1, 2}), {1, 2}, false},
        {"no pixels", picture(3, 0, 0, {}), {}, false},
    };
    for (Case c : cases) {
        c.image.toBgrOrder();
        EXPECT_EQ(c.image.pixels, c.pixels) << c.name;
        EXPECT_EQ(c.image.bgrOrder, c.bgrOrder) << c.name;
    }
}

TEST(ImageOperations, ReplicateChannelMakesGreyAndRefusesNarrowing)
{
    struct Case {
        const char* name;
        Image image;
        int n, c;
        bool done;
        int bytesPerPixel;
        Bytes pixels;
    };
    const Case cases[] = {
        {"grey to 3 bytes", picture(1, 2, 1, {7, 9}), 3, 0, true, 3, {7, 7, 7, 9, 9, 9}},
        {"3 bytes to 4 from channel 2", picture(3, 1, 1, {1, 2, 3}, true), 4, 2, true, 4, {3, 3, 3, 3}},
        {"already 3 bytes", picture(3, 1, 1, {1, 2, 3}), 3, 0, false, 3, {1, 2, 3}},
        {"more than 4", picture(1, 1, 1, {5}), 5, 0, false, 1, {5}},
        {"channel past the pixel", picture(1, 1, 1, {5}), 3, 1, false, 1, {5}},
        {"negative channel", picture(1, 1, 1, {5}), 3, -1, false, 1, {5}},
        {"no pixels", picture(1, 0, 0, {}), 3, 0, false, 1, {}},
    };
    for (Case c : cases) {
        bool wasBgr = c.image.bgrOrder;
        EXPECT_EQ(c.image.replicateChannel(c.n, c.c), c.done) << c.name;
        EXPECT_EQ(c.image.bytesPerPixel, c.bytesPerPixel) << c.name;
        EXPECT_EQ(c.image.pixels, c.pixels) << c.name;
        EXPECT_EQ(c.image.bgrOrder, wasBgr) << c.name;
    }
}

unsigned field(const Bytes& b, size_t at, int size)
{
    unsigned v = 0;
    for (int i = size - 1; i >= 0; --i) {
        v = v << 8 | b[at + i];
    }
    return v;
}

TEST(BitmapFile, HeadersStrideAndPixelOrder)
{
    struct Case {
        const char* name;
        Image image;
        Bytes rows;
    };
    const Case cases[] = {
        // Width 2: 6 pixel bytes and 2 zero bytes a row; red first is written blue first.
        {"red first, width 2", picture(3, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0}},
        {"blue first copied", picture(3, 1, 1, {1, 2, 3}, true), {1, 2, 3, 0}},
        {"width 4 needs no padding", picture(3, 4, 1, Bytes(12, 5), true), Bytes(12, 5)},
    };
    for (const Case& c : cases) {
        Bytes file = c.image.toBitmapFile();
        size_t stride = (c.image.width * 3 + 3) / 4 * 4;
        ASSERT_EQ(file.size(), 54 + stride * c.image.height) << c.name;
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(field(file, 2, 4), file.size()) << c.name;
        EXPECT_EQ(field(file, 6, 4), 0u);
        EXPECT_EQ(field(file, 10, 4), 54u);
        EXPECT_EQ(field(file, 14, 4), 40u);
        EXPECT_EQ(field(file, 18, 4), static_cast<unsigned>(c.image.width));
        EXPECT_EQ(field(file, 22, 4), static_cast<unsigned>(c.image.height));
        EXPECT_EQ(field(file, 26, 2), 1u);
        EXPECT_EQ(field(file, 28, 2), 24u);
        EXPECT_EQ(field(file, 30, 4), 0u);
        EXPECT_EQ(field(file, 34, 4), stride * c.image.height) << c.name;
        for (size_t at = 38; at < 54; ++at) {
            EXPECT_EQ(file[at], 0) << c.name << " byte " << at;
        }
        EXPECT_EQ(Bytes(file.begin() + 54, file.end()), c.rows) << c.name;
    }
}

TEST(BitmapFile, ReadsBackThroughTheBmpReader)
{
    Image source = picture(3, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    Bytes file = source.toBitmapFile();
    Image back;
    ASSERT_TRUE(back.readBmpMemory(file.data(), file.size()));
    EXPECT_EQ(back.pixels, source.pixels);  // repacked red first, rows in the same order
}

TEST(BitmapFile, OnlyThreeBytePicturesWithPixels)
{
    EXPECT_TRUE(picture(1, 1, 1, {1}).toBitmapFile().empty());
    EXPECT_TRUE(picture(4, 1, 1, {1, 2, 3, 4}).toBitmapFile().empty());
    EXPECT_TRUE(picture(3, 0, 0, {}).toBitmapFile().empty());
}

// The normal at (x, y) of a normal map as its three bytes.
Bytes normalAt(const Image& image, int x, int y)
{
    const BYTE* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 3;
    return {p[0], p[1], p[2]};
}

TEST(NormalMapFilter, FlatAndStepHeights)
{
    // Flat: straight up everywhere, whatever the height.
    Image flat = picture(1, 4, 3, Bytes(12, 77));
    flat.makeNormalMap(0, 1.0f);
    EXPECT_EQ(flat.bytesPerPixel, 3);
    EXPECT_FALSE(flat.bgrOrder);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(normalAt(flat, x, y), (Bytes{127, 127, 255}));
        }
    }
    // One full column of 255 at column 3 of 7: the slopes beside it lean away from it.
    Bytes heights(7 * 4, 0);
    for (int y = 0; y < 4; ++y) {
        heights[y * 7 + 3] = 255;
    }
    Image column = picture(1, 7, 4, heights);
    column.makeNormalMap(0, 1.0f);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(normalAt(column, 2, y), (Bytes{3, 127, 158})) << y;
        EXPECT_EQ(normalAt(column, 3, y), (Bytes{127, 127, 255})) << y;
        EXPECT_EQ(normalAt(column, 4, y), (Bytes{251, 127, 158})) << y;
        for (int x : {0, 1, 5, 6}) {
            EXPECT_EQ(normalAt(column, x, y), (Bytes{127, 127, 255})) << x << "," << y;
        }
    }
}

TEST(NormalMapFilter, ColumnsWrapAndRowsClamp)
{
    // The last column is high: columns 0 and width-2 see it (wrapping), rows see no step
    // beyond the first and last row.
    Bytes heights(5 * 3, 0);
    for (int y = 0; y < 3; ++y) {
        heights[y * 5 + 4] = 255;
    }
    Image edge = picture(1, 5, 3, heights);
    edge.makeNormalMap(0, 1.0f);
    EXPECT_EQ(normalAt(edge, 0, 1), (Bytes{251, 127, 158}));
    EXPECT_EQ(normalAt(edge, 3, 1), (Bytes{3, 127, 158}));
    // A high first row: row 1 leans away from it; row 0 sees a copy of itself above (rows clamp,
    // where wrapping would bring the low last row and a flat normal); the last row sees nothing.
    Bytes rows(4 * 4, 0);
    for (int x = 0; x < 4; ++x) {
        rows[x] = 255;
    }
    Image top = picture(1, 4, 4, rows);
    top.makeNormalMap(0, 1.0f);
    EXPECT_EQ(normalAt(top, 1, 1), (Bytes{127, 251, 158}));
    EXPECT_EQ(normalAt(top, 1, 0), (Bytes{127, 251, 158}));
    EXPECT_EQ(normalAt(top, 1, 3), (Bytes{127, 127, 255}));
}

TEST(NormalMapFilter, ChannelChoiceAndScale)
{
    // Channel 2 of 3-byte pixels holds the heights; a channel past the pixel uses the last byte.
    Bytes pixels(5 * 1 * 3, 0);
    pixels[2 * 3 + 2] = 255;
    for (int channel : {2, 9}) {
        Image image = picture(3, 5, 1, pixels);
        image.makeNormalMap(channel, 1.0f);
        EXPECT_EQ(normalAt(image, 1, 0), (Bytes{3, 127, 158})) << channel;
    }
    Image channel0 = picture(3, 5, 1, pixels);
    channel0.makeNormalMap(0, 1.0f);
    EXPECT_EQ(normalAt(channel0, 1, 0), (Bytes{127, 127, 255}));
    // Scale 0 flattens every slope.
    Image flattened = picture(3, 5, 1, pixels);
    flattened.makeNormalMap(2, 0.0f);
    EXPECT_EQ(normalAt(flattened, 1, 0), (Bytes{127, 127, 255}));
    // No pixels: nothing happens.
    Image empty;
    empty.makeNormalMap(0, 1.0f);
    EXPECT_TRUE(empty.pixels.empty());
    EXPECT_EQ(empty.bytesPerPixel, 0);
}

}  // namespace
