// The BMP and TGA readers on every real file of the shared test data, against stb_image. A file
// whose header names a kind the readers read must decode to stb_image's pixels (in the readers'
// row order); every other file must be refused. The bmpsuite "bad" files only have to come back
// without a fault (the sanitizer run checks the reads).
#include "image/image.h"
#include "image_files.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <filesystem>
#include <string>

using namespace imagetest;

namespace {

namespace fs = std::filesystem;

unsigned u16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
unsigned u32(const Bytes& b, size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }

bool bmpKindIsRead(const Bytes& b)
{
    if (b.size() < 54) {
        return false;
    }
    unsigned bits = u16(b, 28);
    int height = static_cast<int>(u32(b, 22));
    return u32(b, 14) >= 40 && u32(b, 30) == 0 && height > 0 &&
           (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32);
}

bool tgaKindIsRead(const Bytes& b)
{
    if (b.size() < 18) {
        return false;
    }
    int type = b[2];
    int bits = b[16];
    return (type == 2 && (bits == 16 || bits == 24 || bits == 32)) || (type == 10 && (bits == 24 || bits == 32));
}

struct Reference {
    int width = 0, height = 0;
    stbi_uc* rgba = nullptr;
    ~Reference() { stbi_image_free(rgba); }

    // stb_image's decode of the file, or, for the few files it refuses, of the reference picture
    // that shows the same picture (top row first, as stb_image gives every picture).
    bool load(const fs::path& file, const std::string& fallback)
    {
        int channels = 0;
        rgba = stbi_load(file.string().c_str(), &width, &height, &channels, 4);
        if (rgba == nullptr && !fallback.empty()) {
            rgba = stbi_load(fallback.c_str(), &width, &height, &channels, 4);
        }
        return rgba != nullptr;
    }
};

// Compares our pixel at (x, row) with stb_image's at (x, referenceRow); 16-bit TGA colours are
// compared at their top 5 bits (we widen by a shift, stb_image by scaling).
void expectSamePixels(const std::string& name, const Image& ours, const Reference& ref, bool ourRowsReversed,
                      bool fiveBit)
{
    ASSERT_EQ(ours.width, ref.width) << name;
    ASSERT_EQ(ours.height, ref.height) << name;
    int mismatches = 0;
    for (int y = 0; y < ours.height && mismatches < 5; ++y) {
        int refRow = ourRowsReversed ? ours.height - 1 - y : y;
        for (int x = 0; x < ours.width; ++x) {
            const BYTE* p = ours.pixels.data() + (static_cast<size_t>(y) * ours.width + x) * ours.bytesPerPixel;
            const stbi_uc* r = ref.rgba + (static_cast<size_t>(refRow) * ref.width + x) * 4;
            int rgb[3] = {ours.bgrOrder ? p[2] : p[0], p[1], ours.bgrOrder ? p[0] : p[2]};
            bool same = true;
            for (int c = 0; c < 3; ++c) {
                same = same && (fiveBit ? rgb[c] >> 3 == r[c] >> 3 : rgb[c] == r[c]);
            }
            if (!same) {
                ADD_FAILURE() << name << " pixel " << x << "," << y << ": ours " << rgb[0] << " " << rgb[1] << " "
                              << rgb[2] << ", stb_image " << int(r[0]) << " " << int(r[1]) << " " << int(r[2]);
                ++mismatches;
                break;
            }
        }
    }
}

std::vector<fs::path> filesUnder(const std::string& folder, const char* extension)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (entry.is_regular_file() && ext == extension) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(RealImages, BmpFilesDecodeLikeStbImageOrAreRefused)
{
    std::string folder = realData("images/bmp");
    if (!fs::exists(folder)) {
        GTEST_SKIP() << "no real test data at " << folder;
    }
    int decoded = 0;
    int refused = 0;
    for (const fs::path& path : filesUnder(folder, ".bmp")) {
        std::string name = fs::relative(path, folder).string();
        Bytes bytes = readFileBytes(path.string());
        Image image;
        bool read = image.readBmp(path.string().c_str());
        if (name.rfind("bmpsuite/b/", 0) == 0) {
            if (read) {
                EXPECT_EQ(image.pixels.size(), static_cast<size_t>(image.width) * image.height * image.bytesPerPixel);
            }
            continue;
        }
        ASSERT_EQ(read, bmpKindIsRead(bytes)) << name;
        if (!read) {
            ++refused;
            continue;
        }
        Reference ref;
        // stb_image refuses a few files the suite says show the same pictures as rgb24 or pal8:
        // a palette in a 24-bit file, a gap before the rows, the 64-byte OS/2 header, 300 colours.
        std::string fallback;
        if (name == "bmpsuite/g/rgb24pal.bmp" || name == "bmpsuite/q/rgb24largepal.bmp") {
            fallback = folder + "/bmpsuite/g/rgb24.bmp";
        } else if (name == "bmpsuite/q/pal8offs.bmp" || name == "bmpsuite/q/pal8os2v2.bmp" ||
                   name == "bmpsuite/q/pal8oversizepal.bmp") {
            fallback = folder + "/bmpsuite/g/pal8.bmp";
        }
        ASSERT_TRUE(ref.load(path, fallback)) << name << ": " << stbi_failure_reason();
        // Row 0 is the first stored row: the bottom of the picture, stb_image's last row.
        expectSamePixels(name, image, ref, true, false);
        ++decoded;
    }
    EXPECT_GT(decoded, 10);
    EXPECT_GT(refused, 10);
}

TEST(RealImages, TgaFilesDecodeLikeStbImageOrAreRefused)
{
    std::string folder = realData("images/tga");
    if (!fs::exists(folder)) {
        GTEST_SKIP() << "no real test data at " << folder;
    }
    int decoded = 0;
    int refused = 0;
    for (const fs::path& path : filesUnder(folder, ".tga")) {
        std::string name = fs::relative(path, folder).string();
        Bytes bytes = readFileBytes(path.string());
        Image image;
        bool read = image.readTga(path.string().c_str());
        ASSERT_EQ(read, tgaKindIsRead(bytes)) << name;
        if (!read) {
            ++refused;
            continue;
        }
        Reference ref;
        fs::path png = path.parent_path() / "reference" / (path.filename().string() + ".png");
        ASSERT_TRUE(ref.load(path, fs::exists(png) ? png.string() : "")) << name << ": " << stbi_failure_reason();
        // Our row 0 is the last stored row. stb_image puts the picture's top first: the last stored
        // row for bottom-left files, the first for top-left ones (descriptor bit 5).
        bool topOrigin = (bytes[17] & 0x20) != 0;
        expectSamePixels(name, image, ref, topOrigin, bytes[16] == 16);
        if (image.bytesPerPixel == 4) {
            int refRow = topOrigin ? image.height - 1 : 0;
            EXPECT_EQ(image.pixels[3], ref.rgba[static_cast<size_t>(refRow) * ref.width * 4 + 3]) << name;
        }
        ++decoded;
    }
    EXPECT_GT(decoded, 10);
    EXPECT_GT(refused, 10);
}

}  // namespace
