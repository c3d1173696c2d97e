// What the demo shows beyond its picture, for someone learning how the shadows are made: the view
// (the normal picture, the stencil counts, or the silhouette edges the volumes grew from) and a
// fixed eye inside the crate's shadow, where depth-pass counting goes wrong.
#pragma once

#include "camera/camera.h"
#include "math/vector.h"
#include "model/model.h"
#include "scene/shadow_technique.h"
#include "scene/silhouette_lines.h"
#include "scene/stencil_count_view.h"
#include "ui/bitmap_font.h"

enum class LearnerView { Normal, Stencil, Silhouettes };
constexpr int learnerViewCount = 3;

// "normal", "stencil", "silhouettes": the names on the command line.
const char* learnerViewName(LearnerView view);
// Reads one name into the view; false (view untouched) for any other text.
bool parseLearnerView(const char* text, LearnerView& view);

// What every new scene starts with: the normal view, the eye where the user puts it, unless the
// command line chose otherwise.
struct LearnerStart {
    LearnerView view = LearnerView::Normal;
    bool eyeInShadow = false;
};
extern LearnerStart startLearnerViews;

// Puts the camera at `eye` looking at `target`, upright (its right vector level).
void placeCamera(Camera& camera, Vec3 eye, Vec3 target);

// Keys the demo leaves free: the next view, and the eye in the shadow on and off.
constexpr int nextViewKey = VK_F2;
constexpr int eyeInShadowKey = VK_F3;

class LearnerViews {
public:
    void start(const LearnerStart& chosen);
    // F2 moves to the next view, F3 puts the eye in the shadow or back; once per press.
    void switchOnKeys();

    // Called every frame after the camera moved, before its matrix is applied and before the light
    // moves: while the eye is in the shadow, camera and light stand at their fixed places
    // (`lightHeld` true: the light is not to move); leaving puts back the camera and the light as
    // they were on entering.
    void placeEye(Camera& camera, Vec3& light, const Model& caster, bool& lightHeld);
    // Where the eye and the light stand for the caster (the crate): a low light beside it throws
    // its shadow across the floor, and the eye stands in that shadow looking along it.
    static void eyeInShadowPlaces(const Model& caster, Vec3& eye, Vec3& target, Vec3& light);

    // After the 3D passes, before the overlay: the silhouettes over the picture in that view.
    void drawOverPicture(const Model& caster, const Vec3& light, VolumeExtrusion extrusion);
    // First inside the font's 2D bracket, before any text: the stencil counts in that view.
    void drawCounts(BitmapFont& font);
    // In the font's 2D bracket with the other texts: the stencil view's legend.
    void drawLegend(BitmapFont& font, bool english);

    LearnerView view = LearnerView::Normal;
    bool eyeInShadow = false;
    StencilCountView stencilCounts;
    SilhouetteLines silhouettes;

private:
    // The camera and light saved on entering the shadow; `eyePlaced` while they are held.
    struct CameraFrame {
        Vec3 position, direction, up, right, target;
        float distance = 0;
    };
    bool eyePlaced = false;
    CameraFrame savedCamera{};
    Vec3 savedLight{0, 0, 0};
};
