// The demo's material pictures, drawn from code: each comes as a colour picture and the height
// map that carries the same relief (joints and gaps low, tiles, bricks and stones high), both
// tiling seamlessly and both top row first. Everything is computed from integer hashes, so the
// same build always draws the same pixels.
#pragma once

#include "tools/picture.h"

struct MaterialPictures {
    Picture colour;  // 3 channels
    Picture height;  // 1 channel, 0 = deepest
};

MaterialPictures drawFloorTiles(int size);     // 4 x 4 glazed tiles in two colours, grout between
MaterialPictures drawBrickWall(int size);      // 8 courses of 4 bricks in running bond
MaterialPictures drawStoneWall(int size);      // 4 x 4 rounded field stones with deep gaps
MaterialPictures drawPlaster(int size);        // gently rippled ceiling plaster
MaterialPictures drawCrate(int size);          // wooden crate side: raised frame, planks, nails
MaterialPictures drawTreadPlate(int size);     // steel tread plate with raised diamonds

// The normal map a height map gives with the program's own derivation (Sobel gradients over
// heights / 255, columns wrapping, rows clamped, x to the right, y up, z out of the surface, each
// component stored as (n + 1) x 127.5), so that a ready map agrees with a computed one. A
// `length` below 1 stores every normal that much shorter: a surface that is less glossy, since
// the highlight grows with a power of N.H.
Picture normalMapFromHeights(const Picture& height, float scale, float length = 1.0f);
