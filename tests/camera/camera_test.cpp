#include "camera/camera.h"

#include "app/process/globals.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void expectNear(Vec3 actual, Vec3 expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The configuration the demonstration gives its camera before the first frame.
void configureAsScene(Camera& camera)
{
    camera.homePosition = {0, 5, 10};
    camera.homeDirection = {0, -0.5f, -0.8660254f};
    camera.homeRight = {1, 0, 0};
    camera.homeUp = {0, 0.8660254f, -0.5f};
    camera.homeTarget = {0, 2, 0};
    camera.homeDistance = 10;
    camera.reset();
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override { std::memset(KeyState, 0, sizeof KeyState); }
    void TearDown() override { std::memset(KeyState, 0, sizeof KeyState); }
    // Key tests must not depend on where other programs put the shared pointer.
    static void withoutMouse(Camera& camera) { camera.mouseLook = false; }

    test::ScopedRecordingDevice recorder;
};

TEST(RotateAboutAxis, RightHandedTurns)
{
    struct Case {
        Vec3 v;
        float degrees;
        Vec3 axis;
        Vec3 expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, 90, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, 90, {0, 0, 5}, {-1, 0, 0}},  // the axis is normalised
        {{0, 0, -1}, -30, {1, 0, 0}, {0, -0.5f, -0.8660254f}},
        {{1, 2, 3}, 180, {0, 1, 0}, {-1, 2, -3}},
        {{1, 2, 3}, 0, {0, 0, 0}, {1, 2, 3}},   // zero axis: v scaled by cos 0
        {{1, 2, 3}, 90, {0, 0, 0}, {0, 0, 0}},  // and by cos 90
    };
    for (const Case& c : cases) {
        Vec3 v = c.v;
        rotateAboutAxis(v, c.degrees, c.axis);
        expectNear(v, c.expected, 1e-6f, "rotateAboutAxis");
    }
}

TEST_F(CameraTest, ConstructionValuesAndFirstPlacement)
{
    KeyState[VK_LBUTTON] = 1;
    KeyState[VK_RBUTTON] = 1;
    Camera camera;
    EXPECT_EQ(KeyState[VK_LBUTTON], 0);
    EXPECT_EQ(KeyState[VK_RBUTTON], 0);
    EXPECT_TRUE(camera.mouseLook);
    EXPECT_EQ(camera.position, (Vec3{0, 0, 3}));
    EXPECT_EQ(camera.direction, (Vec3{0, 0, -1}));
    EXPECT_EQ(camera.distance, 3.0f);

    configureAsScene(camera);
    withoutMouse(camera);
    recorder->clearCalls();
    camera.update(200, 257);
    expectNear(camera.position, {0, 7, 8.660254f}, 1e-5f, "eye");
    expectNear(camera.direction, {0, -0.5f, -0.8660254f}, 1e-6f, "direction");
    EXPECT_EQ(camera.target, (Vec3{0, 2, 0}));
    // The world transform holds the frame as columns and the eye's dot products in the last row.
    ASSERT_EQ(recorder->callsNamed("SetTransform").size(), 1u);
    const D3DMATRIX& world = recorder->transforms[D3DTS_WORLD];
    EXPECT_EQ(world.m[0][0], camera.right.x);
    EXPECT_EQ(world.m[1][1], camera.up.y);
    EXPECT_EQ(world.m[2][2], camera.direction.z);
    EXPECT_FLOAT_EQ(world.m[3][2], -dot(camera.position, camera.direction));
    EXPECT_FLOAT_EQ(world.m[3][1], -dot(camera.position, camera.up));
    EXPECT_EQ(world.m[3][3], 1.0f);
    // The eye transforms to the origin of camera space.
    float eye[4] = {camera.position.x, camera.position.y, camera.position.z, 1};
    float out[4];
    for (int j = 0; j < 4; ++j) {
        out[j] = eye[0] * world.m[0][j] + eye[1] * world.m[1][j] + eye[2] * world.m[2][j] + eye[3] * world.m[3][j];
    }
    EXPECT_NEAR(out[0], 0, 1e-5f);
    EXPECT_NEAR(out[1], 0, 1e-5f);
    EXPECT_NEAR(out[2], 0, 1e-5f);
}

