// The BMP and TGA readers on small hand-made files, the JPEG reader on real files, and the
// choice of reader by extension.
#include "image/image.h"
#include "image_files.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace imagetest;

namespace {

Bytes greyPalette(int entries)
{
    Bytes p(static_cast<size_t>(entries) * 4, 0);
    for (int i = 0; i < entries; ++i) {
        p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = static_cast<BYTE>(i);
    }
    return p;
}

TEST(BmpReader, DirectRowsKeepFileBytesOrRepackRedFirst)
{
    struct Case {
        const char* name;
        int width, height, bits;
        Bytes rows;
        int bytesPerPixel;
        bool bgrOrder;
        Bytes pixels;
    };
    const Case cases[] = {
        // width 4 x 3 bytes = 12, a multiple of 4: the stored rows are the picture.
        {"24-bit width 4", 4, 1, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 3, true,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        // width 3: 9 bytes and 3 padding bytes a row; repacked to 9-byte rows with red first.
        {"24-bit width 3", 3, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0},
         3, false, {3, 2, 1, 6, 5, 4, 9, 8, 7, 13, 12, 11, 16, 15, 14, 19, 18, 17}},
        {"32-bit", 2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}, 4, true, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        Image image;
        Bytes file = bmpFile(c.width, c.height, c.bits, {}, c.rows);
        ASSERT_TRUE(image.readBmpMemory(file.data(), file.size())) << c.name;
        EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel) << c.name;
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.height, c.height) << c.name;
        EXPECT_EQ(image.bgrOrder, c.bgrOrder) << c.name;
        EXPECT_EQ(image.pixels, c.pixels) << c.name;
    }
}

TEST(BmpReader, PalettePicturesBecomeRedFirstColourInFileRowOrder)
{
    // 8 bits, 256 grey entries: rows stay in file order (row 0 is the first stored row).
    {
        Bytes rows = {10, 20, 0, 0, 30, 40, 0, 0};
        Bytes file = bmpFile(2, 2, 8, greyPalette(256), rows);
        Image image;
        ASSERT_TRUE(image.readBmpMemory(file.data(), file.size()));
        EXPECT_EQ(image.bytesPerPixel, 3);
        EXPECT_FALSE(image.bgrOrder);
        EXPECT_EQ(image.pixels, (Bytes{10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}));
    }
    // 1 bit, width 9: two bytes a row plus two padding bytes; pixel 8 is the top bit of byte 2.
    {
        Bytes palette = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
        Bytes rows = {0b10100000, 0b10000000, 0xFF, 0xFF};
        Bytes file = bmpFile(9, 1, 1, palette, rows);
        Image image;
        ASSERT_TRUE(image.readBmpMemory(file.data(), file.size()));
        ASSERT_EQ(image.pixels.size(), 27u);
        const int expected[9] = {255, 0, 255, 0, 0, 0, 0, 0, 255};
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(image.pixels[x * 3], expected[x]) << "pixel " << x;
        }
    }
    // 4 bits: high nibble first; the entry's blue, green, red bytes come out red first.
    {
        Bytes palette = {1, 2, 3, 0, 4, 5, 6, 0};
        Bytes rows = {0x01, 0x10, 0, 0};
        Bytes file = bmpFile(3, 1, 4, palette, rows, 2);
        Image image;
        ASSERT_TRUE(image.readBmpMemory(file.data(), file.size()));
        EXPECT_EQ(image.pixels, (Bytes{3, 2, 1, 6, 5, 4, 6, 5, 4}));
    }
}

TEST(BmpReader, IndexPastThePaletteReadsAsBlack)
{
    Bytes palette = {9, 9, 9, 0, 50, 60, 70, 0};
    Bytes file = bmpFile(3, 1, 8, palette, {1, 2, 255, 0}, 2);
    Image image;
    ASSERT_TRUE(image.readBmpMemory(file.data(), file.size()));
    EXPECT_EQ(image.pixels, (Bytes{70, 60, 50, 0, 0, 0, 0, 0, 0}));
}

