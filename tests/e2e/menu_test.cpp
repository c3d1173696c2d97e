// The settings menu as a user meets it: the real program on a private X server, driven with
// xdotool. Screenshot frames (F12) end before the help and the menu are drawn, so pictures with
// either are read from the X server itself; the 3D picture is read from the screenshot files.
#include "support/process_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double startSeconds = 90;  // every model and texture is loaded on a software renderer

// A 24-bit picture, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x); }
};

std::uint32_t readLittle(const std::vector<std::uint8_t>& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

// Reads an uncompressed 24-bit bitmap file (bottom-up or top-down rows).
bool readBitmap(const std::filesystem::path& path, Picture* picture)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || readLittle(bytes, 28, 2) != 24) {
        return false;
    }
    const std::uint32_t offset = readLittle(bytes, 10, 4);
    const int width = static_cast<int>(readLittle(bytes, 18, 4));
    const int rawHeight = static_cast<std::int32_t>(readLittle(bytes, 22, 4));
    const int height = std::abs(rawHeight);
    const std::size_t pitch = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    if (width <= 0 || height <= 0 || offset + pitch * static_cast<std::size_t>(height) > bytes.size()) {
        return false;
    }
    picture->width = width;
    picture->height = height;
    picture->rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const int fileRow = rawHeight > 0 ? height - 1 - y : y;
        const std::uint8_t* row = bytes.data() + offset + pitch * static_cast<std::size_t>(fileRow);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = picture->rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
        }
    }
    return true;
}

// A rectangle of the window's client area in pixels (the 800 x 600 text grid: column c starts at
// x = 11c, row r at y = 16r).
struct Area {
    int left, top, right, bottom;
};
constexpr Area wholeBelowRate{0, 24, 800, 600};
// The menu box of the program's 24 lines: frame columns 11 and 62, frame rows 5 and 30.
constexpr Area menuBox{121, 80, 698, 496};

struct Offset {
    int x = 0;
    int y = 0;
};

int differingPixels(const Picture& a, const Picture& b, Offset origin, Area area)
{
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const int sx = origin.x + x;
            const int sy = origin.y + y;
            if (sx < 0 || sy < 0 || sx >= a.width || sy >= a.height || sx >= b.width || sy >= b.height) {
                continue;
            }
            const std::uint8_t* p = a.at(sx, sy);
            const std::uint8_t* q = b.at(sx, sy);
            if (std::abs(p[0] - q[0]) > 24 || std::abs(p[1] - q[1]) > 24 || std::abs(p[2] - q[2]) > 24) {
                ++count;
            }
        }
    }
    return count;
}

// Mean row (client pixels) of the red text pixels inside the menu box, -1 when there are none.
double redTextRow(const Picture& picture, Offset origin)
{
    double sum = 0;
    int count = 0;
    for (int y = menuBox.top; y < menuBox.bottom; ++y) {
        for (int x = menuBox.left; x < menuBox.right; ++x) {
            const std::uint8_t* p = picture.at(origin.x + x, origin.y + y);
            // Red glyph pixels saturate red over the halved background and leave green and blue dark.
            if (p[0] >= 230 && p[1] < 150 && p[2] < 150) {
                sum += y;
                ++count;
            }
        }
    }
    return count >= 10 ? sum / count : -1;
}

// The virtual-key code of each xdotool key name used here, as the program's key lines give it.
std::string keyLine(const std::string& name, bool down)
{
    static const std::pair<const char*, int> codes[] = {{"Escape", 0x1B}, {"Down", 0x28}, {"F1", 0x70},
                                                        {"F12", 0x7B},    {"ctrl", 0x11}, {"h", 'H'},
                                                        {"l", 'L'},       {"v", 'V'}};
    for (const auto& [key, code] : codes) {
        if (name == key) {
            char line[40];
            std::snprintf(line, sizeof line, "trace: key 0x%02X %s", code, down ? "down" : "up");
            return line;
        }
    }
    ADD_FAILURE() << "no code for the key " << name;
    return {};
}