TEST_F(CameraTest, KeysMoveAtTheirRates)
{
    // Starting from the constructed camera (looking down -z from (0, 0, 3) at the origin), one
    // update at 10 frames per second: step 0.5, or 0.1 with the slow key.
    struct Case {
        const char* name;
        std::vector<int> keys;
        Vec3 target;
        float distance;
        float yaw;  // expected turn of the direction about +y, radians
    };
    const Case cases[] = {
        {"forward", {VK_UP}, {0, 0, -0.5f}, 3, 0},
        {"forward W slow", {'W', VK_SHIFT}, {0, 0, -0.1f}, 3, 0},
        {"forward and backward cancel", {VK_UP, 'S'}, {0, 0, 0}, 3, 0},
        {"rise", {VK_HOME}, {0, 0.5f, 0}, 3, 0},
        {"rise and sink cancel", {VK_HOME, VK_END}, {0, 0, 0}, 3, 0},
        {"strafe right", {'D'}, {0.5f, 0, 0}, 3, 0},
        {"strafe left", {VK_DELETE}, {-0.5f, 0, 0}, 3, 0},
        {"farther", {VK_ADD}, {0, 0, 0}, 3.5f, 0},
        {"farther by right button", {VK_RBUTTON}, {0, 0, 0}, 3.5f, 0},
        {"closer by left button", {VK_LBUTTON}, {0, 0, 0}, 2.5f, 0},
        {"farther and closer cancel", {VK_ADD, VK_SUBTRACT}, {0, 0, 0}, 3, 0},
        {"turn left", {VK_LEFT}, {0, 0, 0}, 3, 0.15f},
        {"turn right slow", {VK_RIGHT, VK_SHIFT}, {0, 0, 0}, 3, -0.03f},
        {"both turns cancel", {VK_LEFT, VK_RIGHT}, {0, 0, 0}, 3, 0},
    };
    for (const Case& c : cases) {
        std::memset(KeyState, 0, sizeof KeyState);
        Camera camera;
        withoutMouse(camera);
        for (int key : c.keys) {
            KeyState[key] = 1;
        }
        camera.update(10, 257);
        expectNear(camera.target, c.target, 1e-6f, c.name);
        EXPECT_FLOAT_EQ(camera.distance, c.distance) << c.name;
        // A turn about +y by a carries (0, 0, -1) to (-sin a, 0, -cos a).
        expectNear(camera.direction, {-std::sin(c.yaw), 0, -std::cos(c.yaw)}, 1e-6f, c.name);
        expectNear(camera.position, camera.target - camera.distance * camera.direction, 1e-6f, c.name);
        // The frame stays orthonormal with right = direction x up.
        expectNear(camera.right, cross(camera.direction, camera.up), 1e-6f, c.name);
    }
}

TEST_F(CameraTest, DistanceStopsAtZero)
{
    Camera camera;
    withoutMouse(camera);
    KeyState[VK_SUBTRACT] = 1;
    for (int i = 0; i < 20; ++i) {
        camera.update(10, 257);
    }
    EXPECT_EQ(camera.distance, 0.0f);
    EXPECT_EQ(camera.position, camera.target);
}

TEST_F(CameraTest, PitchStopsExactlyAtTheVertical)
{
    struct Case {
        int key;
        int back;
        float y;
    };
    const Case cases[] = {{VK_PRIOR, VK_NEXT, 1.0f}, {VK_NEXT, VK_PRIOR, -1.0f}};
    for (const Case& c : cases) {
        std::memset(KeyState, 0, sizeof KeyState);
        Camera camera;
        withoutMouse(camera);
        KeyState[c.key] = 1;
        for (int i = 0; i < 40; ++i) {
            camera.update(10, 257);  // 0.15 rad per update: well past the vertical
        }
        EXPECT_EQ(camera.direction, (Vec3{0, c.y, 0}));
        // The up vector has turned with the view and stays at right angles to it.
        EXPECT_NEAR(dot(camera.up, camera.direction), 0.0f, 1e-5f);
        camera.update(10, 257);
        EXPECT_EQ(camera.direction, (Vec3{0, c.y, 0}));  // further input does nothing
        KeyState[c.key] = 0;
        KeyState[c.back] = 1;
        camera.update(10, 257);
        EXPECT_NEAR(camera.direction.y, c.y * std::cos(0.15f), 1e-5f);  // turning back works at once
    }
}

TEST_F(CameraTest, HeldResetReturnsHomeEveryUpdate)
{
    Camera camera;
    configureAsScene(camera);
    withoutMouse(camera);
    KeyState[VK_LEFT] = 1;
    for (int i = 0; i < 10; ++i) {
        camera.update(10, 257);
    }
    EXPECT_GT(std::fabs(camera.direction.x), 0.5f);
    KeyState[VK_LEFT] = 0;
    KeyState[int{'R'}] = 1;
    KeyState[VK_UP] = 1;
    camera.update(200, 257);
    // Reset first, then this update's key movement: 0.025 along the home direction.
    expectNear(camera.target, Vec3{0, 2, 0} + 0.025f * Vec3{0, -0.5f, -0.8660254f}, 1e-6f, "target");
    expectNear(camera.direction, {0, -0.5f, -0.8660254f}, 1e-6f, "direction");
}

TEST_F(CameraTest, MouseTurnsAndIsPutBack)
{
    bool movable = false;
    for (int attempt = 0; attempt < 5 && !movable; ++attempt) {
        POINT probe{-1, -1};
        SetCursorPos(123, 45);
        movable = GetCursorPos(&probe) && probe.x == 123 && probe.y == 45;
    }
    if (!movable) {
        GTEST_SKIP() << "skipped: no display whose cursor can be moved";
    }
    Camera camera;
    POINT capture = Camera::capturePoint();
    // Another program on the same display may move the pointer between our calls; a few tries
    // give one clean reading.
    bool turned = false;
    for (int attempt = 0; attempt < 5 && !turned; ++attempt) {
        camera.reset();
        SetCursorPos(capture.x + 20, capture.y - 10);
        camera.update(200, 257);
        // 20 pixels right turn right (yaw -0.1 rad); 10 pixels up look up (pitch +0.05 rad).
        Vec3 expected{std::sin(0.1f), 0, -std::cos(0.1f)};
        rotateAboutAxis(expected, 0.05f * 57.29578f, camera.right);
        turned = std::fabs(camera.direction.x - expected.x) < 1e-4f && std::fabs(camera.direction.y - expected.y) < 1e-4f;
    }
    EXPECT_TRUE(turned);
    POINT after;
    ASSERT_TRUE(GetCursorPos(&after));
    EXPECT_EQ(after.x, capture.x);
    EXPECT_EQ(after.y, capture.y);
}

}  // namespace
