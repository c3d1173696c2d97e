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

// A hidden overlapped window of `width` x `height` outside (as CreateWindowEx takes them), of a
// class with the default procedure that is registered once; null when either cannot be made.
inline HWND createQuietWindow(const char* title, int width, int height)
{
    static const bool registered = [] {
        WNDCLASSEX windowClass{};
        windowClass.cbSize = sizeof(WNDCLASSEX);
        windowClass.lpfnWndProc = quietProcedure;
        windowClass.hInstance = GetModuleHandle(nullptr);
        windowClass.lpszClassName = "quiet test window";
        return RegisterClassEx(&windowClass) != 0;
    }();
    if (!registered) {
        return nullptr;
    }
    return CreateWindowEx(0, "quiet test window", title, WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                          GetModuleHandle(nullptr), nullptr);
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