// Every step waits for the program's own trace lines (KALVEX_TRACE_FRAMES=1): the key, button or
// move applied, then whole frames drawn after it. No step waits for a time, so a busy machine
// only makes the test slower.
class Menu : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!display.running()) {
            GTEST_SKIP() << "Xvfb could not be started";
        }
        scratch.copyRunTimeFiles();
        prepareFiles();
        ASSERT_TRUE(runner.start(KALVEX_BINARY, {}, scratch.path(),
                                 {"KALVEX_NO_DIALOGS=1", "KALVEX_TRACE=1", "KALVEX_TRACE_FRAMES=1"}));
        window = runner.waitForWindow("020_Kalvex", startSeconds);
        ASSERT_FALSE(window.empty()) << runner.standardError();
        // The window appears before the scene is built and moves to its place while the device is
        // made: its first frames are drawn where it stays.
        ASSERT_TRUE(runner.waitForTrace(0, {}, 2, startSeconds)) << runner.standardError();
        std::string geometry;
        ASSERT_TRUE(runner.xdotool("getwindowgeometry --shell " + window, &geometry));
        std::istringstream lines(geometry);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("X=", 0) == 0) {
                origin.x = std::stoi(line.substr(2));
            } else if (line.rfind("Y=", 0) == 0) {
                origin.y = std::stoi(line.substr(2));
            }
        }
    }

    void TearDown() override
    {
        if (!window.empty()) {
            runner.xdotool("windowfocus --sync " + window + " key Escape");
            runner.waitForExit(30);
        }
    }

    // Runs xdotool on the focused window, then waits until the program applied `lines` in order
    // and drew `frames` frames after the last.
    bool drive(const std::string& actions, const std::vector<std::string>& lines, int frames)
    {
        const std::size_t from = runner.standardError().size();
        if (!runner.xdotool("windowfocus --sync " + window + " " + actions)) {
            ADD_FAILURE() << "xdotool " << actions;
            return false;
        }
        if (!runner.waitForTrace(from, lines, frames, startSeconds)) {
            ADD_FAILURE() << "the program did not apply " << actions << "\n" << runner.standardError();
            return false;
        }
        return true;
    }
    // Presses and releases a key (xdotool name); a frame sees it held (the program holds back a
    // release that arrives with its press) and one more frame is drawn after the release.
    void hold(const std::string& key)
    {
        ASSERT_TRUE(drive("keydown " + key + " keyup " + key, {keyLine(key, true), keyLine(key, false)}, 1));
    }
    // Moves the mouse onto a client pixel, lets a frame see it there, then clicks.
    void clickAt(int x, int y)
    {
        // By way of the pixel beside it, so that there is a move even when the cursor is there already.
        const std::string target = std::to_string(origin.x + x) + " " + std::to_string(origin.y + y);
        ASSERT_TRUE(drive("mousemove " + std::to_string(origin.x + x + 1) + " " + std::to_string(origin.y + y) +
                              " mousemove " + target,
                          {"trace: mouse at " + std::to_string(x) + " " + std::to_string(y)}, 1));
        ASSERT_TRUE(drive("mousedown 1 mouseup 1", {"trace: button left down", "trace: button left up"}, 1));
    }
    // The grid cell's middle in client pixels.
    static int columnX(int column) { return 11 * column + 8; }
    static int rowY(int row) { return 16 * row + 8; }

    // Holds F12 for one frame (which writes a file), then reads the newest screenshot: every
    // frame that wrote one has ended once the release is applied.
    bool screenshot(Picture* picture)
    {
        const std::size_t before = screenshotFiles().size();
        if (!drive("keydown F12", {keyLine("F12", true)}, 1) || !drive("keyup F12", {keyLine("F12", false)}, 0)) {
            return false;
        }
        std::vector<std::filesystem::path> files = screenshotFiles();
        if (files.size() <= before) {
            return false;
        }
        std::sort(files.begin(), files.end());
        return readBitmap(files.back(), picture);
    }
    std::vector<std::filesystem::path> screenshotFiles() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("screen", 0) == 0 && entry.path().extension() == ".bmp") {
                files.push_back(entry.path());
            }
        }
        return files;
    }
    // The X server's picture of the whole screen, taken while `key` (if any) is held, once two
    // frames have been drawn in that state: the first of them is on the screen, since the second
    // asked the server for the cursor after it.
    bool capture(Picture* picture, const std::string& key = "")
    {
        if (key.empty() ? !runner.waitForTrace(runner.standardError().size(), {}, 2, startSeconds)
                        : !drive("keydown " + key, {keyLine(key, true)}, 2)) {
            return false;
        }
        const std::filesystem::path file = scratch.path() / "root.bmp";
        const std::string capture = "DISPLAY=" + display.name() + " import -window root -depth 8 -type TrueColor BMP3:" +
                                    file.string() + " 2>/dev/null";
        const bool captured = std::system(capture.c_str()) == 0;
        if (!key.empty() && !drive("keyup " + key, {keyLine(key, false)}, 1)) {
            return false;
        }
        return captured && readBitmap(file, picture);
    }

    // Changes the run-time files before the program starts.
    virtual void prepareFiles() {}

    test::VirtualDisplay display;
    test::ScratchDirectory scratch;
    test::ProcessRunner runner{display.name()};
    std::string window;
    Offset origin;
};

