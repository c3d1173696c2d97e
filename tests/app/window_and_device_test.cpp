// Window, device and scene creation and teardown on the real stand-in (needs a display; the
// scene loads the repository's data, so the tests run in the source directory).
#include "app/process/globals.h"
#include "app/shell.h"
#include "platform/d3d8_stats.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class WindowAndDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display";
        }
        previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(KALVEX_SOURCE_DIR);
        setenv("KALVEX_NO_DIALOGS", "1", 1);
        appInstance = GetModuleHandle(nullptr);
        startupSettings = StartupSettings{};
        softwareProcessingUsage = 0;
    }
    void TearDown() override
    {
        delete theScene;
        theScene = nullptr;
        destroyWindowAndDevice();
        unsetenv("KALVEX_NO_HARDWARE_VP");
        if (!previousDirectory.empty()) {
            std::filesystem::current_path(previousDirectory);
        }
        softwareProcessingUsage = 0;
    }
    // Deletes the scene and tears down; nothing may be left and nothing reported.
    void tearDownCleanly()
    {
        delete theScene;
        theScene = nullptr;
        ::testing::internal::CaptureStderr();
        destroyWindowAndDevice();
        destroyWindowAndDevice();  // a second teardown finds nothing to do
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        expectNothingLeft();
    }
    static void expectNothingLeft()
    {
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(direct3d, nullptr);
        EXPECT_EQ(mainWindow, nullptr);
        EXPECT_EQ(kx::liveObjects().windows, 0);
        const kx::LiveObjects live = kx::liveObjects();
        EXPECT_EQ(live.buffers, 0);
        EXPECT_EQ(live.textures, 0);
        EXPECT_EQ(live.surfaces, 0);
        EXPECT_EQ(live.programs, 0);
    }
    std::filesystem::path previousDirectory;
};

TEST_F(WindowAndDevice, BuildsAWindowOfTheClientSizeWithDeviceAndSceneAndReleasesAll)
{
    ASSERT_TRUE(createWindowAndDevice("020_Kalvex", 640, 480, 16, false));
    ASSERT_NE(mainWindow, nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(theScene, nullptr);
    EXPECT_FALSE(startupSettings.fullScreen);
    EXPECT_EQ(kx::liveObjects().windows, 1);
    RECT client{};
    ASSERT_TRUE(GetClientRect(mainWindow, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_GT(deviceCaps.MaxSimultaneousTextures, 0u);
    EXPECT_EQ(softwareProcessingUsage, 0u);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    tearDownCleanly();
}

TEST_F(WindowAndDevice, SoftwareProcessingSurvivesARebuildWithHardwareProcessing)
{
    setenv("KALVEX_NO_HARDWARE_VP", "1", 1);
    ASSERT_TRUE(createWindowAndDevice("020_Kalvex", 320, 240, 16, false));
    EXPECT_EQ(softwareProcessingUsage, D3DUSAGE_SOFTWAREPROCESSING);
    tearDownCleanly();

    unsetenv("KALVEX_NO_HARDWARE_VP");
    ASSERT_TRUE(createWindowAndDevice("020_Kalvex", 320, 240, 16, true));
    EXPECT_TRUE(startupSettings.fullScreen);
    EXPECT_EQ(softwareProcessingUsage, D3DUSAGE_SOFTWAREPROCESSING);
    tearDownCleanly();
}

// LeakSanitizer's switches, present only in a sanitized build.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

TEST_F(WindowAndDevice, FailuresShowTheirMessageAfterTheTeardown)
{
    struct Case {
        const char* name;
        int width;
        bool withData;
        std::string lastLine;
    };
    const Case cases[] = {
        {"window not created", -100, true, "MessageBox: ERROR: Window Creation Error.\n"},
        {"scene not started", 320, false, "MessageBox: ERROR: Couldn't initialize scene.\n"},
    };
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / ("kalvex_nodata_" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::current_path(c.withData ? std::filesystem::path(KALVEX_SOURCE_DIR) : empty);
        ::testing::internal::CaptureStderr();
        // The first case makes the process's first GL context (the probe): the driver's one-time
        // set-up keeps a block that is lost when the driver is unloaded at exit, with no frames
        // left for a suppression to name. Our own objects are counted by expectNothingLeft below.
        const bool firstContext = &c == &cases[0];
        if (firstContext && __lsan_disable != nullptr) {
            __lsan_disable();
        }
        EXPECT_FALSE(createWindowAndDevice("020_Kalvex", c.width, 240, 16, false));
        if (firstContext && __lsan_enable != nullptr) {
            __lsan_enable();
        }
        const std::string text = ::testing::internal::GetCapturedStderr();
        ASSERT_GE(text.size(), c.lastLine.size()) << text;
        EXPECT_EQ(text.substr(text.size() - c.lastLine.size()), c.lastLine) << text;
        EXPECT_EQ(theScene, nullptr);
        expectNothingLeft();
        // The class went with the rest: it can be registered again.
        ::testing::internal::CaptureStderr();
        destroyWindowAndDevice();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    std::filesystem::current_path(KALVEX_SOURCE_DIR);
    std::filesystem::remove_all(empty);
    ASSERT_TRUE(createWindowAndDevice("020_Kalvex", 320, 240, 16, false));
    tearDownCleanly();
}

}  // namespace
