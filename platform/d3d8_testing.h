// Test-only views into the device: the back buffer read back and the GL errors seen.
#pragma once

#include "platform/d3d8.h"

#include <vector>

namespace kx::testing {

// Reads the back buffer of a device made by Direct3DCreate8: colours as D3DCOLOR (ARGB) and,
// when asked and not multisampled, depth (0..1) and stencil, rows top first. False for any
// device that is not ours or values it cannot read.
bool readBackBuffer(IDirect3DDevice8* device, std::vector<DWORD>* argb, std::vector<float>* depth,
                    std::vector<BYTE>* stencil);

// GL errors reported through debug output (enabled by KALVEX_GL_DEBUG=1 before CreateDevice).
int glErrorCount();

// GL draw calls a device of ours has made since its creation, the draws it still holds back in a
// batch sent first; -1 for no device.
long glDrawCount(IDirect3DDevice8* device);

// Makes a device of ours restart primitives at 16-bit index 0xFFFF (and 32-bit 0xFFFFFFFF), as
// WebGL2 always does, and keep the index buffers it creates from then on as it keeps them there;
// false where its GL cannot restart so.
bool restartAtLargestIndex(IDirect3DDevice8* device);

// Buffer uploads so far that GL orders after the draws issued before them (the ones that may
// wait for those draws): every unlock but a dynamic buffer's D3DLOCK_DISCARD or NOOVERWRITE.
unsigned long orderedBufferUploads();

}  // namespace kx::testing
