// The entries a page calls between frames (the browser form exports them; the desktop has no
// caller): the controls' state for its panel, and the volumes' display worked as its key works it.
#include "app/process/globals.h"
#include "scene/page_controls.h"
#include "scene/scene.h"

namespace {
char controlsText[320];
}

extern "C" const char* kalvexControls()
{
    controlsText[0] = '\0';
    if (theScene != nullptr) {
        describeControls(*theScene, controlsText, sizeof controlsText);
    }
    return controlsText;
}

extern "C" int kalvexToggleVolumes() { return theScene != nullptr && toggleShownVolumes(*theScene) ? 1 : 0; }