TEST(BmpReader, RowsStartAtTheOffsetField)
{
    // A 24-bit file with a 2-entry palette before the rows and the offset pointing past it.
    Bytes file = bmpFile(4, 1, 24, {7, 7, 7, 7, 8, 8, 8, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2);
    Image image;
    ASSERT_TRUE(image.readBmpMemory(file.data(), file.size()));
    EXPECT_EQ(image.pixels, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(BmpReader, RefusesWhatItDoesNotRead)
{
    Bytes good = bmpFile(4, 2, 24, {}, Bytes(24, 1));
    struct Case {
        const char* name;
        Bytes file;
    };
    auto with32 = [&](size_t at, unsigned value) {
        Bytes b = good;
        put32(b, at, value);
        return b;
    };
    auto with16 = [&](size_t at, unsigned value) {
        Bytes b = good;
        put16(b, at, value);
        return b;
    };
    const Case cases[] = {
        {"empty", {}},
        {"header only", Bytes(good.begin(), good.begin() + 54)},
        {"one byte short", Bytes(good.begin(), good.end() - 1)},
        {"not BM", with16(0, 0x4D43)},
        {"run-length", with32(30, 1)},
        {"bit fields", with32(30, 3)},
        {"16 bits", with16(28, 16)},
        {"2 bits", with16(28, 2)},
        {"top-down", with32(22, static_cast<unsigned>(-2))},
        {"zero height", with32(22, 0)},
        {"negative width", with32(18, static_cast<unsigned>(-4))},
        {"size product overflows", [&] {
             Bytes b = with32(18, 0x7FFFFFFF);
             put32(b, 22, 0x7FFFFFFF);
             return b;
         }()},
        {"OS/2 header", with32(14, 12)},
        {"palette longer than the file", bmpFile(2, 1, 8, greyPalette(4), {0, 0, 0, 0}, 305402420)},
        {"palette cut short", [] {
             Bytes b = bmpFile(2, 1, 8, greyPalette(256), {0, 0, 0, 0});
             b.resize(54 + 100);
             return b;
         }()},
        {"offset past the end", with32(10, 0xFFFFFF00)},
    };
    for (const Case& c : cases) {
        Image image;
        EXPECT_FALSE(image.readBmpMemory(c.file.data(), c.file.size())) << c.name;
    }
}

Bytes bgra(BYTE b, BYTE g, BYTE r, BYTE a) { return {b, g, r, a}; }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(TgaReader, ReversesRowsAndReportsByteOrder)
{
    struct Case {
        const char* name;
        Bytes file;
        int bytesPerPixel;
        bool bgrOrder;
        Bytes pixels;
    };
    const Case cases[] = {
        // Two rows of 2 pixels; the last stored row becomes row 0; RLE is written red first with
        // alpha kept as the fourth byte. Packets: raw 2 pixels, then one pixel repeated twice.
        {"32-bit run-length",
         tgaFile(10, 2, 2, 32, concat({{0x01}, bgra(1, 2, 3, 4), bgra(5, 6, 7, 8), {0x81}, bgra(9, 10, 11, 12)})), 4,
         false, {11, 10, 9, 12, 11, 10, 9, 12, 3, 2, 1, 4, 7, 6, 5, 8}},
        {"24-bit uncompressed", tgaFile(2, 1, 2, 24, {1, 2, 3, 4, 5, 6}), 3, true, {4, 5, 6, 1, 2, 3}},
        // 16 bits: five bits a colour, red from bits 10..14.
        {"16-bit uncompressed", tgaFile(2, 1, 1, 16, {0x1F, 0x7C}), 3, false, {0xF8, 0x00, 0xF8}},
        {"image ID skipped", tgaFile(2, 1, 1, 24, {1, 2, 3}, 5), 3, true, {1, 2, 3}},
        // A run that would pass the last pixel is cut there.
        {"run cut at the end", tgaFile(10, 2, 1, 24, {0x85, 1, 2, 3}), 3, false, {3, 2, 1, 3, 2, 1}},
        // A truncated file still reads; missing pixels are zero (they end up in row 0).
        {"truncated uncompressed", tgaFile(2, 1, 2, 24, {1, 2, 3, 4}), 3, true, {4, 0, 0, 1, 2, 3}},
        {"truncated run-length", tgaFile(10, 1, 2, 24, {0x01, 1, 2, 3}), 3, false, {0, 0, 0, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(image.readTgaMemory(c.file.data(), c.file.size())) << c.name;
        EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel) << c.name;
        EXPECT_EQ(image.bgrOrder, c.bgrOrder) << c.name;
        EXPECT_EQ(image.pixels, c.pixels) << c.name;
    }
}

// A file cut far short of the size its header gives still reads, the rest zero: only the
// largest picture any reader makes bounds what is allocated.
TEST(TgaReader, AFileCutFarShortOfItsHeaderStillReads)
{
    for (int type : {2, 10}) {
        const Bytes stored = type == 2 ? Bytes{1, 2, 3} : Bytes{0x80, 1, 2, 3};
        const Bytes file = tgaFile(type, 1024, 1024, 24, stored);
        Image image;
        ASSERT_TRUE(image.readTgaMemory(file.data(), file.size())) << "type " << type;
        ASSERT_EQ(image.width, 1024);
        ASSERT_EQ(image.height, 1024);
        ASSERT_EQ(image.pixels.size(), 1024u * 1024u * 3u);
        // The first stored pixel ends up first in the last row; everything else is zero.
        const size_t first = 1023u * 1024u * 3u;
        const Bytes expected = type == 2 ? Bytes{1, 2, 3} : Bytes{3, 2, 1};
        EXPECT_EQ(Bytes(image.pixels.begin() + first, image.pixels.begin() + first + 3), expected) << "type " << type;
        size_t nonZero = 0;
        for (BYTE b : image.pixels) {
            nonZero += b != 0;
        }
        EXPECT_EQ(nonZero, 3u) << "type " << type;
    }
}

TEST(TgaReader, SkipsTheColourMapOfATrueColourFile)
{
    Bytes file = tgaFile(2, 1, 1, 24, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3});
    file[1] = 1;   // a colour map is present
    put16(file, 5, 2);  // two entries
    file[7] = 24;  // of 3 bytes each
    Image image;
    ASSERT_TRUE(image.readTgaMemory(file.data(), file.size()));
    EXPECT_EQ(image.pixels, (Bytes{1, 2, 3}));
}

TEST(TgaReader, RefusesOtherKindsAndDepths)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"short header", Bytes(17, 0)},
        {"8-bit true colour", tgaFile(2, 1, 1, 8, {1})},
        {"colour-mapped", tgaFile(1, 1, 1, 8, {0})},
        {"greyscale", tgaFile(3, 1, 1, 8, {0})},
        {"greyscale with alpha", tgaFile(3, 1, 1, 16, {0, 0})},
        {"run-length greyscale", tgaFile(11, 1, 1, 16, {0, 0, 0})},
        {"run-length 16-bit", tgaFile(10, 1, 1, 16, {0, 0, 0})},
        {"zero width", tgaFile(2, 0, 1, 24, {})},
        {"larger than any texture", tgaFile(2, 65535, 65535, 32, {})},
    };
    for (const Case& c : cases) {
        Image image;
        EXPECT_FALSE(image.readTgaMemory(c.file.data(), c.file.size())) << c.name;
    }
}

