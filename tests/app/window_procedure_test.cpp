#include "app/process/globals.h"
#include "app/shell.h"
#include "scene/scene.h"
#include "support/recording_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class WindowProcedure : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        std::memset(KeyState, 0, sizeof KeyState);
        appActive = true;
        theScene = nullptr;
        MSG drained;
        while (PeekMessage(&drained, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
};

TEST_F(WindowProcedure, RecordsKeysButtonsAndMinimising)
{
    struct Step {
        UINT message;
        WPARAM wParam;
        int entry;     // KeyState index to look at, or -1
        BYTE value;    // its value afterwards
        bool active;   // appActive afterwards
    };
    const Step steps[] = {
        {WM_KEYDOWN, VK_F4, VK_F4, 1, true},
        {WM_KEYDOWN, VK_F4, VK_F4, 1, true},  // auto-repeat sets it again
        {WM_KEYUP, VK_F4, VK_F4, 0, true},
        {WM_KEYDOWN, 'L', 'L', 1, true},
        {WM_KEYDOWN, VK_ESCAPE, VK_ESCAPE, 1, true},
        {WM_SYSKEYDOWN, VK_MENU, VK_MENU, 0, true},  // system keys are not recorded
        {WM_KEYDOWN, 0x1FF, -1, 0, true},            // beyond the table: ignored
        {WM_LBUTTONDOWN, 0, VK_LBUTTON, 1, true},
        {WM_RBUTTONDOWN, 0, VK_RBUTTON, 1, true},
        {WM_LBUTTONUP, 0, VK_LBUTTON, 0, true},
        {WM_RBUTTONUP, 0, VK_RBUTTON, 0, true},
        {WM_MOUSEWHEEL, 120u << 16, -1, 0, true},
        {WM_ACTIVATE, WA_INACTIVE, -1, 0, true},  // lost focus only: keeps drawing
        {WM_ACTIVATE, WA_INACTIVE | 0x10000, -1, 0, false},  // minimised
        {WM_ACTIVATE, WA_ACTIVE | 0x10000, -1, 0, false},    // activated but still minimised
        {WM_ACTIVATE, WA_ACTIVE, -1, 0, true},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(windowProcedure(nullptr, step.message, step.wParam, 0), 0) << std::hex << step.message;
        if (step.entry >= 0) {
            EXPECT_EQ(KeyState[step.entry], step.value) << std::hex << step.message << " " << step.wParam;
        }
        EXPECT_EQ(appActive, step.active) << std::hex << step.message << " " << step.wParam;
    }
    EXPECT_EQ(KeyState[BYTE{'L'}], 1);
    EXPECT_EQ(KeyState[VK_ESCAPE], 1);
    int held = 0;
    for (BYTE entry : KeyState) {
        held += entry;
    }
    EXPECT_EQ(held, 2) << "only L and Escape are still held";
}

TEST_F(WindowProcedure, CloseQuitsWithoutDestroyingAndScreenSaverIsKeptOff)
{
    EXPECT_EQ(windowProcedure(nullptr, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(windowProcedure(nullptr, WM_SYSCOMMAND, SC_MONITORPOWER, 0), 0);
    MSG message{};
    EXPECT_FALSE(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(windowProcedure(nullptr, WM_CLOSE, 0, 0), 0);
    ASSERT_TRUE(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_FALSE(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowProcedure, SizeChangesRebuildOnlyTheProjection)
{
    EXPECT_EQ(windowProcedure(nullptr, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480)), 0);  // no scene yet

    test::ScopedRecordingDevice recorder;
    Scene scene;
    theScene = &scene;
    recorder->clearCalls();
    EXPECT_EQ(windowProcedure(nullptr, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1024, 512)), 0);
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].name, "SetTransform");
    const D3DMATRIX& projection = recorder->transforms[D3DTS_PROJECTION];
    EXPECT_FLOAT_EQ(projection.m[1][1] / projection.m[0][0], 2.0f);
    theScene = nullptr;
}

}  // namespace
