// Normal maps and height textures for a scene's texture files, from the companion files beside
// the scene: a ready normal map ("dot3"), else a height map ("bump"), else the colour texture's
// own heights.
#pragma once

#include "ase/ase_scene.h"
#include "image/texture_holder.h"

#include <vector>

// One normal map per texture file of `scene` into `maps`, which is replaced; `channel` and `scale`
// shape the maps made from heights. False at the first texture file without an extension or with
// no map to make (that one with a box), and quietly at the first map `budget` (when given) has no
// room for or once the process is ending; true at once, `maps` untouched, when there are no files.
bool buildNormalMaps(const AseScene& scene, int mipLevels, int channel, float scale, std::vector<TextureHolder>* maps,
                     SceneBudget* budget = nullptr);

// One height texture per texture file of `scene` into `textures`, which is replaced; as above.
bool buildHeightTextures(const AseScene& scene, int mipLevels, std::vector<TextureHolder>* textures,
                         SceneBudget* budget = nullptr);
