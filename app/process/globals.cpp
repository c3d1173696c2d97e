#include "app/process/globals.h"

HINSTANCE appInstance = nullptr;
HWND mainWindow = nullptr;
IDirect3D8* direct3d = nullptr;
IDirect3DDevice8* device = nullptr;
D3DCAPS8 deviceCaps{};
DWORD softwareProcessingUsage = 0;
bool appActive = true;
Scene* theScene = nullptr;
bool englishLanguage = true;
StartupSettings startupSettings;
BYTE KeyState[256] = {};
