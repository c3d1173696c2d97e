// What a page around the program shows of its learner's controls, and the one control a page
// cannot reach with a key: the controls' state as one line of words, and the menu item of a
// setting worked as its shortcut key works it.
#pragma once

#include <cstddef>

class Scene;

// "menu=1 volumes=0 counting=depth-fail used=depth-fail stencil=two-pass extrusion=cpu
// view=normal eye=0 held=0 pass=0 passes=8 name=...": the menu shown, the volumes shown, the
// shadow technique chosen (and the counting the last frame used), the view, the eye in the
// shadow, and the hold: the pass shown of how many, and its name in the current language.
// Returns the length written (cut at `size`).
int describeControls(const Scene& scene, char* text, size_t size);

// Works the menu item bound to the volumes' display as its shortcut key does (a key would be
// taken by the menu itself while it is shown); false when no item is bound to it.
bool toggleShownVolumes(Scene& scene);
