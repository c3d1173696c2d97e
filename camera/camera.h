// The orbit camera: an orthonormal frame (direction, up, right) that looks at a target point from
// `distance` behind it. Keys move the target and turn the view, the mouse turns it continuously
// (the cursor is put back to a fixed capture point after every read), the mouse buttons and the
// keypad plus and minus change the distance. Every update ends by storing the camera's matrix as
// the device's world transform, from where the renderer reads it back.
#pragma once

#include "math/vector.h"
#include "platform/win32.h"

// Rotates v in place by `degrees` about `axis` through the origin (right-handed). The axis is
// normalised first; a zero axis stays zero, which leaves v scaled by the cosine of the angle.
void rotateAboutAxis(Vec3& v, float degrees, Vec3 axis);

class Camera {
public:
    // The actions that keys are bound to; each action holds up to three virtual-key codes.
    enum Action {
        Reset,
        Forward,
        Backward,
        Rise,
        Sink,
        StrafeRight,
        StrafeLeft,
        Farther,
        Closer,
        TurnLeft,
        TurnRight,
        LookUp,
        LookDown,
        Slow,
        ActionCount
    };
    static constexpr BYTE noKey = 255;

    // Sets the documented starting values, clears the mouse-button keys, then starts mouse look,
    // binds the default keys and resets.
    Camera();
    // Puts the cursor back where it was when mouse look started.
    virtual ~Camera();

    // Takes the cursor (remembering where it was the first time), binds the mouse buttons to the
    // distance actions and turns mouse look on.
    void startMouseLook();
    // Binds every action to its default keys.
    void setDefaultKeys();
    // Copies the home values into the frame, target and distance; recaptures the cursor.
    void reset();
    // One frame of movement at the given frame rate (mode 257: orbit with yaw about the world
    // vertical); ends with applyViewMatrix.
    void update(float framesPerSecond, int mode);
    // Stores the camera matrix as the device's world transform.
    void applyViewMatrix();

    // The screen point the cursor is held at: half the configured width and height.
    static POINT capturePoint();

    Vec3 position{0, 0, 3};
    Vec3 direction{0, 0, -1};
    Vec3 up{0, 1, 0};
    Vec3 right{1, 0, 0};
    Vec3 target{0, 0, 0};
    float distance = 3;
    Vec3 homePosition{0, 0, 3};
    Vec3 homeRight{1, 0, 0};
    Vec3 homeUp{0, 1, 0};
    Vec3 homeDirection{0, 0, -1};
    Vec3 homeTarget{0, 0, 0};
    float homeDistance = 3;
    BYTE keyBindings[ActionCount][3];
    POINT savedCursor{0, 0};
    bool mouseLook = false;

private:
    bool active(Action action) const;
    void bind(Action action, int key);
    void pitchAboutRight(float pitch);
};
