// The demonstration as a user sees it: the real program on a private X server, driven with keys,
// photographed with F12. The pictures are compared by regions, never pixel by pixel.
#include "support/process_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double startSeconds = 60;  // every model and texture on a software renderer
constexpr double shotSeconds = 30;

// A screenshot file read back: 24-bit bottom-up rows, as the program writes them.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    bool read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
            return false;
        }
        width = static_cast<int>(read32(18));
        height = static_cast<int>(read32(22));
        return width > 0 && height > 0 && bytes.size() >= 54 + stride() * static_cast<size_t>(height);
    }
    std::uint32_t read32(size_t at) const
    {
        return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t(bytes[at + 3]) << 24);
    }
    size_t stride() const { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }
    // Red, green and blue at (x, y), row 0 at the top of the screen, as 0xRRGGBB.
    std::uint32_t rgb(int x, int y) const
    {
        const size_t at = 54 + static_cast<size_t>(height - 1 - y) * stride() + static_cast<size_t>(x) * 3;
        return (std::uint32_t(bytes[at + 2]) << 16) | (std::uint32_t(bytes[at + 1]) << 8) | bytes[at];
    }
    // Sum of red, green and blue at (x, y), row 0 at the top of the screen.
    int brightness(int x, int y) const
    {
        const size_t at = 54 + static_cast<size_t>(height - 1 - y) * stride() + static_cast<size_t>(x) * 3;
        return bytes[at] + bytes[at + 1] + bytes[at + 2];
    }
};

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

class DemoScreenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!display.running()) {
            GTEST_SKIP() << "Xvfb could not be started";
        }
        scratch.copyRunTimeFiles();
        ASSERT_TRUE(runner.start(KALVEX_BINARY, arguments(), scratch.path(), {"KALVEX_NO_DIALOGS=1", "KALVEX_TRACE=1", "KALVEX_TRACE_FRAMES=1"}));
        window = runner.waitForWindow("020_Kalvex", startSeconds);
        ASSERT_FALSE(window.empty()) << runner.standardError();
        // The window moves to its place before the scene is built; its first frame is drawn there.
        ASSERT_TRUE(runner.waitForTrace(0, {"scene ready, windowed 800x600"}, 1, startSeconds)) << runner.standardError();
        std::string geometry;
        ASSERT_TRUE(runner.xdotool("getwindowgeometry --shell " + window, &geometry));
        client.x = number(geometry, "X=");
        client.y = number(geometry, "Y=");
        client.width = number(geometry, "WIDTH=");
        client.height = number(geometry, "HEIGHT=");
        ASSERT_EQ(client.width, 800) << geometry;
        ASSERT_EQ(client.height, 600) << geometry;
    }

    // The program's command line.
    virtual std::vector<std::string> arguments() const { return {}; }

    void TearDown() override
    {
        if (!window.empty()) {
            runner.pressKeys(window, "Escape");
            EXPECT_TRUE(runner.waitForExit(shotSeconds)) << runner.standardError();
            EXPECT_EQ(runner.exitStatus(), 0) << runner.standardError();
        }
    }

    static int number(const std::string& text, const std::string& key)
    {
        const size_t at = text.find(key);
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size()));
    }

    // The light and the camera move by the time the program measures: the test lets that time
    // pass, and at least `frames` frames with it, so that a slow machine shows the same motion.
    void letRun(double seconds, int frames)
    {
        const std::size_t from = runner.standardError().size();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ASSERT_TRUE(runner.waitForTrace(from, {}, frames, shotSeconds)) << runner.standardError();
    }

    // Holds a key (xdotool name, virtual-key code `code`) from the frame that sees it for the time.
    void hold(const std::string& key, int code, double seconds)
    {
        std::size_t from = runner.standardError().size();
        ASSERT_TRUE(runner.xdotool("windowfocus --sync " + window + " keydown " + key));
        ASSERT_TRUE(runner.waitForTrace(from, {keyLine(code, true)}, 1, shotSeconds)) << runner.standardError();
        letRun(seconds, 10);
        from = runner.standardError().size();
        ASSERT_TRUE(runner.xdotool("keyup " + key));
        ASSERT_TRUE(runner.waitForTrace(from, {keyLine(code, false)}, 1, shotSeconds)) << runner.standardError();
    }

    // Presses and releases a key and waits for a frame after the release.
    void tap(const std::string& key, int code)
    {
        const std::size_t from = runner.standardError().size();
        ASSERT_TRUE(runner.pressKeys(window, key));
        ASSERT_TRUE(runner.waitForTrace(from, {keyLine(code, true), keyLine(code, false)}, 1, shotSeconds))
            << runner.standardError();
    }

    static std::string keyLine(int code, bool down)
    {
        char line[40];
        std::snprintf(line, sizeof line, "trace: key 0x%02X %s", code, down ? "down" : "up");
        return line;
    }

    // Holds F12 until one more complete screenshot file exists, and reads the newest.
    Picture screenshot()
    {
        Picture picture;
        const int before = shots();
        EXPECT_TRUE(runner.xdotool("windowfocus --sync " + window + " keydown F12"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(shotSeconds);
        while (shots() <= before + 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(runner.xdotool("keyup F12"));
        // Files numbered below the highest one are complete: their frame is over.
        const int newest = shots() - 2;
        EXPECT_GE(newest, before) << "no screenshot was written";
        char name[32];
        std::snprintf(name, sizeof name, "screen%03d.bmp", newest < 0 ? 0 : newest);
        EXPECT_TRUE(picture.read(scratch.path() / name)) << name;
        return picture;
    }

    int shots() const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            const std::string name = entry.path().filename().string();
            count += name.rfind("screen", 0) == 0 && entry.path().extension() == ".bmp";
        }
        return count;
    }

    // Share of the window's pixels for which `test(brightness)` holds.
    template <class Test>
    double share(const Picture& p, Test test) const
    {
        long counted = 0;
        for (int y = client.y; y < client.y + client.height; ++y) {
            for (int x = client.x; x < client.x + client.width; ++x) {
                counted += test(p.brightness(x, y), x, y);
            }
        }
        return static_cast<double>(counted) / (static_cast<double>(client.width) * client.height);
    }

    test::VirtualDisplay display;
    test::ScratchDirectory scratch;
    test::ProcessRunner runner{display.name()};
    std::string window;
    Area client;
};

