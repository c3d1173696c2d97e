// The box's place: the stock box, or a model file fitted into the stock box's bounds.

#include "scene/model_choice.h"

#include "platform/win32_files.h"
#include "scene/scene.h"

std::string startModelFile;
const char* const stockBoxFile = "data/020dxmodel/box.ase";

bool Scene::placeModelFile(const std::string& path)
{
    // The stock box is loaded first in any case: its bounds are where a model goes, and it is
    // what stays when the model cannot be used.
    if (!box.load(stockBoxFile, 0, true, 0.1f, false, true)) {
        return false;
    }
    if (path.empty()) {
        return true;
    }
    ModelPlacement placement;
    placement.boundsMin = box.boundsMin;
    placement.boundsMax = box.boundsMax;
    if (box.loadModelFile(path.c_str(), placement)) {
        // The volumes were built for the start light; the next frame's light rebuilds them.
        box.lastLightPosition = Vec3{0, 0, 5};
        return true;
    }
    // Said once: a rebuild (F4) starts with the stock box.
    startModelFile.clear();
    return box.load(stockBoxFile, 0, true, 0.1f, false, true);
}

void Scene::takeHandedModel()
{
    std::string path;
    if (!kx::takeHandedFile(path)) {
        return;
    }
    startModelFile = path;
    placeModelFile(path);
}