TEST(JpegReader, GreyAndColourFilesEndWithTheTopRowLast)
{
    struct Case {
        const char* file;
        int bytesPerPixel;
        int width, height;
    };
    const Case cases[] = {
        {"images/jpeg/pillow_hopper_gray.jpg", 1, 128, 128},
        {"images/jpeg/pillow_hopper.jpg", 3, 128, 128},
        {"images/jpeg/ijg_testprog.jpg", 3, 227, 149},
        {"images/jpeg/ldw9981_ALTAQUA.JPG", 3, 320, 240},
    };
    if (!std::filesystem::exists(realData("images/jpeg"))) {
        GTEST_SKIP() << "no real test data at " << realData("images/jpeg");
    }
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(image.readJpeg(realData(c.file).c_str())) << c.file;
        EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel) << c.file;
        EXPECT_EQ(image.width, c.width) << c.file;
        EXPECT_EQ(image.height, c.height) << c.file;
        EXPECT_FALSE(image.bgrOrder) << c.file;
    }
}

// The IJG reference decode (a PPM, top row first) against our rows, which run bottom up.
TEST(JpegReader, MatchesTheReferenceDecode)
{
    Bytes ppm = readFileBytes(realData("images/jpeg/ijg_testimg.ppm"));
    if (ppm.empty()) {
        GTEST_SKIP() << "no real test data";
    }
    // "P6\n227 149\n255\n"
    std::string head(ppm.begin(), ppm.begin() + 15);
    ASSERT_EQ(head, "P6\n227 149\n255\n");
    const BYTE* reference = ppm.data() + 15;
    for (const char* name : {"images/jpeg/ijg_testorig.jpg", "images/jpeg/ijg_testprog.jpg"}) {
        Image image;
        ASSERT_TRUE(image.readJpeg(realData(name).c_str())) << name;
        ASSERT_EQ(image.pixels.size(), 227u * 149u * 3u);
        // Mean difference per byte with our row (148 - y) (bottom-up) and, to show that the
        // order matters, with our row y.
        double bottomUp = 0;
        double topDown = 0;
        for (int y = 0; y < 149; ++y) {
            for (int i = 0; i < 227 * 3; ++i) {
                int theirs = reference[y * 227 * 3 + i];
                bottomUp += std::abs(image.pixels[(148 - y) * 227 * 3 + i] - theirs);
                topDown += std::abs(image.pixels[y * 227 * 3 + i] - theirs);
            }
        }
        bottomUp /= 227.0 * 149 * 3;
        topDown /= 227.0 * 149 * 3;
        // libjpeg 6b's fancy upsampling and the reference's (a later IJG release) differ at sharp
        // colour edges by up to about 30 steps, but by less than one step on average.
        EXPECT_LT(bottomUp, 1.5) << name;
        EXPECT_GT(topDown, 10.0) << name;
    }
}

