// Live object counts of the graphics stand-in, for the leak checks of the tests.
#pragma once

namespace kx {

struct LiveObjects {
    int buffers, textures, surfaces, programs, windows;
};

// Vertex and index buffers, textures (cube textures included), image surfaces and vertex/pixel
// programs created and not yet released, and the live windows of the window stand-in.
LiveObjects liveObjects();

// Seconds spent compiling and linking GL programs since the process began (the driver's share
// of start-up and of the first frames, for the start-up report).
double glCompileSeconds();

}  // namespace kx
