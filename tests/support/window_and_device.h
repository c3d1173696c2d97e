// The window and windowed device of the device tests, the render tests and the benchmarks: one
// window class with the default procedure, the present parameters they all draw with, and the
// release of all three in order.
#pragma once

#include "platform/d3d8.h"

namespace test {

inline D3DPRESENT_PARAMETERS windowedPresentParameters(HWND window, UINT width, UINT height)
{
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    return p;
}

inline LRESULT quietProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(window, message, wParam, lParam);
}

// A window class of the default procedure by that name, to register as it is or with more set.
inline WNDCLASSEX quietClass(const char* name)
{
    WNDCLASSEX windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEX);
    windowClass.lpfnWndProc = quietProcedure;
    windowClass.hInstance = GetModuleHandle(nullptr);
    windowClass.lpszClassName = name;
    return windowClass;
}

// A hidden overlapped window of `width` x `height` outside (as CreateWindowEx takes them), of a
// class with the default procedure that is registered once; null when either cannot be made.
inline HWND createQuietWindow(const char* title, int width, int height)
{
    static const bool registered = [] {
        const WNDCLASSEX windowClass = quietClass("quiet test window");
        return RegisterClassEx(&windowClass) != 0;
    }();
    if (!registered) {
        return nullptr;
    }
    return CreateWindowEx(0, "quiet test window", title, WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                          GetModuleHandle(nullptr), nullptr);
}

// The Direct3D object and a windowed device of `width` x `height` in `window`, with the vertex
// processing `flags` ask for; false when either cannot be made (what was made stays for
// releaseWindowAndDevice).
inline bool createWindowedDevice(HWND window, UINT width, UINT height, IDirect3D8** direct3d,
                                 IDirect3DDevice8** device, DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING)
{
    *direct3d = window != nullptr ? Direct3DCreate8(D3D_SDK_VERSION) : nullptr;
    if (*direct3d == nullptr) {
        return false;
    }
    D3DPRESENT_PARAMETERS p = windowedPresentParameters(window, width, height);
    return SUCCEEDED((*direct3d)->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, flags, &p, device));
}

// Releases the device, the Direct3D object and the window, those that exist, and forgets them.
inline void releaseWindowAndDevice(HWND* window, IDirect3D8** direct3d, IDirect3DDevice8** device)
{
    if (*device != nullptr) {
        (*device)->Release();
        *device = nullptr;
    }
    if (*direct3d != nullptr) {
        (*direct3d)->Release();
        *direct3d = nullptr;
    }
    if (*window != nullptr) {
        DestroyWindow(*window);
        *window = nullptr;
    }
}

}  // namespace test
