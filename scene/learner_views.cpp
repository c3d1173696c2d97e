#include "scene/learner_views.h"

#include "app/process/globals.h"
#include "scene/option_names.h"

LearnerStart startLearnerViews;

namespace {

const char* const viewNames[learnerViewCount] = {"normal", "stencil", "silhouettes"};

}  // namespace

const char* learnerViewName(LearnerView view) { return viewNames[static_cast<int>(view)]; }

bool parseLearnerView(const char* text, LearnerView& view) { return parseOptionName(text, viewNames, view); }

void placeCamera(Camera& camera, Vec3 eye, Vec3 target)
{
    camera.direction = normalize(target - eye);
    camera.right = normalize(cross(camera.direction, Vec3{0, 1, 0}));
    camera.up = cross(camera.direction, camera.right) * -1.0f;
    camera.target = target;
    camera.distance = length(target - eye);
    camera.position = eye;
}

void LearnerViews::start(const LearnerStart& chosen)
{
    view = chosen.view;
    eyeInShadow = chosen.eyeInShadow;
}

void LearnerViews::switchOnKeys()
{
    if (KeyState[nextViewKey]) {
        KeyState[nextViewKey] = 0;
        view = static_cast<LearnerView>((static_cast<int>(view) + 1) % learnerViewCount);
    }
    if (KeyState[eyeInShadowKey]) {
        KeyState[eyeInShadowKey] = 0;
        eyeInShadow = !eyeInShadow;
    }
}

void LearnerViews::eyeInShadowPlaces(const Model& caster, Vec3& eye, Vec3& target, Vec3& light)
{
    const Vec3 centre = (caster.boundsMin + caster.boundsMax) * 0.5f;
    light = centre + Vec3{-3, 0.1f, 0.3f};
    const Vec3 away = normalize(centre - light);
    eye = centre + away * 2.0f;
    // Across the shadow's edge on the floor, with the crate at the side.
    const Vec3 side = normalize(cross(away, Vec3{0, 1, 0}));
    target = eye + away * 2.0f + side * 2.5f + Vec3{0, -1.0f, 0};
}

void LearnerViews::placeEye(Camera& camera, Vec3& light, const Model& caster, bool& lightHeld)
{
    if (!eyeInShadow) {
        if (eyePlaced) {
            eyePlaced = false;
            camera.position = savedCamera.position;
            camera.direction = savedCamera.direction;
            camera.up = savedCamera.up;
            camera.right = savedCamera.right;
            camera.target = savedCamera.target;
            camera.distance = savedCamera.distance;
            light = savedLight;
        }
        lightHeld = false;
        return;
    }
    if (!eyePlaced) {
        eyePlaced = true;
        savedCamera = CameraFrame{camera.position, camera.direction, camera.up, camera.right, camera.target,
                                  camera.distance};
        savedLight = light;
    }
    Vec3 eye, target;
    eyeInShadowPlaces(caster, eye, target, light);
    placeCamera(camera, eye, target);
    lightHeld = true;
}

void LearnerViews::drawOverPicture(const Model& caster, const Vec3& light, VolumeExtrusion extrusion)
{
    if (view == LearnerView::Silhouettes) {
        silhouettes.draw(caster, light, extrusion);
    }
}

void LearnerViews::drawCounts(BitmapFont& font)
{
    if (view == LearnerView::Stencil) {
        stencilCounts.draw(font);
    }
}

void LearnerViews::drawLegend(BitmapFont& font, bool english)
{
    if (view == LearnerView::Stencil) {
        stencilCounts.drawLegend(font, english);
    }
}
