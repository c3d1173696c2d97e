// The frame driver on the recording device with the real data: its bracket, the keys that act
// between frames and the screenshot frames.
#include "scene/scene.h"

#include "app/process/globals.h"
#include "model/statistics.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KALVEX_NO_DIALOGS", "1", 1);
        startupSettings = StartupSettings{};
        englishLanguage = true;
        for (BYTE& key : KeyState) {
            key = 0;
        }
        deviceCaps = recorder->caps;
        ASSERT_TRUE(scene.init());
        scene.lightMoving = FALSE;
    }

    size_t indexOf(const std::vector<std::string>& lines, const std::string& line, size_t from = 0)
    {
        auto found = std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), line);
        return static_cast<size_t>(found - lines.begin());
    }

    test::ScopedRecordingDevice recorder;
    Scene scene;
};

TEST_F(Frame, ClearsBeginsDrawsThenEndsAndPresentsLast)
{
    frameDrawCalls = 1000000;
    recorder->clearCalls();
    scene.frame();
    std::vector<std::string> lines = recorder->callLines();
    DWORD one = 0;
    float depth = 1.0f;
    std::memcpy(&one, &depth, sizeof one);
    const size_t clear = indexOf(lines, "Clear 0 0 7 4278190080 " + std::to_string(one) + " 128");
    const size_t begin = indexOf(lines, "BeginScene");
    const size_t end = indexOf(lines, "EndScene");
    ASSERT_LT(clear, lines.size());
    EXPECT_EQ(lines[0], "TestCooperativeLevel");
    EXPECT_EQ(begin, clear + 1);
    EXPECT_EQ(end, lines.size() - 2);
    EXPECT_EQ(lines.back(), "Present 0 0 0 0");
    // The counters start from zero in every frame and count the models' draws only.
    auto draws = recorder->callsNamed("DrawPrimitive");
    EXPECT_GT(frameDrawCalls, 0);
    EXPECT_LT(static_cast<size_t>(frameDrawCalls), draws.size());
    // The overlay's states follow the passes.
    const size_t overlay = indexOf(lines, "SetRenderState 8 3", begin);  // fill solid
    EXPECT_LT(overlay, end);
    EXPECT_EQ(recorder->renderStates.at(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(recorder->renderStates.at(D3DRS_LIGHTING), DWORD(FALSE));
}

TEST_F(Frame, F1HidesAndShowsTheMenuAndTheCursorOncePerPress)
{
    const int shown = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    ASSERT_EQ(scene.menuShown, TRUE);
    KeyState[VK_F1] = 1;
    scene.frame();
    EXPECT_EQ(scene.menuShown, FALSE);
    EXPECT_EQ(KeyState[VK_F1], 0);
    EXPECT_EQ(ShowCursor(TRUE) - 1, shown - 1);  // hidden once
    ShowCursor(FALSE);
    scene.frame();
    EXPECT_EQ(scene.menuShown, FALSE);
    KeyState[VK_F1] = 1;
    scene.frame();
    EXPECT_EQ(scene.menuShown, TRUE);
    EXPECT_EQ(ShowCursor(TRUE) - 1, shown);
    ShowCursor(FALSE);

    // A scene that ends with the menu hidden gives the cursor back.
    {
        Scene other;
        ASSERT_TRUE(other.init());
        KeyState[VK_F1] = 1;
        other.frame();
        EXPECT_EQ(other.menuShown, FALSE);
    }
    EXPECT_EQ(ShowCursor(TRUE) - 1, shown);
    ShowCursor(FALSE);
}

TEST_F(Frame, AnisotropyReachesEveryStageOnlyWhenItChanges)
{
    recorder->caps.MaxSimultaneousTextures = 3;
    deviceCaps = recorder->caps;
    struct Step {
        int anisotropy;
        int maxAnisotropyCalls, minFilterCalls;
        DWORD minFilter;
    } steps[] = {{8, 3, 3, D3DTEXF_ANISOTROPIC}, {8, 0, 0, D3DTEXF_ANISOTROPIC}, {0, 0, 3, D3DTEXF_LINEAR}};
    for (const Step& step : steps) {
        scene.anisotropy = step.anisotropy;
        recorder->clearCalls();
        scene.frame();
        int maxCalls = 0;
        int minCalls = 0;
        const size_t begin = indexOf(recorder->callLines(), "BeginScene");
        for (size_t i = 0; i < begin; ++i) {
            const test::Call& call = recorder->calls[i];
            if (call.name == "SetTextureStageState") {
                maxCalls += call.args[1] == D3DTSS_MAXANISOTROPY;
                minCalls += call.args[1] == D3DTSS_MINFILTER;
            }
        }
        EXPECT_EQ(maxCalls, step.maxAnisotropyCalls) << step.anisotropy;
        EXPECT_EQ(minCalls, step.minFilterCalls) << step.anisotropy;
        for (DWORD stage = 0; stage < 3; ++stage) {
            EXPECT_EQ(recorder->stageStates.at({stage, D3DTSS_MINFILTER}), step.minFilter);
        }
        EXPECT_EQ(scene.appliedAnisotropy, step.anisotropy);
    }
    // Off again leaves the last maximum in place.
    EXPECT_EQ(recorder->stageStates.at({0, D3DTSS_MAXANISOTROPY}), 8u);
}

TEST_F(Frame, F12HeldWritesOneScreenshotPerFrameWithoutTheMenu)
{
    char pattern[] = "/tmp/kalvex-frame-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(pattern), 0);
    KeyState[VK_F12] = 1;
    KeyState[int{'H'}] = 1;
    for (int i = 0; i < 3; ++i) {
        recorder->clearCalls();
        scene.frame();
        std::vector<std::string> lines = recorder->callLines();
        const size_t present = indexOf(lines, "Present 0 0 0 0");
        ASSERT_LT(present, lines.size());
        EXPECT_EQ(indexOf(lines, "EndScene"), present - 1);
        // Nothing is drawn after the picture was presented: the file is that picture.
        for (size_t j = present; j < lines.size(); ++j) {
            EXPECT_NE(recorder->calls[j].name, "DrawPrimitive");
        }
        EXPECT_LT(indexOf(lines, "GetFrontBuffer", present), lines.size());
    }
    EXPECT_EQ(KeyState[VK_F12], 1);
    ASSERT_EQ(chdir(previous), 0);
    std::free(previous);
    for (const char* name : {"screen000.bmp", "screen001.bmp", "screen002.bmp"}) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(pattern) / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(pattern) / "screen003.bmp"));
    std::filesystem::remove_all(pattern);
}

TEST_F(Frame, CtrlLAndTheLanguageItemSwitchTheLanguageOnce)
{
    KeyState[int{'L'}] = 1;
    KeyState[VK_CONTROL] = 1;
    scene.frame();
    EXPECT_FALSE(englishLanguage);
    EXPECT_EQ(KeyState[int{'L'}], 0);
    scene.frame();
    EXPECT_FALSE(englishLanguage);  // once per press
    KeyState[VK_CONTROL] = 0;
    scene.switchLanguage = TRUE;
    scene.frame();
    EXPECT_TRUE(englishLanguage);
    EXPECT_EQ(scene.switchLanguage, FALSE);
    // L alone is not the switch.
    KeyState[int{'L'}] = 1;
    scene.frame();
    EXPECT_TRUE(englishLanguage);
}

}  // namespace
