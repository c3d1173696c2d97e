// Creation and release of what the process owns around the scene: the Direct3D object, the
// window class and window, and the device. Creation order and the teardown order (device, then
// Direct3D object, then window, then class) are fixed; a failure tears down before its message.
#include "app/process/globals.h"
#include "app/shell.h"
#include "app/shell_messages.h"
#include "app/trace.h"
#include "scene/scene.h"

#include <cstdio>
#include <new>

namespace {

const char* const windowClassName = "DX";
constexpr int smallIconResource = 101;
constexpr int largeIconResource = 32517;
constexpr DWORD fullScreenStyle = WS_POPUP | WS_VISIBLE | WS_SYSMENU;

// Set while class "DX" is registered by us, so that a second teardown after a failed
// re-creation neither unregisters nor reports anything.
bool windowClassRegistered = false;

bool registerWindowClass()
{
    WNDCLASSEX windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEX);
    windowClass.style = CS_CLASSDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = appInstance;
    // The module has no icon under the large icon's identifier, so the class gets none.
    windowClass.hIcon = LoadIcon(appInstance, makeIntResource(largeIconResource));
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = windowClassName;
    windowClass.hIconSm = LoadIcon(appInstance, makeIntResource(smallIconResource));
    windowClassRegistered = RegisterClassEx(&windowClass) != 0;
    return windowClassRegistered;
}

D3DFORMAT fullScreenFormat(int colorBits, D3DFORMAT desktopFormat)
{
    switch (colorBits) {
    case 16:
        return D3DFMT_R5G6B5;
    case 24:
        return D3DFMT_R8G8B8;
    case 32:
        return D3DFMT_X8R8G8B8;
    default:
        return desktopFormat;
    }
}

// Hardware vertex processing first; the software fallback is the only retry, and once it was
// needed every later vertex shader asks for software processing.
bool createDevice(D3DPRESENT_PARAMETERS& parameters)
{
    IDirect3DDevice8* created = nullptr;
    HRESULT result = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mainWindow,
                                            D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &created);
    if (SUCCEEDED(result) && created != nullptr) {
        device = created;
        trace("device created with hardware vertex processing, softwareProcessingUsage 0x%x, back buffer %ux%u",
              static_cast<unsigned>(softwareProcessingUsage), parameters.BackBufferWidth,
              parameters.BackBufferHeight);
        return true;
    }
    if (created != nullptr) {
        created->Release();
        created = nullptr;
    }
    result = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mainWindow,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &created);
    if (FAILED(result) || created == nullptr) {
        if (created != nullptr) {
            created->Release();
        }
        return false;
    }
    device = created;
    softwareProcessingUsage = D3DUSAGE_SOFTWAREPROCESSING;
    trace("device created with software vertex processing, softwareProcessingUsage 0x%x, back buffer %ux%u",
          static_cast<unsigned>(softwareProcessingUsage), parameters.BackBufferWidth, parameters.BackBufferHeight);
    return true;
}

// The scene's start, every load in it; memory that runs out fails it as any failed step does.
bool sceneStarted(Scene& scene)
{
    try {
        return scene.init();
    } catch (const std::bad_alloc&) {
        std::fputs("kalvex: out of memory while the scene starts\n", stderr);
        return false;
    }
}

bool failAfterTeardown(ShellMessage message)
{
    destroyWindowAndDevice();
    showShellMessage(message);
    return false;
}

}  // namespace

bool createWindowAndDevice(const char* title, int width, int height, int colorBits, bool fullScreen)
{
    startupSettings.fullScreen = fullScreen;

    direct3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (direct3d == nullptr) {
        showShellMessage(ShellMessage::direct3dNotCreated);
        return false;
    }
    if (!registerWindowClass()) {
        return failAfterTeardown(ShellMessage::classNotRegistered);
    }

    // No window has a client area of no pixels or fewer: any size below one pixel (the settings
    // may hold any int) fails as the system's window creation does.
    if (width <= 0 || height <= 0) {
        return failAfterTeardown(ShellMessage::windowNotCreated);
    }
    RECT windowRect{0, 0, width, height};
    AdjustWindowRect(&windowRect, WS_OVERLAPPEDWINDOW, FALSE);
    const int windowWidth = windowRect.right - windowRect.left;
    const int windowHeight = windowRect.bottom - windowRect.top;
    mainWindow = CreateWindowEx(0, windowClassName, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                windowWidth, windowHeight, nullptr, nullptr, appInstance, nullptr);
    if (mainWindow == nullptr) {
        return failAfterTeardown(ShellMessage::windowNotCreated);
    }
    if (fullScreen) {
        SetWindowLong(mainWindow, GWL_STYLE, static_cast<LONG>(fullScreenStyle));
    }

    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(startupSettings.multiSample);
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = mainWindow;
    parameters.Windowed = fullScreen ? FALSE : TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = 0;
    if (fullScreen) {
        parameters.FullScreen_PresentationInterval =
            startupSettings.synchronization ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    } else {
        parameters.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    }

    D3DDISPLAYMODE desktop{};
    if (FAILED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop))) {
        return failAfterTeardown(ShellMessage::desktopModeNotRead);
    }
    if (fullScreen) {
        parameters.BackBufferWidth = static_cast<UINT>(width);
        parameters.BackBufferHeight = static_cast<UINT>(height);
        parameters.BackBufferFormat = fullScreenFormat(colorBits, desktop.Format);
    } else {
        RECT client{};
        GetClientRect(mainWindow, &client);
        parameters.BackBufferWidth = static_cast<UINT>(client.right - client.left);
        parameters.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
        parameters.BackBufferFormat = desktop.Format;
    }

    if (!createDevice(parameters)) {
        return failAfterTeardown(ShellMessage::deviceNotCreated);
    }
    if (!fullScreen) {
        // Left and top of the adjusted rectangle are the negative frame margins.
        SetWindowPos(mainWindow, HWND_NOTOPMOST, windowRect.left + 20, windowRect.top + 30, windowWidth, windowHeight,
                     SWP_SHOWWINDOW);
    }
    device->GetDeviceCaps(&deviceCaps);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);

    ShowWindow(mainWindow, SW_SHOW);
    SetForegroundWindow(mainWindow);
    SetFocus(mainWindow);

    theScene = new (std::nothrow) Scene;
    if (theScene == nullptr || !sceneStarted(*theScene)) {
        delete theScene;
        theScene = nullptr;
        return failAfterTeardown(ShellMessage::sceneNotStarted);
    }
    trace("scene ready, %s %dx%d", fullScreen ? "full screen" : "windowed", width, height);
    return true;
}

void destroyWindowAndDevice()
{
    if (device != nullptr) {
        device->Release();
        device = nullptr;
    }
    if (direct3d != nullptr) {
        direct3d->Release();
        direct3d = nullptr;
    }
    if (mainWindow != nullptr) {
        if (!DestroyWindow(mainWindow)) {
            showShellMessage(ShellMessage::windowNotDestroyed);
        }
        // Forgotten also after a successful destroy, so that a second teardown finds nothing.
        mainWindow = nullptr;
    }
    if (windowClassRegistered) {
        windowClassRegistered = false;
        if (!UnregisterClass(windowClassName, appInstance)) {
            showShellMessage(ShellMessage::classNotUnregistered);
            appInstance = nullptr;
        }
    }
}
