// Process-wide state: the objects that live for the whole process (the device and what made it,
// the key table, the start-up settings and the language flag). The Scene owns everything else.
#pragma once

#include "platform/d3d8.h"

class Scene;

// Values read from data/init.txt, with their defaults.
struct StartupSettings {
    int width = 800;
    int height = 600;
    int colorBits = 16;
    bool fullScreen = true;
    bool synchronization = false;
    int multiSample = 0;
};

extern HINSTANCE appInstance;
extern HWND mainWindow;
extern IDirect3D8* direct3d;
extern IDirect3DDevice8* device;
extern D3DCAPS8 deviceCaps;
// 0, or D3DUSAGE_SOFTWAREPROCESSING once the device had to fall back to software vertex
// processing; never reset, also not by a rebuild.
extern DWORD softwareProcessingUsage;
extern bool appActive;
extern Scene* theScene;
// true: English texts; false: Slovak.
extern bool englishLanguage;
extern StartupSettings startupSettings;

// 1 while the key (virtual-key code) or mouse button (VK_LBUTTON, VK_RBUTTON) is held.
// Readers that act once per press clear the entry; auto-repeat sets it again.
extern BYTE KeyState[256];
