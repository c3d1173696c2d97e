/*
 * Checks the screenshot code from its parts up to the whole. The header, stride and row packing
 * functions are fed plain buffers, the name choice and the file writer work on real files in a
 * scratch directory, and the last test sends a recorded front buffer through
 * Scene::takeScreenshot() and reads the result back. Naming and writing are checked apart, because
 * the writer has to refuse a taken name by itself and not rely on the earlier choice.
 */
#include "scene/screenshot.h"

#include "app/process/globals.h"
#include "scene/scene.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Little-endian, as bitmap files are. The top byte is widened to unsigned first, since shifting an
// int by 24 could reach its sign bit. The caller must make sure that four bytes are there.
std::uint32_t read32(const std::vector<BYTE>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint32_t read16(const std::vector<BYTE>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// A file that cannot be opened gives an empty vector, so the size checks of the callers catch it.
std::vector<BYTE> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A new directory for each test, removed with all its contents at the end. remove_all deletes
// links themselves and not what they point to.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/kalvex-screens-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~ScratchDirectory() { fs::remove_all(path); }
    // The slash belongs to the prefix, because the chosen name is simply the prefix followed by
    // "screen000.bmp" or its like.
    std::string prefix() const { return path.string() + "/"; }
    void touch(int n) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "screen%03d.bmp", n);
        std::ofstream(path / name) << "x";
    }
    fs::path path;
};

TEST(ScreenshotFile, HeadersDescribeABottomUp24BitBitmap)
{
    // The stride is three bytes per pixel rounded up to a multiple of four: 1366 * 3 = 4098
    // becomes 4100, while 800 * 3 = 2400 stays.
    struct SizeCase {
        UINT width, height;
        std::uint32_t stride;
    } cases[] = {{1366, 768, 4100}, {800, 600, 2400}, {1, 1, 4}, {2, 3, 8}, {3, 2, 12}};
    for (const SizeCase& c : cases) {
        EXPECT_EQ(bitmapStride(c.width), c.stride) << c.width;
        std::vector<BYTE> h(bitmapHeaderSize);
        writeBitmapHeaders(h.data(), c.width, c.height);
        const std::uint32_t imageSize = c.stride * c.height;
        EXPECT_EQ(read16(h, 0), 0x4D42u);
        // 54 is the 14-byte file header plus the 40-byte info header; the pixels follow directly.
        EXPECT_EQ(read32(h, 2), 54 + imageSize);
        EXPECT_EQ(read32(h, 6), 0u);
        EXPECT_EQ(read32(h, 10), 54u);
        EXPECT_EQ(read32(h, 14), 40u);
        EXPECT_EQ(read32(h, 18), c.width);
        // A positive height is what marks the rows as stored bottom-up.
        EXPECT_EQ(read32(h, 22), c.height);
        EXPECT_EQ(read16(h, 26), 1u);
        EXPECT_EQ(read16(h, 28), 24u);
        EXPECT_EQ(read32(h, 30), 0u);
        EXPECT_EQ(read32(h, 34), imageSize);
        for (size_t at = 38; at < 54; at += 4) {
            EXPECT_EQ(read32(h, at), 0u) << at;
        }
    }
}