TEST_F(DemoScreenshots, ShowTheRoomTheShadowAndANewViewAfterMoving)
{
    // The menu away and the light unattenuated ('N'), so that lit floor stands out from shadow
    // everywhere; the light circles the boxes at 30 degrees a second from the front, and after
    // five seconds stands behind them, throwing their shadows towards the eye.
    tap("F1", 0x70);
    tap("n", 'N');
    letRun(5, 20);
    const Picture first = screenshot();
    ASSERT_EQ(first.width, 1024);
    ASSERT_EQ(first.height, 768);
    // The room fills the window: hardly a pixel is left black.
    EXPECT_LT(share(first, [](int b, int, int) { return b < 6; }), 0.02);

    // A moment later the light stands elsewhere on its circle: where the boxes' shadows moved to,
    // the floor keeps only its ambient light, less than 40 % of what it had lit; where they left,
    // the reverse (the shadows together cover about 3 % of the window). The changing angle of the
    // light alone changes no pixel that much.
    letRun(1.5, 5);
    const Picture later = screenshot();
    const double darkened =
        share(later, [&](int b, int x, int y) { return b * 10 < first.brightness(x, y) * 4; });
    const double brightened =
        share(first, [&](int b, int x, int y) { return b * 10 < later.brightness(x, y) * 4; });
    EXPECT_GT(darkened, 0.01) << "no shadow came";
    EXPECT_GT(brightened, 0.01) << "no shadow left";
    EXPECT_LT(darkened + brightened, 0.5) << "more than the shadows changed";

    // Turning the camera shows another view of the room.
    hold("Left", 0x25, 1.0);
    const Picture turned = screenshot();
    const double changed =
        share(turned, [&](int b, int x, int y) { return std::abs(b - later.brightness(x, y)) > 30; });
    EXPECT_GT(changed, 0.3) << "the view did not change";
    EXPECT_LT(share(turned, [](int b, int, int) { return b < 6; }), 0.02);
}

