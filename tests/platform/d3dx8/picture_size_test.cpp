// The loaders refuse a BMP or TGA whose header claims more texels than its bytes can describe,
// and still load large run-length pictures whose data really covers them.
#include "platform/d3dx8/texture_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A run-length true-colour TGA (type 10, 24 bits) of the given size, one colour, whose packets
// cover `coveredPixels` pixels (128 per packet at most).
std::vector<BYTE> runLengthTga(int width, int height, long coveredPixels)
{
    std::vector<BYTE> file(18, 0);
    file[2] = 10;
    file[12] = static_cast<BYTE>(width & 0xFF);
    file[13] = static_cast<BYTE>(width >> 8);
    file[14] = static_cast<BYTE>(height & 0xFF);
    file[15] = static_cast<BYTE>(height >> 8);
    file[16] = 24;
    for (long left = coveredPixels; left > 0; left -= 128) {
        long run = left < 128 ? left : 128;
        file.push_back(static_cast<BYTE>(0x80 | (run - 1)));
        file.push_back(40);  // blue
        file.push_back(80);  // green
        file.push_back(160); // red
    }
    return file;
}

TEST(D3dxPictureSize, RefusesHeadersClaimingMoreThanTheDataHolds)
{
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        bool decodes;
    };
    const Case cases[] = {
        {"16384 x 16384 from one packet", runLengthTga(16384, 16384, 128), false},
        {"4096 x 4096 from one packet", runLengthTga(4096, 4096, 128), false},
        {"1024 x 1024 fully covered", runLengthTga(1024, 1024, 1024L * 1024), true},
        {"64 x 64 fully covered", runLengthTga(64, 64, 64 * 64), true},
    };
    for (const Case& c : cases) {
        kx::Picture picture;
        ASSERT_EQ(kx::decodePicture(c.bytes.data(), c.bytes.size(), picture), c.decodes) << c.name;
        if (c.decodes) {
            EXPECT_EQ(picture.texels.size(), static_cast<size_t>(picture.width) * picture.height) << c.name;
            EXPECT_EQ(picture.texels.front() & 0xFFFFFFu, 0xA05028u) << c.name;
        }
    }
}

TEST(D3dxPictureSize, RefusesABitmapOfHeightZero)
{
    // A 24-bit bitmap header of width 2 and height 0 with a row of pixels behind it.
    std::vector<BYTE> file = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                              1, 0, 24, 0};
    file.resize(62, 0);
    kx::Picture picture;
    EXPECT_FALSE(kx::decodePicture(file.data(), file.size(), picture));
    EXPECT_TRUE(picture.texels.empty());
}

}  // namespace
