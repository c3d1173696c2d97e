/*
 * Runs the scene's start-up against a recording device and reads back what reached it: render
 * states, transforms, light, shaders and the count of live objects. A test usually adjusts the
 * recorder's capabilities, copies them to the global deviceCaps and only then calls the scene,
 * which decides by that global. Where the release of resources is checked, the Scene stands in an
 * inner block, so its destructor has run before the recorder is asked what is left. Failures are
 * forced through missing capabilities, a missing file or a creation that the recorder refuses, and
 * each must leave nothing alive.
 */
#include "scene/scene.h"

#include "app/process/globals.h"
#include "math/matrix.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace {

// Holds the recording device and resets the globals. Scenes are locals of the test bodies, so they
// are destroyed before the recorder member.
class SceneStart : public ::testing::Test {
protected:
    // startupSettings and KeyState are globals shared by the whole test program, so each test
    // begins by putting them back to known values.
    void SetUp() override
    {
        // The last argument overwrites a value already in the environment. The tests look for
        // message boxes as text on stderr.
        setenv("KALVEX_NO_DIALOGS", "1", 1);
        startupSettings = StartupSettings{};
        startupSettings.fullScreen = true;  // the projection then follows the settings
        for (BYTE& key : KeyState) {
            key = 0;
        }
    }
    test::ScopedRecordingDevice recorder;
};

// at() throws when a state was never set, so a forgotten D3DRS_LIGHTING fails the test instead of
// passing as FALSE.
DWORD state(test::RecordingDevice& r, D3DRENDERSTATETYPE s) { return r.renderStates.at(s); }