TEST(ScreenshotFile, RowsGoBottomUpAsBlueGreenRedWithZeroPadding)
{
    // Three by two pixels, rows 16 bytes apart (a pitch wider than the pixels).
    const int pitch = 16;
    // The filler makes the four unused bytes at the end of each row visible if the packing steps
    // by the width instead of the pitch.
    std::vector<BYTE> bits(pitch * 2, 0xEE);
    auto pixel = [&](int x, int y, DWORD argb) {
        for (int k = 0; k < 4; ++k) {
            // Lowest byte first: 0xFF010203 is stored as 03 02 01 FF. Packing therefore keeps the
            // first three bytes and drops the alpha.
            bits[y * pitch + 4 * x + k] = static_cast<BYTE>(argb >> (8 * k));
        }
    };
    pixel(0, 0, 0xFF010203);
    pixel(1, 0, 0xFF040506);
    pixel(2, 0, 0xFF070809);
    pixel(0, 1, 0x80A0B0C0);
    pixel(1, 1, 0x80D0E0F0);
    pixel(2, 1, 0x80112233);
    // Filled with a non-zero value, so the three padding bytes after 9 bytes of pixels must really
    // be written as zero.
    std::vector<BYTE> rows(12 * 2, 0x55);
    packBitmapRows(bits.data(), pitch, 3, 2, rows.data());
    const std::vector<BYTE> expected = {
        // bottom picture row first
        0xC0, 0xB0, 0xA0, 0xF0, 0xE0, 0xD0, 0x33, 0x22, 0x11, 0, 0, 0,
        0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0, 0, 0,
    };
    EXPECT_EQ(rows, expected);
}

TEST(ScreenshotFile, NamesTakeTheFirstFreeNumberAndReuseTheLast)
{
    ScratchDirectory dir;
    char name[300];
    ASSERT_TRUE(chooseScreenshotName(dir.prefix().c_str(), name, sizeof name));
    EXPECT_EQ(std::string(name), dir.prefix() + "screen000.bmp");

    for (int n = 0; n <= 4; ++n) {
        dir.touch(n);
    }
    // A gap is filled before the numbering goes on: with 0, 1, 3 and 4 present the answer is 2,
    // and once that exists, 5.
    fs::remove(dir.path / "screen002.bmp");
    ASSERT_TRUE(chooseScreenshotName(dir.prefix().c_str(), name, sizeof name));
    EXPECT_EQ(std::string(name), dir.prefix() + "screen002.bmp");
    dir.touch(2);
    ASSERT_TRUE(chooseScreenshotName(dir.prefix().c_str(), name, sizeof name));
    EXPECT_EQ(std::string(name), dir.prefix() + "screen005.bmp");

    // With 0 to 998 all taken, 998 is handed out again, and 999 is never used.
    for (int n = 5; n <= 998; ++n) {
        dir.touch(n);
    }
    ASSERT_TRUE(chooseScreenshotName(dir.prefix().c_str(), name, sizeof name));
    EXPECT_EQ(std::string(name), dir.prefix() + "screen998.bmp");
    EXPECT_FALSE(fs::exists(dir.path / "screen999.bmp"));

    // A name that does not fit is refused rather than cut short.
    char tiny[8];
    EXPECT_FALSE(chooseScreenshotName(dir.prefix().c_str(), tiny, sizeof tiny));
}

TEST(ScreenshotFile, AnythingUnderANameTakesIt)
{
    ScratchDirectory dir;
    // The link's target does not exist, so a check that follows links would call the name free.
    fs::create_symlink(dir.path / "nowhere" / "stolen.bmp", dir.path / "screen000.bmp");
    // Opening a pipe for reading waits for a writer, so a probe that opened the file would hang
    // here.
    ASSERT_EQ(mkfifo((dir.path / "screen001.bmp").c_str(), 0644), 0);
    fs::create_directory(dir.path / "screen002.bmp");
    fs::create_symlink("screen000.bmp", dir.path / "screen003.bmp");
    // A write-only file: opening it for reading fails for anyone but root.
    dir.touch(4);
    fs::permissions(dir.path / "screen004.bmp", fs::perms::owner_write);
    char name[300];
    ASSERT_TRUE(chooseScreenshotName(dir.prefix().c_str(), name, sizeof name));
    EXPECT_EQ(std::string(name), dir.prefix() + "screen005.bmp");
}