TEST_F(Menu, ShownAtStartAndTheArrowsMoveTheRedLine)
{
    // The red line is the title, on row 6.
    Picture start;
    ASSERT_TRUE(capture(&start));
    const double startRow = redTextRow(start, origin);
    ASSERT_GE(startRow, 0) << "no red line in the menu box";
    EXPECT_NEAR(startRow, 16 * 6 + 8, 8);
    // Down twice: past the blank line onto "Per pixel lighting", two rows lower.
    hold("Down");
    hold("Down");
    Picture moved;
    ASSERT_TRUE(capture(&moved));
    EXPECT_NEAR(redTextRow(moved, origin) - startRow, 32, 4);
    // F1 hides the whole box.
    hold("F1");
    Picture hidden;
    ASSERT_TRUE(capture(&hidden));
    EXPECT_LT(redTextRow(hidden, origin), 0);
    EXPECT_GT(differingPixels(moved, hidden, origin, menuBox), 2000);
}

TEST_F(Menu, ClickShowsTheShadowVolumesAndTheKeyHidesThem)
{
    // Stop the light so that the pictures can be compared: "light moving" is line 17, row 23.
    clickAt(columnX(14), rowY(23));
    hold("F1");
    Picture without;
    ASSERT_TRUE(screenshot(&without));
    hold("F1");
    // "Show shadow volume" is line 4, row 10.
    clickAt(columnX(14), rowY(10));
    hold("F1");
    Picture with;
    ASSERT_TRUE(screenshot(&with));
    hold("v");
    Picture back;
    ASSERT_TRUE(screenshot(&back));
    EXPECT_GT(differingPixels(without, with, origin, wholeBelowRate), 500);
    EXPECT_LT(differingPixels(without, back, origin, wholeBelowRate), 100);
}

// Clicks of no length at all (press and release in one burst, usually read by the program in one
// go between two frames) each flip the line they hit, as a key tap would.
TEST_F(Menu, EveryZeroLengthClickFlipsTheLine)
{
    // The value column of "Show shadow volume" (line 4, row 10): ": OFF V" or ": ON V".
    const Area value{columnX(49), 16 * 10, columnX(56), 16 * 11};
    Picture before;
    ASSERT_TRUE(capture(&before));
    for (int click = 1; click <= 6; ++click) {
        clickAt(columnX(14), rowY(10));
        Picture after;
        ASSERT_TRUE(capture(&after));
        EXPECT_GT(differingPixels(before, after, origin, value), 20) << "click " << click << " was lost";
        before = after;
    }
}

TEST_F(Menu, ControlLSwitchesTheMenuText)
{
    // A still light keeps the scene behind the box unchanged.
    clickAt(columnX(14), rowY(23));
    Picture english;
    ASSERT_TRUE(capture(&english));
    ASSERT_TRUE(drive("keydown ctrl keydown l keyup l keyup ctrl",
                      {keyLine("ctrl", true), keyLine("l", true), keyLine("l", false), keyLine("ctrl", false)}, 1));
    Picture slovak;
    ASSERT_TRUE(capture(&slovak));
    EXPECT_GT(differingPixels(english, slovak, origin, menuBox), 300);
    // Each menu keeps its own selected line: "light moving" in the English one, the title in the
    // Slovak one, which has not run before.
    EXPECT_NEAR(redTextRow(english, origin), 16 * 23 + 8, 8);
    EXPECT_NEAR(redTextRow(slovak, origin), 16 * 6 + 8, 8);
}

TEST_F(Menu, HoldingHShowsTheHelpPanel)
{
    // With the menu shown, H would become the selected line's key; hidden, it only shows the help.
    clickAt(columnX(14), rowY(23));
    hold("F1");
    Picture plain;
    Picture help;
    ASSERT_TRUE(capture(&plain));
    ASSERT_TRUE(capture(&help, "h"));
    // The panel darkens the rectangle x 10..720, y 45..370 of the window and carries the help lines.
    const Area panel{12, 48, 718, 368};
    EXPECT_GT(differingPixels(plain, help, origin, panel), 5000);
    // Outside it nothing changes.
    const Area below{0, 380, 800, 600};
    EXPECT_LT(differingPixels(plain, help, origin, below), 200);
}

// Full screen at 800 x 600 on a server whose only mode is 1024 x 768: the whole picture is shown,
// scaled by 1.28 to fill the display (the same aspect, so no bars), and the cursor is mapped onto
// it, so a click on a menu line still hits that line.
class FullScreenMenu : public Menu {
protected:
    void prepareFiles() override
    {
        const std::filesystem::path settings = scratch.path() / "data" / "init.txt";
        std::ifstream in(settings);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::size_t at = text.find("fullscreen = no");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 15, "fullscreen = yes");
        std::ofstream(settings, std::ios::binary) << text;
    }

    // A client pixel's place on the display: the first display pixel that maps back onto it.
    static int shown(int client, int clientSize, int displaySize)
    {
        return (client * displaySize + clientSize - 1) / clientSize;
    }
};