// Started in the stencil view with the eye in the crate's shadow and depth-pass counting; then
// F5 to automatic counting, F3 back to the home view, F2 to the silhouettes and to the normal view.
class LearnerViewScreenshots : public DemoScreenshots {
protected:
    std::vector<std::string> arguments() const override
    {
        return {"--view", "stencil", "--eye", "shadow", "--shadows", "depth-pass"};
    }

    // The stencil view's colours over whatever picture: three quarters of the band's colour.
    static bool warning(std::uint32_t c) { return (c >> 16) >= 185 && ((c >> 8) & 0xff) <= 95 && (c & 0xff) <= 70; }
    static bool inVolumes(std::uint32_t c)
    {
        const int r = c >> 16, g = (c >> 8) & 0xff, b = c & 0xff;
        const bool one = b >= 185 && r <= 95 && g >= 80 && g <= 155;
        const bool two = g >= 170 && r <= 90 && b <= 105;
        return one || two;
    }
    static bool silhouette(std::uint32_t c) { return c == 0xffff40; }

    // A key pressed, then the picture a few frames later.
    Picture afterKey(const std::string& key, int code)
    {
        tap(key, code);
        letRun(0.5, 5);
        return screenshot();
    }

    template <class Test>
    double shareOf(const Picture& p, Test test) const
    {
        return share(p, [&](int, int x, int y) { return test(p.rgb(x, y)); });
    }
};

TEST_F(LearnerViewScreenshots, StencilViewShowsDepthPassFailingInTheShadowAndTheKeysMoveOn)
{
    // The menu away; the eye inside the volumes: depth-pass counts every pixel short, and the
    // warning colour covers much of the view.
    const Picture depthPass = afterKey("F1", 0x70);
    EXPECT_GT(shareOf(depthPass, warning), 0.2);
    EXPECT_EQ(shareOf(depthPass, silhouette), 0);

    // Automatic counting takes depth-fail there: no wrong count, the shadow seen from inside.
    const Picture automatic = afterKey("F5", 0x74);
    EXPECT_LT(shareOf(automatic, warning), 0.002);
    EXPECT_GT(shareOf(automatic, inVolumes), 0.2);

    // Back to where the eye was (the home view), the light moving again: a few shadows.
    const Picture home = afterKey("F3", 0x72);
    EXPECT_LT(shareOf(home, warning), 0.002);
    EXPECT_GT(shareOf(home, inVolumes), 0.005);
    EXPECT_LT(shareOf(home, inVolumes), 0.3);

    // The silhouettes view: bright lines, no count colours.
    const Picture lines = afterKey("F2", 0x71);
    EXPECT_GT(shareOf(lines, silhouette), 0.0005);
    EXPECT_LT(shareOf(lines, inVolumes), 0.002);

    // And the demo's own picture again.
    const Picture normal = afterKey("F2", 0x71);
    EXPECT_EQ(shareOf(normal, silhouette), 0);
    EXPECT_LT(shareOf(normal, inVolumes), 0.002);
}

// Held after 20 frames (--hold 20): the light and the picture stop; F8 shows the frame after its
// first pass, F9 the whole frame again, Return lets it go on.
class HeldFrameScreenshots : public DemoScreenshots {
protected:
    std::vector<std::string> arguments() const override { return {"--hold", "20"}; }

    // Share of the window's pixels, the frame-rate line and the caption rows left out, for which
    // `test(brightness now, brightness before)` holds.
    template <class Test>
    double shareAbove(const Picture& now, const Picture& before, Test test) const
    {
        long counted = 0;
        long all = 0;
        for (int y = client.y + 20; y < client.y + client.height - 110; ++y) {
            for (int x = client.x; x < client.x + client.width; ++x) {
                counted += test(now.brightness(x, y), before.brightness(x, y));
                ++all;
            }
        }
        return static_cast<double>(counted) / static_cast<double>(all);
    }
};

