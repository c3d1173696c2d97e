#include "camera/camera.h"

#include "app/process/globals.h"
#include "math/angles.h"

#include <cmath>

namespace {

constexpr float speed = 5.0f;
constexpr float slowSpeed = 1.0f;
constexpr float rotationRate = 0.3f;
constexpr float mouseSensitivity = 0.005f;

// Yaw about the world vertical axis.
void yawAboutVertical(Vec3& v, float c, float s)
{
    float x = v.x * c + v.z * s;
    float z = v.z * c - v.x * s;
    v.x = x;
    v.z = z;
}

}  // namespace

void rotateAboutAxis(Vec3& v, float degrees, Vec3 axis)
{
    float a = degrees * radiansPerDegree;
    Vec3 n = normalize(axis);
    float c = std::cos(a);
    float s = std::sin(a);
    float t = 1.0f - c;
    Vec3 old = v;
    v.x = (c + t * n.x * n.x) * old.x + (t * n.x * n.y - s * n.z) * old.y + (t * n.x * n.z + s * n.y) * old.z;
    v.y = (t * n.x * n.y + s * n.z) * old.x + (c + t * n.y * n.y) * old.y + (t * n.y * n.z - s * n.x) * old.z;
    v.z = (t * n.x * n.z - s * n.y) * old.x + (t * n.y * n.z + s * n.x) * old.y + (c + t * n.z * n.z) * old.z;
}

Camera::Camera()
{
    for (auto& keys : keyBindings) {
        keys[0] = keys[1] = keys[2] = noKey;
    }
    KeyState[VK_LBUTTON] = 0;
    KeyState[VK_RBUTTON] = 0;
    startMouseLook();
    setDefaultKeys();
    reset();
}

Camera::~Camera()
{
    if (mouseLook) {
        SetCursorPos(savedCursor.x, savedCursor.y);
    }
}

POINT Camera::capturePoint()
{
    // A screen position: in a window it is not the window's centre, and the offsets are measured
    // from it all the same.
    return POINT{startupSettings.width / 2, startupSettings.height / 2};
}

void Camera::bind(Action action, int key)
{
    for (BYTE& slot : keyBindings[action]) {
        if (slot == noKey) {
            slot = static_cast<BYTE>(key);
            return;
        }
    }
}

void Camera::startMouseLook()
{
    if (!mouseLook) {
        POINT cursor{0, 0};
        if (GetCursorPos(&cursor)) {
            savedCursor = cursor;
        }
    }
    POINT capture = capturePoint();
    SetCursorPos(capture.x, capture.y);
    bind(Farther, VK_RBUTTON);
    bind(Closer, VK_LBUTTON);
    KeyState[VK_LBUTTON] = 0;
    KeyState[VK_RBUTTON] = 0;
    mouseLook = true;
}

void Camera::setDefaultKeys()
{
    for (auto& keys : keyBindings) {
        keys[0] = keys[1] = keys[2] = noKey;
    }
    bind(Reset, 'R');
    bind(Forward, VK_UP);
    bind(Forward, 'W');
    bind(Backward, VK_DOWN);
    bind(Backward, 'S');
    bind(Rise, VK_HOME);
    bind(Sink, VK_END);
    bind(StrafeRight, VK_INSERT);
    bind(StrafeRight, 'D');
    bind(StrafeLeft, VK_DELETE);
    bind(StrafeLeft, 'A');
    bind(Farther, VK_ADD);
    bind(Farther, VK_RBUTTON);
    bind(Closer, VK_SUBTRACT);
    bind(Closer, VK_LBUTTON);
    bind(TurnLeft, VK_LEFT);
    bind(TurnRight, VK_RIGHT);
    bind(LookUp, VK_PRIOR);
    bind(LookDown, VK_NEXT);
    bind(Slow, VK_SHIFT);
}

void Camera::reset()
{
    if (mouseLook) {
        POINT capture = capturePoint();
        SetCursorPos(capture.x, capture.y);
    }
    position = homePosition;
    right = homeRight;
    up = homeUp;
    direction = homeDirection;
    target = homeTarget;
    distance = homeDistance;
}