TEST_F(FullScreenMenu, ThePictureFitsTheDisplayAndClicksHitTheMenuLines)
{
    Picture start;
    ASSERT_TRUE(capture(&start));
    ASSERT_EQ(start.width, 1024);
    ASSERT_EQ(origin.x, 0);
    ASSERT_EQ(origin.y, 0);
    // The red title (row 6, from column 12) scaled by 1.28: all of it on the screen, where the
    // scale puts it.
    long count = 0, rows = 0;
    int left = start.width, right = -1;
    for (int y = 0; y < start.height; ++y) {
        for (int x = 0; x < start.width; ++x) {
            const std::uint8_t* p = start.at(x, y);
            if (p[0] >= 230 && p[1] < 150 && p[2] < 150) {
                ++count;
                rows += y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GT(count, 50) << "no red title on the screen";
    EXPECT_NEAR(static_cast<double>(rows) / count, (16 * 6 + 8) * 1.28, 10);
    EXPECT_NEAR(left, 11 * 12 * 1.28, 8);
    EXPECT_LT(right, 62 * 11 * 1.28);
    // The rate line at the top left is on the screen: bright digits in the first rows.
    int bright = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 80; ++x) {
            bright += start.at(x, y)[0] > 200 && start.at(x, y)[1] > 200 && start.at(x, y)[2] > 200;
        }
    }
    EXPECT_GT(bright, 20) << "the rate line is off the screen";

    // A click on "Show shadow volume" (line 4, row 10) at its place on the display reaches the
    // program at the line's client pixel, and flips the line.
    const int x = columnX(14), y = rowY(10);
    const std::string target = std::to_string(shown(x, 800, 1024)) + " " + std::to_string(shown(y, 600, 768));
    ASSERT_TRUE(drive("mousemove " + std::to_string(shown(x, 800, 1024) + 2) + " " + std::to_string(shown(y, 600, 768)) +
                          " mousemove " + target,
                      {"trace: mouse at " + std::to_string(x) + " " + std::to_string(y)}, 1));
    ASSERT_TRUE(drive("mousedown 1 mouseup 1", {"trace: button left down", "trace: button left up"}, 1));
    Picture after;
    ASSERT_TRUE(capture(&after));
    const Area value{shown(columnX(49), 800, 1024), shown(16 * 10, 600, 768), shown(columnX(56), 800, 1024),
                     shown(16 * 11, 600, 768)};
    EXPECT_GT(differingPixels(start, after, Offset{}, value), 30) << "the click missed its line";
}

// Full screen at 600 x 600 on the 1024 x 768 server: a picture of another shape than the display
// is fitted to its height and centred, with black bars of 128 pixels at both sides; a screenshot
// (F12) is the display's size with the picture where the screen shows it.
class FullScreenOtherShape : public FullScreenMenu {
protected:
    void prepareFiles() override
    {
        FullScreenMenu::prepareFiles();
        const std::filesystem::path settings = scratch.path() / "data" / "init.txt";
        std::ifstream in(settings);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        for (const char* key : {"width = 800", "height = 600"}) {
            const std::size_t at = text.find(key);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, std::string(key).size(), std::string(key).substr(0, std::string(key).find('=') + 2) + "600");
        }
        std::ofstream(settings, std::ios::binary) << text;
    }

    // Share of nearly black pixels in columns [left, right) of the whole height.
    static double blackShare(const Picture& p, int left, int right)
    {
        long black = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = left; x < right; ++x) {
                const std::uint8_t* c = p.at(x, y);
                black += c[0] < 8 && c[1] < 8 && c[2] < 8;
            }
        }
        return static_cast<double>(black) / (static_cast<double>(right - left) * p.height);
    }
};

TEST_F(FullScreenOtherShape, ThePictureIsCentredBetweenBarsOnTheScreenAndInTheScreenshot)
{
    hold("F1");  // the menu away, so that the room fills the picture
    Picture screen, file;
    ASSERT_TRUE(capture(&screen));
    ASSERT_TRUE(screenshot(&file));
    for (const Picture* p : {&screen, &file}) {
        const char* what = p == &screen ? "screen" : "screenshot";
        ASSERT_EQ(p->width, 1024) << what;
        ASSERT_EQ(p->height, 768) << what;
        EXPECT_GT(blackShare(*p, 0, 126), 0.99) << what << ": the left bar";
        EXPECT_GT(blackShare(*p, 898, 1024), 0.99) << what << ": the right bar";
        // The picture's own edge columns and its middle show the room.
        EXPECT_LT(blackShare(*p, 130, 160), 0.2) << what << ": the picture's left edge";
        EXPECT_LT(blackShare(*p, 864, 894), 0.2) << what << ": the picture's right edge";
        EXPECT_LT(blackShare(*p, 400, 624), 0.1) << what << ": the picture's middle";
    }
}

}  // namespace
