// What the scene's passes share about the device's state: the stencil value every frame starts
// from, and the one-line render-state setter the passes are written with.
#pragma once

#include "app/process/globals.h"
#include "platform/d3d8.h"

// The stencil clear value. Every technique's counting returns to it outside every volume, so the
// lit pass draws only where the stencil still equals it; inside n volumes it reads 128 + n.
constexpr DWORD clearStencil = 128;

inline void setState(D3DRENDERSTATETYPE state, DWORD value) { device->SetRenderState(state, value); }