bool Camera::active(Action action) const
{
    for (BYTE key : keyBindings[action]) {
        if (key != noKey && KeyState[key] != 0) {
            return true;
        }
    }
    return false;
}

// Pitch about `right`, stopping at straight up and straight down: a turn that would carry the
// view over the vertical leaves it exactly vertical instead.
void Camera::pitchAboutRight(float pitch)
{
    float degrees = pitch * degreesPerRadian;
    Vec3 turned = direction;
    rotateAboutAxis(turned, degrees, right);
    if (turned.x * direction.x < 0 || turned.z * direction.z < 0) {
        float sign = turned.y >= 0 ? 1.0f : -1.0f;
        float towards = turned.y > 0 ? 1.0f : -1.0f;
        rotateAboutAxis(up, sign * std::acos(towards * direction.y) * degreesPerRadian, right);
        direction = Vec3{0, turned.y > 0 ? 1.0f : -1.0f, 0};
    } else if ((direction.y == 1.0f && pitch > 0) || (direction.y == -1.0f && pitch < 0)) {
        // Already vertical: further turning the same way does nothing.
    } else {
        rotateAboutAxis(direction, degrees, right);
        rotateAboutAxis(up, degrees, right);
    }
}

void Camera::update(float framesPerSecond, int mode)
{
    float step = (active(Slow) ? slowSpeed : speed) / framesPerSecond;
    if (active(Reset)) {
        reset();
    }

    // The first action of each pair sets its amount, the second subtracts: both held cancel.
    float forward = 0;
    float lift = 0;
    float side = 0;
    if (active(Forward)) forward = step;
    if (active(Backward)) forward -= step;
    if (active(Rise)) lift = step;
    if (active(Sink)) lift -= step;
    if (active(StrafeRight)) side = step;
    if (active(StrafeLeft)) side -= step;

    if (active(Farther)) distance += step;
    if (active(Closer)) distance -= step;
    if (distance < 0) {
        distance = 0;
    }

    float yaw = 0;
    float pitch = 0;
    if (active(TurnLeft)) yaw = rotationRate * step;
    if (active(TurnRight)) yaw -= rotationRate * step;
    if (active(LookUp)) pitch = rotationRate * step;
    if (active(LookDown)) pitch -= rotationRate * step;
    if (mouseLook) {
        // A cursor that cannot be read counts as resting at the capture point.
        POINT capture = capturePoint();
        POINT cursor = capture;
        if (!GetCursorPos(&cursor)) {
            cursor = capture;
        }
        yaw -= static_cast<float>(cursor.x - capture.x) * mouseSensitivity;
        pitch -= static_cast<float>(cursor.y - capture.y) * mouseSensitivity;
        SetCursorPos(capture.x, capture.y);
    }

    // The target moves with the orientation of the previous frame; the viewer flies.
    target += forward * direction + lift * up + side * right;

    if ((mode & 0xFF) == 1) {
        float angle = yaw * degreesPerRadian * radiansPerDegree;
        float c = std::cos(angle);
        float s = std::sin(angle);
        yawAboutVertical(direction, c, s);
        yawAboutVertical(right, c, s);
        yawAboutVertical(up, c, s);
    }
    pitchAboutRight(pitch);
    direction = normalize(direction);
    right = normalize(right);
    up = normalize(up);

    // Orbit: the eye sits `distance` behind the target (mode bit 8; the only mode in use).
    if (mode & 256) {
        position = target - distance * direction;
    } else {
        position = target;
    }
    applyViewMatrix();
}

void Camera::applyViewMatrix()
{
    D3DMATRIX m{};
    m.m[0][0] = right.x;
    m.m[0][1] = up.x;
    m.m[0][2] = direction.x;
    m.m[1][0] = right.y;
    m.m[1][1] = up.y;
    m.m[1][2] = direction.y;
    m.m[2][0] = right.z;
    m.m[2][1] = up.z;
    m.m[2][2] = direction.z;
    m.m[3][0] = -dot(position, right);
    m.m[3][1] = -dot(position, up);
    m.m[3][2] = -dot(position, direction);
    m.m[3][3] = 1.0f;
    if (device) {
        device->SetTransform(D3DTS_WORLD, &m);
    }
}