TEST_F(SceneStart, DeviceStateIsTheDemonstrationsStartingState)
{
    // Four of the eight stages checked below: the limit must come from the capabilities and not be
    // a fixed number.
    recorder->caps.MaxSimultaneousTextures = 4;
    deviceCaps = recorder->caps;
    Scene scene;
    scene.setupDeviceState();

    EXPECT_EQ(state(*recorder, D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(state(*recorder, D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
    EXPECT_EQ(state(*recorder, D3DRS_ZFUNC), DWORD(D3DCMP_LESS));
    // 0x4c is 76 of 255, a grey of about 0.3, with full alpha.
    EXPECT_EQ(state(*recorder, D3DRS_AMBIENT), 0xff4c4c4cu);
    EXPECT_EQ(state(*recorder, D3DRS_LIGHTING), DWORD(FALSE));

    D3DMATRIX identity{};
    for (int i = 0; i < 4; ++i) {
        identity.m[i][i] = 1;
    }
    EXPECT_TRUE(recorder->transforms.at(D3DTS_VIEW) == identity);
    EXPECT_TRUE(recorder->transforms.at(D3DTS_WORLD) == identity);

    EXPECT_EQ(recorder->material.Diffuse.r, 1.0f);
    EXPECT_EQ(recorder->material.Ambient.a, 1.0f);
    EXPECT_EQ(recorder->material.Specular.g, 0.0f);
    EXPECT_EQ(recorder->material.Power, 0.0f);

    const D3DLIGHT8& light = recorder->lights.at(0);
    EXPECT_EQ(light.Type, D3DLIGHT_POINT);
    EXPECT_EQ(light.Position.z, -10.0f);
    EXPECT_EQ(light.Direction.z, 1.0f);
    EXPECT_EQ(light.Range, 1000.0f);
    EXPECT_EQ(light.Attenuation0, 1.0f);
    EXPECT_EQ(light.Ambient.r, 0.0f);
    EXPECT_EQ(light.Ambient.a, 1.0f);
    // Light 0 is fully described but stays switched off, in line with D3DRS_LIGHTING being FALSE.
    EXPECT_EQ(recorder->lightEnabled.at(0), FALSE);

    // Four stages: linear filtering and anisotropy 16 on each, clamping from stage 3 on.
    for (DWORD stage = 0; stage < 8; ++stage) {
        bool used = stage < 4;
        // count() and not at(), because the point for stages 4 to 7 is that nothing was set, and
        // at() would throw there.
        EXPECT_EQ(recorder->stageStates.count({stage, D3DTSS_MINFILTER}), used ? 1u : 0u) << stage;
        if (!used) {
            continue;
        }
        EXPECT_EQ(recorder->stageStates.at({stage, D3DTSS_MAGFILTER}), DWORD(D3DTEXF_LINEAR));
        EXPECT_EQ(recorder->stageStates.at({stage, D3DTSS_MIPFILTER}), DWORD(D3DTEXF_LINEAR));
        EXPECT_EQ(recorder->stageStates.at({stage, D3DTSS_MAXANISOTROPY}), 16u);
        EXPECT_EQ(recorder->stageStates.count({stage, D3DTSS_ADDRESSU}), stage >= 3 ? 1u : 0u) << stage;
    }
}

TEST_F(SceneStart, ProjectionFollowsTheSizeAndKeepsTheLastOneForAZeroSize)
{
    Scene scene;
    scene.setProjection(800, 600);
    D3DMATRIX p = recorder->transforms.at(D3DTS_PROJECTION);
    // 0.7853982 is a quarter of pi, a vertical field of view of 45 degrees, so yScale is about
    // 2.4142. At 800 by 600 the x scale is three quarters of that, about 1.8107.
    float yScale = 1.0f / std::tan(0.7853982f / 2);
    EXPECT_NEAR(p.m[1][1], yScale, 1e-5f);
    EXPECT_NEAR(p.m[0][0], yScale * 600 / 800, 1e-5f);
    // The depth terms for a near plane of 0.1 and a far plane of 100: far / (far - near) is about
    // 1.001, and m[3][2] is that times -near. The 1 in m[2][3] makes it a left-handed projection.
    EXPECT_NEAR(p.m[2][2], 100 / 99.9f, 1e-5f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_NEAR(p.m[3][2], -0.1f * 100 / 99.9f, 1e-6f);
    EXPECT_EQ(p.m[3][3], 0.0f);

    // A minimised window: the projection stays usable (no infinities, no zero scale).
    scene.setProjection(0, 0);
    // One zero side is enough to be ignored. The comparison with p is exact, since the matrix must
    // be the former one and not a recomputed neighbour.
    scene.setProjection(640, 0);
    D3DMATRIX kept = recorder->transforms.at(D3DTS_PROJECTION);
    EXPECT_TRUE(kept == p);

    // A usable size after the zero ones takes effect again: 500 / 1000 halves the x scale.
    scene.setProjection(1000, 500);
    EXPECT_NEAR(recorder->transforms.at(D3DTS_PROJECTION).m[0][0], yScale / 2, 1e-5f);
}

TEST_F(SceneStart, CapsDecidePerPixelLighting)
{
    // D3DPS_VERSION puts the major number above the minor one, so versions 1.1, 1.4 and 2.0 rise
    // as plain numbers. The limit lies between 1.0 and 1.1, and 0 means no pixel shaders.
    struct CapsCase {
        DWORD version;
        BOOL capable;
    } cases[] = {
        {0, FALSE},
        {D3DPS_VERSION(1, 0), FALSE},
        {D3DPS_VERSION(1, 1), TRUE},
        {D3DPS_VERSION(1, 4), TRUE},
        {D3DPS_VERSION(2, 0), TRUE},
    };
    for (const CapsCase& c : cases) {
        recorder->caps.PixelShaderVersion = c.version;
        deviceCaps = recorder->caps;
        Scene scene;
        scene.init();
        EXPECT_EQ(scene.perPixelCapable, c.capable) << std::hex << c.version;
        // The capability also becomes the starting value of the setting, by way of the menu
        // defaults.
        EXPECT_EQ(scene.perPixelLighting, c.capable) << std::hex << c.version;
    }
}

// The three failure codes are treated alike, even D3DERR_DEVICENOTRESET: no reset is tried. The
// scene was never initialised, so frame() must turn back before it touches any resource.
TEST_F(SceneStart, LostDeviceShowsTheMessageEndsTheProgramAndDrawsNothing)
{
    const HRESULT results[] = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET, E_FAIL};
    for (HRESULT result : results) {
        Scene scene;
        // Cleared in each round, so that the 1 found afterwards was set by this frame and not by
        // the one before.
        KeyState[VK_ESCAPE] = 0;
        recorder->cooperativeLevel = result;
        // Comes after the scene is constructed, so the list holds only what frame() itself called.
        recorder->clearCalls();
        testing::internal::CaptureStderr();
        scene.frame();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("MessageBox: ERROR: Device Lost"), std::string::npos) << said;
        EXPECT_EQ(KeyState[VK_ESCAPE], 1);
        // Comparing the whole list proves that nothing was drawn: one further device call would
        // make it differ.
        EXPECT_EQ(recorder->callLines(), std::vector<std::string>{"TestCooperativeLevel"});
    }
}

}  // namespace

namespace {

TEST_F(SceneStart, InitPlacesTheCameraAboveTheRoomAndTheLightBesideTheBox)
{
    deviceCaps = recorder->caps;
    Scene scene;
    scene.menuShown = FALSE;
    scene.frameRate = 30;
    scene.lightPosition = Vec3{9, 9, 9};
    ASSERT_TRUE(scene.init());
    EXPECT_EQ(scene.menuShown, TRUE);
    EXPECT_EQ(scene.frameRate, 200.0f);
    // The frame time is the reciprocal of the assumed starting rate, 1 / 200.
    EXPECT_EQ(scene.frameTime, 0.005f);
    EXPECT_TRUE(scene.lightPosition == (Vec3{0, 2.5f, 3.5f}));
    // activeCamera points into the scene itself, so a plain memberwise copy of a Scene would still
    // refer to the original's camera.
    EXPECT_EQ(scene.activeCamera, &scene.camera);

    const Camera& camera = scene.camera;
    // The view is pitched 30 degrees down: -sin 30 and -cos 30. The up vector is perpendicular to
    // it, as -0.5 * 0.866 + 0.866 * 0.5 = 0.
    EXPECT_NEAR(camera.homeDirection.y, -0.5f, 1e-6f);
    EXPECT_NEAR(camera.homeDirection.z, -0.8660254f, 1e-6f);
    EXPECT_NEAR(camera.homeUp.y, 0.8660254f, 1e-6f);
    EXPECT_NEAR(camera.homeUp.z, -0.5f, 1e-6f);
    EXPECT_TRUE(camera.homeTarget == (Vec3{0, 2, 0}));
    EXPECT_EQ(camera.homeDistance, 10.0f);
    // The home position is not the eye that the orbit gives: target - direction * 10 is (0, 7,
    // 8.660254), and the update puts position there.
    EXPECT_TRUE(camera.homePosition == (Vec3{0, 5, 10}));
    EXPECT_TRUE(camera.target == (Vec3{0, 2, 0}));
    EXPECT_EQ(camera.distance, 10.0f);
    EXPECT_TRUE(camera.mouseLook);
    // The first update placed the eye behind the target: with the cursor resting at the capture
    // point (0, 7, 8.660254). Without a display the stand-in has no pointer to hold still.
    if (std::getenv("DISPLAY") != nullptr) {
        EXPECT_NEAR(camera.position.x, 0.0f, 1e-4f);
        EXPECT_NEAR(camera.position.y, 7.0f, 1e-4f);
        EXPECT_NEAR(camera.position.z, 8.660254f, 1e-4f);
    }
    // Holds wherever the pointer was, because it uses the direction the camera ended up with.
    Vec3 eye = camera.target - camera.direction * camera.distance;
    EXPECT_NEAR(camera.position.x, eye.x, 1e-4f);
    EXPECT_NEAR(camera.position.y, eye.y, 1e-4f);
    EXPECT_NEAR(camera.position.z, eye.z, 1e-4f);
}

}  // namespace

namespace {

TEST_F(SceneStart, ProgramsExistOnlyOnAPixelShaderDeviceAndGoWithTheScene)
{
    struct ProgramCase {
        DWORD version;
        size_t programs;
    } cases[] = {{D3DPS_VERSION(1, 1), 6}, {D3DPS_VERSION(1, 0), 0}};
    // Each model also carries its own two vertex programs.
    const size_t modelPrograms = 4;
    for (const ProgramCase& c : cases) {
        recorder->caps.PixelShaderVersion = c.version;
        deviceCaps = recorder->caps;
        {
            Scene scene;
            ASSERT_TRUE(scene.init());
            // 6 + 4 = 10 shaders with pixel shader 1.1, and just the models' 4 with 1.0.
            EXPECT_EQ(recorder->shaders.size(), c.programs + modelPrograms);
            const bool made = c.programs != 0;
            EXPECT_EQ(scene.cubeNormalizerVS.handle != 0, made);
            EXPECT_EQ(scene.attenuatedSpecularPS.handle != 0, made);
        }
        // The block above has ended, so this counts what the scene's destructor left.
        EXPECT_EQ(recorder->shaders.size(), 0u);
        EXPECT_EQ(recorder->liveObjects, 0);
    }
}

TEST_F(SceneStart, AMissingProgramFileStopsTheStartUpAndTheSceneStillGoesCleanly)
{
    deviceCaps = recorder->caps;
    char pattern[] = "/tmp/kalvex-scene-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char* previous = getcwd(nullptr, 0);
    // The start-up finds its program files relative to the working directory, so an empty
    // directory makes them missing.
    ASSERT_EQ(chdir(pattern), 0);
    testing::internal::CaptureStderr();
    {
        Scene scene;
        EXPECT_FALSE(scene.init());
    }
    std::string said = testing::internal::GetCapturedStderr();
    // Goes back before any other check, so that a failure below does not leave later tests in a
    // directory that is about to be removed.
    ASSERT_EQ(chdir(previous), 0);
    std::free(previous);
    rmdir(pattern);
    EXPECT_NE(said.find("MessageBox:"), std::string::npos) << said;
    EXPECT_EQ(recorder->shaders.size(), 0u);
    EXPECT_EQ(recorder->liveObjects, 0);
}

}  // namespace

namespace {

TEST_F(SceneStart, APixelShaderDeviceWithoutCubeTexturesFailsTheStartUp)
{
    // Clears only the cube map bit; the other texture capabilities stay. The start-up then reports
    // failure instead of falling back to a scene without the cube map.
    recorder->caps.TextureCaps &= ~D3DPTEXTURECAPS_CUBEMAP;
    deviceCaps = recorder->caps;
    testing::internal::CaptureStderr();
    {
        Scene scene;
        EXPECT_FALSE(scene.init());
        EXPECT_EQ(scene.normalizationCubeMap.cubeTexture, nullptr);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(recorder->shaders.size(), 0u);
    EXPECT_EQ(recorder->liveObjects, 0);
}

}  // namespace

namespace {

// Every creation the start-up makes is failed in turn: the start-up stops there, and the scene it
// leaves behind still gives back everything it had made.
TEST_F(SceneStart, AStartUpStoppedAtAnyCreationLeavesNothingBehind)
{
    deviceCaps = recorder->caps;
    // A pointer to member lets one loop drive five different failure counters of the recorder.
    struct Kind {
        const char* name;
        int test::RecordingDevice::*counter;
    } kinds[] = {
        {"vertex buffer", &test::RecordingDevice::failVertexBufferCreation},
        {"vertex buffer lock", &test::RecordingDevice::failVertexBufferLock},
        {"texture", &test::RecordingDevice::failTextureCreation},
        {"vertex shader", &test::RecordingDevice::failVertexShaderCreation},
        {"pixel shader", &test::RecordingDevice::failPixelShaderCreation},
    };
    testing::internal::CaptureStderr();
    for (const Kind& kind : kinds) {
        int failures = 0;
        // n selects which creation of this kind fails. If a start-up made three, n = 1 to 3 would
        // fail and n = 4 would start and end the loop with three failures. The bound of 200 only
        // stops a start-up that never succeeds.
        for (int n = 1; n < 200; ++n) {
            (*recorder).*(kind.counter) = n;
            bool started = false;
            {
                Scene scene;
                started = scene.init();
            }
            (*recorder).*(kind.counter) = 0;
            // Checked after the successful run as well, so ordinary destruction is covered too.
            EXPECT_EQ(recorder->liveObjects, 0) << kind.name << " " << n;
            EXPECT_EQ(recorder->shaders.size(), 0u) << kind.name << " " << n;
            if (started) {
                break;
            }
            ++failures;
        }
        // Without at least one failure the counter would have touched nothing, and the checks
        // above would prove nothing for this kind.
        EXPECT_GT(failures, 0) << kind.name;
    }
    testing::internal::GetCapturedStderr();
}

}  // namespace