TEST_F(HeldFrameScreenshots, HoldStepsThroughThePassesAndGoesOn)
{
    letRun(0.5, 25);
    tap("F1", 0x70);
    const Picture held = screenshot();
    letRun(1.5, 5);
    const Picture stillHeld = screenshot();
    auto moved = [](int now, int before) { return std::abs(now - before) > 30; };
    // Held: the light stands, the picture with it (the light would have turned 45 degrees).
    EXPECT_LT(shareAbove(stillHeld, held, moved), 0.001);

    // The first pass alone: the ambient light, darker wherever the light fell, nowhere brighter.
    tap("F8", 0x77);
    letRun(0.3, 3);
    const Picture ambient = screenshot();
    EXPECT_GT(shareAbove(ambient, held, [](int now, int before) { return now * 10 < before * 8; }), 0.2);
    EXPECT_LT(shareAbove(ambient, held, [](int now, int before) { return now > before + 30; }), 0.001);

    // One pass back from the first is the last: the whole frame again.
    tap("F9", 0x78);
    letRun(0.3, 3);
    EXPECT_LT(shareAbove(screenshot(), held, moved), 0.001);

    // Let go, the light turns on from where it stood, and the shadows move.
    tap("Return", 0x0D);
    letRun(1.5, 5);
    const Picture going = screenshot();
    EXPECT_GT(shareAbove(going, held, [](int now, int before) { return now * 10 < before * 4; }), 0.005);
}

}  // namespace

// A model file in the box's place: a pillar open at its foot (no bottom face), written into the
// run's folder; or a damaged file, which leaves the stock box with a message.
class ModelFileScreenshots : public DemoScreenshots {
protected:
    std::vector<std::string> arguments() const override
    {
        const fs::path file = scratch.path() / modelName();
        std::ofstream(file) << modelText();
        return {"--model", file.string()};
    }
    virtual std::string modelName() const { return "pillar.obj"; }
    virtual std::string modelText() const
    {
        return "v -0.5 0 -0.5\nv 0.5 0 -0.5\nv 0.5 0 0.5\nv -0.5 0 0.5\n"
               "v -0.5 3 -0.5\nv 0.5 3 -0.5\nv 0.5 3 0.5\nv -0.5 3 0.5\n"
               "f 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\nf 5 6 7 8\n";
    }

    // As in the stock test: over 1.5 s the light moves on its circle and the shadow with it.
    void expectMovingShadow()
    {
        tap("F1", 0x70);
        tap("n", 'N');
        letRun(5, 20);
        const Picture first = screenshot();
        EXPECT_LT(share(first, [](int b, int, int) { return b < 6; }), 0.02);
        letRun(1.5, 5);
        const Picture later = screenshot();
        const double darkened = share(later, [&](int b, int x, int y) { return b * 10 < first.brightness(x, y) * 4; });
        const double brightened = share(first, [&](int b, int x, int y) { return b * 10 < later.brightness(x, y) * 4; });
        EXPECT_GT(darkened, 0.005) << "no shadow came";
        EXPECT_GT(brightened, 0.005) << "no shadow left";
        EXPECT_LT(darkened + brightened, 0.5) << "more than the shadows changed";
    }
};

TEST_F(ModelFileScreenshots, AnOpenModelStandsInTheBoxsPlaceAndCastsAMovingShadow)
{
    expectMovingShadow();
    EXPECT_EQ(runner.standardError().find("MessageBox:"), std::string::npos) << runner.standardError();
}

class DamagedModelFileScreenshots : public ModelFileScreenshots {
protected:
    std::string modelName() const override { return "damaged.obj"; }
    std::string modelText() const override { return "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 7\n"; }
};

TEST_F(DamagedModelFileScreenshots, LeaveTheStockBoxWithAMessage)
{
    expectMovingShadow();
    EXPECT_NE(runner.standardError().find("MessageBox: Model file: The model file "), std::string::npos)
        << runner.standardError();
    EXPECT_NE(runner.standardError().find("damaged.obj cannot be used: a face names a vertex the file does not have"),
              std::string::npos)
        << runner.standardError();
}
