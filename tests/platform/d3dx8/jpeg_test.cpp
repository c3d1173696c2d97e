// The loaders' JPEG decoding: colour and grey files of the demo's data, a file cut short, and
// damaged files, among them ones whose Huffman tables promise more codes than a table holds
// (which once made the decoder write past its tables).
#include "platform/d3dx8/texture_image.h"
#include "tests/image/image_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> fileBytes(const std::string& relative)
{
    std::ifstream file(std::string(KALVEX_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(D3dxJpeg, DecodesColourGreyAndShortenedFilesAndRefusesDamagedOnes)
{
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        bool decodes;
        UINT width, height;
        bool grey;
    };
    std::vector<BYTE> colour = fileBytes("data/020dxmodel/ceiling.jpg");
    std::vector<BYTE> grey = fileBytes("data/020dxmodel/metalbump.jpg");
    ASSERT_GT(colour.size(), 1000u);
    ASSERT_GT(grey.size(), 1000u);
    std::vector<BYTE> half(colour.begin(), colour.begin() + static_cast<long>(colour.size() / 2));
    std::vector<BYTE> headerOnly(colour.begin(), colour.begin() + 4);
    std::vector<BYTE> garbage(4000);
    for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<BYTE>(i * 2654435761u >> 13);
    }
    garbage[0] = 0xFF;
    garbage[1] = 0xD8;
    garbage[2] = 0xFF;
    const Case cases[] = {
        {"colour", colour, true, 256, 256, false},
        {"grey", grey, true, 256, 256, true},
        {"first half", half, true, 256, 256, false},
        {"header only", headerOnly, false, 0, 0, false},
        {"random after the start marker", garbage, false, 0, 0, false},
        {"Huffman table over 256 codes", fileBytes("fuzz/corpus/picture/huffman_table_over_256_codes.jpg"), false, 0, 0,
         false},
        {"Huffman table after padding", fileBytes("fuzz/corpus/picture/huffman_table_after_padding.jpg"), false, 0, 0,
         false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(kx::looksLikeJpeg(c.bytes.data(), c.bytes.size()) || c.bytes.size() < 3) << c.name;
        kx::Picture picture;
        ASSERT_EQ(kx::decodePicture(c.bytes.data(), c.bytes.size(), picture), c.decodes) << c.name;
        if (!c.decodes) {
            EXPECT_TRUE(picture.texels.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(picture.width, c.width) << c.name;
        EXPECT_EQ(picture.height, c.height) << c.name;
        ASSERT_EQ(picture.texels.size(), static_cast<size_t>(c.width) * c.height) << c.name;
        EXPECT_FALSE(picture.hasAlpha) << c.name;
        bool allGrey = true;
        bool allOpaque = true;
        for (DWORD texel : picture.texels) {
            const BYTE r = texel >> 16 & 0xFF, g = texel >> 8 & 0xFF, b = texel & 0xFF;
            allGrey = allGrey && r == g && g == b;
            allOpaque = allOpaque && (texel >> 24) == 0xFF;
        }
        EXPECT_TRUE(allOpaque) << c.name;
        EXPECT_EQ(allGrey, c.grey) << c.name;
    }
}

TEST(D3dxJpeg, RefusesAFileOfMoreScansThanAPictureMayHave)
{
    for (const auto& [scans, decodes] : {std::pair{1, true}, {100, true}, {101, false}, {5000, false}}) {
        const std::vector<BYTE> file = imagetest::jpegOfEmptyScans(scans);
        ASSERT_FALSE(file.empty());
        kx::Picture picture;
        EXPECT_EQ(kx::decodeJpegPicture(file.data(), file.size(), picture), decodes) << scans << " scans";
        EXPECT_EQ(picture.width, decodes ? 16u : 0u) << scans << " scans";
    }
}

}  // namespace