TEST(JpegReader, CorruptFilesGiveFalseAndTheProcessGoesOn)
{
    Bytes good = readFileBytes(realData("images/jpeg/pillow_hopper.jpg"));
    if (good.empty()) {
        GTEST_SKIP() << "no real test data";
    }
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes badMarker = good;
    badMarker[1] = 0x00;  // no start-of-image marker
    // Cut before the first scan: the stream ends without an image.
    Bytes headerOnly(good.begin(), good.begin() + 150);
    Bytes badFrame = good;
    for (size_t i = 2; i + 9 < badFrame.size(); ++i) {
        if (badFrame[i] == 0xFF && badFrame[i + 1] == 0xC0) {
            badFrame[i + 9] = 9;  // nine colour components in a baseline frame
            break;
        }
    }
    const Case cases[] = {
        {"not a JPEG", badMarker},
        {"ends before the image", headerOnly},
        {"impossible frame", badFrame},
        {"two bytes", {0xFF, 0xD8}},
    };
    for (const Case& c : cases) {
        Image image;
        EXPECT_FALSE(image.readJpegMemory(c.file.data(), c.file.size())) << c.name;
        EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
    // A file cut in its scan data only earns a warning: the picture is still delivered.
    Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    Image image;
    EXPECT_TRUE(image.readJpegMemory(truncated.data(), truncated.size()));
    EXPECT_EQ(image.width, 128);
}

TEST(JpegReader, RefusesAFileOfMoreScansThanAPictureMayHave)
{
    for (const auto& [scans, decodes] : {std::pair{1, true}, {100, true}, {101, false}, {5000, false}}) {
        const Bytes file = jpegOfEmptyScans(scans);
        ASSERT_FALSE(file.empty());
        Image image;
        EXPECT_EQ(image.readJpegMemory(file.data(), file.size()), decodes) << scans << " scans";
        EXPECT_EQ(image.width, decodes ? 16 : 0) << scans << " scans";
    }
}

TEST(ReadImageFile, ChoosesTheReaderByTheLowerCasedExtension)
{
    ScratchFolder folder;
    Bytes bmp = bmpFile(4, 1, 24, {}, Bytes(12, 7));
    Bytes tga = tgaFile(2, 1, 1, 24, {1, 2, 3});
    Bytes jpeg = readFileBytes(realData("images/jpeg/pillow_hopper_gray.jpg"));
    struct Case {
        const char* name;
        const Bytes* content;
        bool reads;
    };
    const Case cases[] = {
        {"upper.BMP", &bmp, true},    {"lower.bmp", &bmp, true},  {"pic.TgA", &tga, true},
        {"dir.x/noext", &bmp, false}, {"pic.png", &bmp, false},   {"bmp", &bmp, false},
        {"pic.bmpx", &bmp, false},    // "bmpx" is not "bmp"
        {"grey.JPEGXL", &jpeg, !jpeg.empty()},  // only the first four characters count
        {"pic.bmp.tga", &bmp, false},  // the last dot decides: a bitmap is no TGA
        {"grey.jpeg", &jpeg, !jpeg.empty()}, {"grey.jpg", &jpeg, !jpeg.empty()},
    };
    for (const Case& c : cases) {
        std::string path = folder.write(c.name, *c.content);
        Image image;
        EXPECT_EQ(image.readImageFile(path.c_str()), c.reads) << c.name;
    }
    Image image;
    EXPECT_FALSE(image.readImageFile((folder.path + "/missing.bmp").c_str()));
}

}  // namespace
