// The demo's two scenes in the exporter's coordinates: z up, ten file units to one demo unit
// (the program turns (x, y, z) into (x, z, -y) and scales by 0.1).
#pragma once

#include "tools/scene.h"

// A closed room seen from inside: floor, four walls and ceiling as separate objects, each cut
// into cells of one demo unit and wound so that its faces look into the room; with the omni light
// and the camera of the demo's home view.
SceneFile buildRoom();
// The shadow casters standing on the floor inside the light's circle: a crate and a flight of
// three steps, both closed and wound to face outwards, with narrow support loops beside every
// hard edge so that their flat sides shade flat.
SceneFile buildBox();
// A stand-in for a detailed shadow caster: `triangles` (rounded to what whole spheres allow)
// spread over as many closed spheres as the scene files' 16-bit corner indices need, standing on
// the floor inside the light's circle, with the crate's material. Replaces box.ase to measure how
// the frame grows with the caster's size.
SceneFile buildCaster(int triangles);
// Triangles of the scene's objects.
int triangleCount(const SceneFile& scene);
