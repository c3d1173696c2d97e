// The demonstration object: it owns everything that holds device resources or demo state (the
// room and the box, the shader programs, the normalisation cube map, the camera, the menus, the
// font, the frame timer, the light and every user option) and draws the frames.
// Members are declared in the order in which the destructor must give them up: C++ destroys them
// in reverse, which releases the font, then the Slovak and English menus, the programs and the
// cube map from the last declared to the first, the box, the room, the camera and the marker.
#pragma once

#include "app/process/frame_timer.h"
#include "camera/camera.h"
#include "image/cube_map.h"
#include "math/vector.h"
#include "model/model.h"
#include "platform/d3d8.h"
#include "scene/frame_passes.h"
#include "scene/learner_views.h"
#include "scene/light_marker.h"
#include "scene/shadow_technique_passes.h"
#include "shader/programs.h"
#include "ui/bitmap_font.h"
#include "ui/menu.h"

class Scene {
public:
    // Builds every member without touching the device.
    Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // Releases the help panel, shows the cursor again while the menu is hidden, then gives up the
    // members in the order above. Works on a scene whose start-up stopped at any step.
    virtual ~Scene();

    // Every start-up step in order; false at the first failing one (which showed its message).
    bool init();
    // One frame: device check, keys acting between frames, clear, passes, overlay, menu, present.
    void frame();
    // The perspective projection for a target of this size; a zero size keeps the last one.
    void setProjection(int width, int height);
    // Projection, depth, transforms, material, the light, ambient, texture filters, lighting off.
    void setupDeviceState();
    // Shows "Device Lost" and asks the main loop to end the program.
    void reportDeviceLost();
    // The 3D part of a frame, between BeginScene and the overlay.
    void renderPasses();
    // Writes what was just presented to the first free screenNNN.bmp of the current directory.
    void takeScreenshot();

    // The help panel and the overlay texts.
    bool createHelpPanel(float x0, float y0, float x1, float y1, float alpha);
    void drawHelp();
    void drawStatistics();
    void drawVariables();
    // The two lines under the statistics (and the camera's vectors when shown): the shadow
    // technique in use and the last frame's volume pixels.
    void drawTechniqueStatus();
    // Builds the English and the Slovak menu, writing every bound member's default.
    bool buildMenus();
    // Puts the model file of `path` in the box's place, fitted into the stock box's bounds, or
    // the stock box for an empty path or a file that cannot be used (its message shown); false
    // only when the stock box itself cannot be loaded.
    bool placeModelFile(const std::string& path);
    // Places a model file handed over from outside since the last frame, if any.
    void takeHandedModel();

private:
    // The lit pass in its three variants, and the vertex-program constants two of them share.
    void writeVertexProgramConstants(const D3DMATRIX& modelToClip);
    // `drawn` false: the states are set as ever, the models are not drawn (a held frame).
    void litPassPrograms(const D3DMATRIX& modelToClip, bool drawn);
    void litPassDot3(const D3DMATRIX& modelToClip, bool drawn);
    void litPassFixed(const D3DMATRIX& world, bool drawn);

public:

    LightMarker lightMarker;
    Camera* activeCamera = nullptr;
    Camera camera;
    Model room;
    // The only shadow caster.
    Model box;
    Vec3 lightPosition{0, 2.5f, 3.5f};
    // Pixel shader 1.1 or higher: the programs and the cube map exist.
    BOOL perPixelCapable = FALSE;
    VertexProgram cubeNormalizerVS;
    PixelProgram ambientDiffusePS;
    PixelProgram ambientDiffuseSpecularPS;
    CubeTextureHolder normalizationCubeMap;
    VertexProgram attenuationVS;
    PixelProgram attenuatedDiffusePS;
    PixelProgram attenuatedSpecularPS;
    // Index 0 English, 1 Slovak: the same items in the same order, bound to the same settings.
    Menu menus[2];
    // The options below are bound to menu items, which take `int*`: hence 32-bit flags.
    BOOL menuShown = TRUE;
    BOOL perPixelLighting = FALSE;
    // One-shot request of the language item.
    BOOL switchLanguage = FALSE;
    // Held: the light follows the eye.
    BOOL setLightPosition = FALSE;
    BOOL showShadowVolume = FALSE;
    BOOL attenuation = TRUE;
    float ambientColor[4] = {0.2f, 0.2f, 0.1f, 1.0f};
    float diffuseColor[4] = {1, 1, 1, 1};
    float specularColor[4] = {1, 1, 1, 1};
    BOOL wireFrame = FALSE;
    BOOL cullFace = TRUE;
    BOOL lightMoving = TRUE;
    // 0 (off) or the maximum anisotropy asked for in the menu; applied between frames.
    int anisotropy = 0;
    BOOL printStatistics = FALSE;
    BOOL printVariables = FALSE;
    int appliedAnisotropy = 0;
    // Where the cursor goes back to when the menu is shown again.
    POINT menuCursor{0, 0};
    D3DLIGHT8 light{};
    FrameTimer timer;
    BitmapFont font;
    IDirect3DVertexBuffer8* helpPanel = nullptr;
    float frameRate = 200;
    // Seconds; the values measured at the end of a frame drive the next frame's motion.
    float frameTime = 0.005f;
    float rateTime = 0;
    float rateFrames = 0;
    float shownRate = 0;
    char rateText[100] = {};

    // Beyond the demo's menus: the shadow techniques, their stencil passes and status lines.
    ShadowTechniquePasses shadows;
    // Beyond the demo's picture: the stencil and silhouettes views and the eye in the shadow.
    LearnerViews views;
    // The passes of the frame as they run, and the hold that shows the frame pass by pass.
    FramePasses framePasses;
};