TEST(ScreenshotFile, WritingNeverFollowsALinkNorReplacesAnything)
{
    ScratchDirectory dir;
    const BYTE rows[4] = {1, 2, 3, 0};
    const fs::path link = dir.path / "screen000.bmp";
    fs::create_symlink(dir.path / "stolen.bmp", link);
    std::ofstream(dir.path / "screen001.bmp") << "x";
    // Without replace the link counts as a taken name; with it the write fails. Either way the
    // link stays and its target is not created.
    for (bool replace : {false, true}) {
        EXPECT_EQ(writeBitmapFile(link.c_str(), rows, 1, 1, replace),
                  replace ? ScreenshotWrite::failed : ScreenshotWrite::nameTaken);
    }
    EXPECT_EQ(writeBitmapFile((dir.path / "screen001.bmp").c_str(), rows, 1, 1, false), ScreenshotWrite::nameTaken);
    EXPECT_FALSE(fs::exists(dir.path / "stolen.bmp"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(dir.path / "screen001.bmp").size(), 1u);
    // The last number replaces a file (and only a file) when it is asked to.
    EXPECT_EQ(writeBitmapFile((dir.path / "screen001.bmp").c_str(), rows, 1, 1, true), ScreenshotWrite::written);
    // 54 bytes of headers plus one row of 4: three for the pixel and one of padding.
    EXPECT_EQ(readFile(dir.path / "screen001.bmp").size(), 58u);
    EXPECT_EQ(writeBitmapFile((dir.path / "screen002.bmp").c_str(), rows, 1, 1, false), ScreenshotWrite::written);
    EXPECT_EQ(readFile(dir.path / "screen002.bmp").size(), 58u);
    // No temporary file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 3);
}

TEST(ScreenshotFile, TakeScreenshotWritesTheDisplayModeSizedFrontBuffer)
{
    test::ScopedRecordingDevice recorder;
    recorder->displayMode.Width = 5;
    recorder->displayMode.Height = 3;
    recorder->frontBuffer.resize(15);
    for (size_t i = 0; i < 15; ++i) {
        // Each pixel gets its own value with three different channels: i = 14 gives 0x0E1C2A.
        // Swapped channels or shifted pixels would show.
        recorder->frontBuffer[i] = 0xFF000000u | DWORD(i * 0x010203u);
    }
    ScratchDirectory dir;
    char* previous = getcwd(nullptr, 0);
    // takeScreenshot() writes to the working directory, so the test moves into the scratch
    // directory and leaves it again before it is removed.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    {
        Scene scene;
        scene.takeScreenshot();
        // The second shot finds screen000.bmp taken and goes to screen001.bmp; with an unchanged
        // front buffer the two files must be equal.
        scene.takeScreenshot();
    }
    ASSERT_EQ(chdir(previous), 0);
    std::free(previous);

    std::vector<BYTE> file = readFile(dir.path / "screen000.bmp");
    // 5 pixels take 15 bytes, padded to 16, so the file has 54 + 48 = 102 bytes. Fatal, because
    // the loops below index into it.
    ASSERT_EQ(file.size(), 54u + 16 * 3);
    EXPECT_EQ(read32(file, 18), 5u);
    EXPECT_EQ(read32(file, 22), 3u);
    // File row 0 is the screen's bottom row (y = 2); pixel (x, y) was i = 5y + x.
    for (int row = 0; row < 3; ++row) {
        for (int x = 0; x < 5; ++x) {
            DWORD argb = recorder->frontBuffer[(2 - row) * 5 + x];
            size_t at = 54 + row * 16 + 3 * x;
            EXPECT_EQ(file[at], BYTE(argb));
            EXPECT_EQ(file[at + 1], BYTE(argb >> 8));
            EXPECT_EQ(file[at + 2], BYTE(argb >> 16));
        }
        EXPECT_EQ(file[54 + row * 16 + 15], 0);
    }
    EXPECT_EQ(readFile(dir.path / "screen001.bmp"), file);
    // The surface was given back.
    EXPECT_EQ(recorder->liveObjects, 0);
}

}  // namespace
