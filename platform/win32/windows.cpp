// Window classes and windows on SDL2. A class records its procedure; a window is an SDL window
// created with SDL_WINDOW_OPENGL (the device makes its own context in it), hidden until it is
// shown. Positions and sizes given to and read from these calls are in screen pixels and include
// a modelled frame (frameMargins), so that the program's rectangle arithmetic works as it would
// on a desktop with window decorations.
#include "platform/win32/internal.h"
#include "platform/win32/page.h"
#include "platform/win32/sdl.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

// Tokens for the handles the stand-in hands out without any object behind them.
struct HINSTANCE__ {
};
struct HCURSOR__ {
};

namespace {

struct WindowClass {
    WNDPROC procedure;
    HINSTANCE instance;
    ATOM atom;
    HICON icon;       // large
    HICON smallIcon;
};

std::map<std::string, WindowClass>& classes()
{
    static std::map<std::string, WindowClass> registry;
    return registry;
}

std::vector<std::unique_ptr<HWND__>>& windows()
{
    static std::vector<std::unique_ptr<HWND__>> live;
    return live;
}

struct DestroyedCallback {
    WindowDestroyedCallback callback;
    void* context;
    bool operator==(const DestroyedCallback&) const = default;
};

std::vector<DestroyedCallback>& destroyedCallbacks()
{
    static std::vector<DestroyedCallback> registered;
    return registered;
}

ATOM nextAtom = 0xC000;
HWND focusedWindow = nullptr;

HINSTANCE__ processInstance;
HCURSOR__ arrowCursor;

// X11 keeps window sizes and positions in 16 bits; a larger window cannot be made.
constexpr int maximumClientSize = 32767;

int clampedClientSize(int outer, int margins) { return outer - margins > 0 ? outer - margins : 1; }

// A framed window is never larger than the desktop it is on, as the system limits a window to its
// largest tracking size: a client area at most the desktop's size.
void limitToDesktop(int& clientWidth, int& clientHeight)
{
    SDL_Rect desktop{};
    if (SDL_GetDisplayBounds(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        clientWidth = std::min(clientWidth, desktop.w);
        clientHeight = std::min(clientHeight, desktop.h);
    }
}

bool isFullScreenStyle(DWORD style) { return (style & WS_POPUP) != 0 && (style & WS_CAPTION) == 0; }

// A sizing frame lets the user resize the window. In a page the canvas has only the size the
// program gives it: SDL would otherwise take the size the page's styles show it at, which, while
// the page is still leaving full screen after F4, is the screen's and not the window's.
bool resizable(DWORD style) { return !win32::kInPage && (style & WS_THICKFRAME) != 0; }

// Full screen at the window's client size: the display switches to the mode of that size when
// it has one. When it has none, the window covers the display in the display's own mode and
// shows its picture scaled to fit (fitWidth and fitHeight keep the size asked for), rather than
// in a mode of another size that would enlarge the picture and cut it.
void applyFullScreen(HWND window, bool on)
{
    if (on == window->fullScreen) {
        return;
    }
    if constexpr (win32::kInPage) {
        // The page's full screen: the canvas keeps its size and the browser scales it. (SDL's own
        // would call back into a window destroyed before the browser answers.)
        if (win32::pageFullScreen(on)) {
            window->fullScreen = on;
        }
        return;
    }
    if (on) {
        SDL_DisplayMode wanted{};
        SDL_GetWindowSize(window->window, &wanted.w, &wanted.h);
        SDL_DisplayMode closest{};
        const int display = SDL_GetWindowDisplayIndex(window->window);
        const bool modeExists = display >= 0 && SDL_GetClosestDisplayMode(display, &wanted, &closest) != nullptr &&
                                closest.w == wanted.w && closest.h == wanted.h;
        if (modeExists) {
            SDL_SetWindowDisplayMode(window->window, &closest);
            if (SDL_SetWindowFullscreen(window->window, SDL_WINDOW_FULLSCREEN) == 0) {
                window->fullScreen = true;
            }
        } else {
            // A borderless window over the whole display, which needs no window manager's help.
            SDL_Rect bounds{};
            if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
                window->fitWidth = wanted.w;
                window->fitHeight = wanted.h;
                SDL_SetWindowPosition(window->window, bounds.x, bounds.y);
                SDL_SetWindowSize(window->window, bounds.w, bounds.h);
                SDL_RaiseWindow(window->window);
                window->fullScreen = true;
            }
        }
    } else if (window->fitWidth > 0) {
        SDL_SetWindowSize(window->window, window->fitWidth, window->fitHeight);
        window->fitWidth = 0;
        window->fitHeight = 0;
        window->fullScreen = false;
    } else if (SDL_SetWindowFullscreen(window->window, 0) == 0) {
        window->fullScreen = false;
    }
}

// Showing a window activates it, and the procedure hears of it at once when it was not the
// active one already.
void showAndActivate(HWND window)
{
    const bool wasHidden = (window->style & WS_VISIBLE) == 0;
    window->style |= WS_VISIBLE;
    SDL_ShowWindow(window->window);
    if (wasHidden || win32::activeWindow() != window) {
        window->minimized = false;
        win32::sendMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
    }
}

// False for SDL's drivers that draw into memory only (its last resorts when no window system
// answers).
bool showsWindows(const char* driver)
{
    const std::string name = driver != nullptr ? driver : "";
    return name != "offscreen" && name != "dummy" && name != "evdev";
}

}  // namespace

namespace win32 {

bool startVideo()
{
    static int state = 0;  // 0 untried, 1 running, -1 unavailable
    if (state == 0) {
        // Closing the window is reported as WM_CLOSE. Termination signals are the stand-in's own
        // (win32_files.h): SDL would see them only once the program pumps its messages again,
        // which a long load never does.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // SDL stays up until the process ends: windows are destroyed (and full-screen modes put
        // back) by DestroyWindow, and the libraries SDL loads stay loaded for leak reports.
        const X11ServerHold server;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            state = -1;
        } else if (server.displayNamed() && !showsWindows(SDL_GetCurrentVideoDriver())) {
            // SDL fell back from the named display, which did not answer: a window no one sees
            // would be no window, only a program that seems to run.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            state = -1;
        } else {
            state = 1;
            watchX11();
        }
    }
    return state == 1;
}

HWND windowOfSdlId(Uint32 id)
{
    for (auto& window : windows()) {
        if (window->sdlId == id) {
            return window.get();
        }
    }
    return nullptr;
}

std::vector<HWND> liveWindows()
{
    std::vector<HWND> handles;
    for (auto& window : windows()) {
        handles.push_back(window.get());
    }
    return handles;
}

bool isLiveWindow(HWND window)
{
    if (window == nullptr) {
        return false;
    }
    for (auto& live : windows()) {
        if (live.get() == window) {
            return true;
        }
    }
    return false;
}

RECT frameMargins(DWORD style, DWORD exStyle)
{
    int frame = 0;
    if (style & WS_THICKFRAME) {
        frame = 8;
    } else if (style & WS_DLGFRAME) {
        frame = 3;
    } else if (style & WS_BORDER) {
        frame = 1;
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        frame += 2;
    }
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? 23 : 0;
    return RECT{-frame, -frame - caption, frame, frame};
}

}  // namespace win32

SDL_Window* sdlWindowOf(HWND window) { return win32::isLiveWindow(window) ? window->window : nullptr; }

int liveWindowCount() { return static_cast<int>(windows().size()); }

void addWindowDestroyedCallback(WindowDestroyedCallback callback, void* context)
{
    const DestroyedCallback entry{callback, context};
    auto& registered = destroyedCallbacks();
    if (callback != nullptr && std::find(registered.begin(), registered.end(), entry) == registered.end()) {
        registered.push_back(entry);
    }
}

void removeWindowDestroyedCallback(WindowDestroyedCallback callback, void* context)
{
    auto& registered = destroyedCallbacks();
    registered.erase(std::remove(registered.begin(), registered.end(), DestroyedCallback{callback, context}),
                     registered.end());
}

ATOM RegisterClassEx(const WNDCLASSEX* windowClass)
{
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEX) || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr || windowClass->lpszClassName[0] == '\0') {
        return 0;
    }
    const std::string name = windowClass->lpszClassName;
    if (classes().count(name) != 0) {
        return 0;
    }
    const ATOM atom = nextAtom++;
    classes()[name] = WindowClass{windowClass->lpfnWndProc, windowClass->hInstance, atom, windowClass->hIcon,
                                  windowClass->hIconSm};
    return atom;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE instance)
{
    if (className == nullptr) {
        return FALSE;
    }
    auto found = classes().find(className);
    if (found == classes().end() || found->second.instance != instance) {
        return FALSE;
    }
    for (auto& window : windows()) {
        if (window->className == className) {
            return FALSE;  // a class cannot go while windows of it live
        }
    }
    classes().erase(found);
    return TRUE;
}

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU, HINSTANCE, void*)
{
    (void)parent;  // the program's one window has none
    if (className == nullptr) {
        return nullptr;
    }
    auto found = classes().find(className);
    if (found == classes().end() || !win32::startVideo()) {
        return nullptr;
    }
    const RECT margins = win32::frameMargins(style, exStyle);
    int clientWidth = 640;
    int clientHeight = 480;
    if (width != CW_USEDEFAULT) {
        if (width <= 0 || height <= 0) {
            return nullptr;
        }
        clientWidth = clampedClientSize(width, margins.right - margins.left);
        clientHeight = clampedClientSize(height, margins.bottom - margins.top);
        if (clientWidth > maximumClientSize || clientHeight > maximumClientSize) {
            return nullptr;
        }
        limitToDesktop(clientWidth, clientHeight);
    }
    // In a page the window is the canvas: its client area stands at the screen's origin and stays.
    const bool placed = !win32::kInPage && x != CW_USEDEFAULT;
    const int left = win32::kInPage ? 0 : placed ? x - margins.left : SDL_WINDOWPOS_UNDEFINED;
    const int top = win32::kInPage ? 0 : placed ? y - margins.top : SDL_WINDOWPOS_UNDEFINED;

    Uint32 flags = SDL_WINDOW_OPENGL;
    flags |= (style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (resizable(style)) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if ((style & WS_CAPTION) != WS_CAPTION) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if constexpr (win32::kInPage) {
        win32::requestCanvasBuffers();
    }
    SDL_Window* sdlWindow = SDL_CreateWindow(title != nullptr ? title : "", left, top, clientWidth, clientHeight, flags);
    if (sdlWindow == nullptr) {
        return nullptr;
    }
    auto window = std::make_unique<HWND__>();
    window->window = sdlWindow;
    window->sdlId = SDL_GetWindowID(sdlWindow);
    window->x11Window = win32::x11WindowOf(sdlWindow);
    window->className = className;
    window->procedure = found->second.procedure;
    window->style = style;
    window->exStyle = exStyle;
    HWND handle = window.get();
    windows().push_back(std::move(window));
    // The class's small icon (the title bar's), else its large one.
    const HICON icon = found->second.smallIcon != nullptr ? found->second.smallIcon : found->second.icon;
    win32::setWindowIcon(sdlWindow, icon);
    win32::rememberWindowIcon(handle, icon);
    if (isFullScreenStyle(style)) {
        applyFullScreen(handle, true);
    }
    return handle;
}

BOOL DestroyWindow(HWND window)
{
    if (!win32::isLiveWindow(window)) {
        return FALSE;
    }
    if constexpr (win32::kInPage) {
        applyFullScreen(window, false);  // the page leaves full screen with the window that took it
    }
    win32::forgetQueuedMessages(window);
    win32::rememberWindowIcon(window, nullptr);
    // A copy: a callback may remove itself (a device released from it).
    const std::vector<DestroyedCallback> callbacks = destroyedCallbacks();
    for (const DestroyedCallback& entry : callbacks) {
        entry.callback(window, entry.context);
    }
    if (focusedWindow == window) {
        focusedWindow = nullptr;
    }
    SDL_DestroyWindow(window->window);
    auto& live = windows();
    for (auto it = live.begin(); it != live.end(); ++it) {
        if (it->get() == window) {
            live.erase(it);
            break;
        }
    }
    return TRUE;
}

LONG SetWindowLong(HWND window, int index, LONG value)
{
    if (!win32::isLiveWindow(window) || index != GWL_STYLE) {
        return 0;
    }
    const DWORD previous = window->style;
    const DWORD style = static_cast<DWORD>(value);
    window->style = style;
    SDL_SetWindowBordered(window->window, (style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window->window, resizable(style) ? SDL_TRUE : SDL_FALSE);
    applyFullScreen(window, isFullScreenStyle(style));
    if ((style & WS_VISIBLE) && !(previous & WS_VISIBLE)) {
        SDL_ShowWindow(window->window);
    } else if (!(style & WS_VISIBLE) && (previous & WS_VISIBLE)) {
        SDL_HideWindow(window->window);
    }
    return static_cast<LONG>(previous);
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    if (!win32::isLiveWindow(window)) {
        return FALSE;
    }
    if (!window->fullScreen) {
        const RECT margins = win32::frameMargins(window->style, window->exStyle);
        int clientWidth = clampedClientSize(width, margins.right - margins.left);
        int clientHeight = clampedClientSize(height, margins.bottom - margins.top);
        limitToDesktop(clientWidth, clientHeight);
        SDL_SetWindowSize(window->window, clientWidth, clientHeight);
        if constexpr (!win32::kInPage) {  // the canvas does not move
            SDL_SetWindowPosition(window->window, x - margins.left, y - margins.top);
        }
    }
    if (flags & SWP_SHOWWINDOW) {
        showAndActivate(window);
    }
    return TRUE;
}

BOOL ShowWindow(HWND window, int command)
{
    if (!win32::isLiveWindow(window)) {
        return FALSE;
    }
    const BOOL wasVisible = (window->style & WS_VISIBLE) ? TRUE : FALSE;
    if (command == SW_HIDE) {
        window->style &= ~WS_VISIBLE;
        SDL_HideWindow(window->window);
    } else {
        showAndActivate(window);
    }
    return wasVisible;
}

BOOL SetForegroundWindow(HWND window)
{
    if (!win32::isLiveWindow(window)) {
        return FALSE;
    }
    SDL_RaiseWindow(window->window);
    return TRUE;
}

HWND SetFocus(HWND window)
{
    HWND previous = focusedWindow;
    if (!win32::isLiveWindow(window)) {
        return nullptr;
    }
    // Only a mapped window can take the input focus; SDL refuses the others.
    if (SDL_SetWindowInputFocus(window->window) == 0) {
        focusedWindow = window;
    }
    return previous;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    if (!win32::isLiveWindow(window) || rect == nullptr) {
        return FALSE;
    }
    int width = window->fitWidth;
    int height = window->fitHeight;
    if (width == 0) {
        SDL_GetWindowSize(window->window, &width, &height);
    }
    *rect = RECT{0, 0, width, height};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    if (!win32::isLiveWindow(window) || rect == nullptr) {
        return FALSE;
    }
    if (window->fitWidth > 0) {
        // The fitted picture is the whole screen the program knows.
        *rect = RECT{0, 0, window->fitWidth, window->fitHeight};
        return TRUE;
    }
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window->window, &x, &y);
    SDL_GetWindowSize(window->window, &width, &height);
    const RECT margins = window->fullScreen ? RECT{0, 0, 0, 0} : win32::frameMargins(window->style, window->exStyle);
    *rect = RECT{x + margins.left, y + margins.top, x + width + margins.right, y + height + margins.bottom};
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL hasMenu) { return AdjustWindowRectEx(rect, style, hasMenu, 0); }

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL hasMenu, DWORD exStyle)
{
    if (rect == nullptr) {
        return FALSE;
    }
    // A rectangle whose edges, width or height would leave the range of int stays as it was.
    const RECT margins = win32::frameMargins(style, exStyle);
    const long long left = static_cast<long long>(rect->left) + margins.left;
    const long long top = static_cast<long long>(rect->top) + margins.top - (hasMenu ? 20 : 0);
    const long long right = static_cast<long long>(rect->right) + margins.right;
    const long long bottom = static_cast<long long>(rect->bottom) + margins.bottom;
    auto fits = [](long long value) { return value >= INT_MIN && value <= INT_MAX; };
    if (!fits(left) || !fits(top) || !fits(right) || !fits(bottom) || !fits(right - left) || !fits(bottom - top)) {
        return FALSE;
    }
    *rect = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
    return TRUE;
}

// Only the system's arrow exists, and it is SDL's default cursor.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name)
{
    return instance == nullptr && name == IDC_ARROW ? &arrowCursor : nullptr;
}

HINSTANCE GetModuleHandle(LPCSTR name) { return name == nullptr ? &processInstance : nullptr; }

namespace win32 {

bool fitPlacement(HWND window, SDL_Rect* placement)
{
    if (!isLiveWindow(window) || window->fitWidth <= 0 || window->fitHeight <= 0) {
        return false;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window->window, &width, &height);
    // The same rectangle the device presents into: width / fitWidth against height / fitHeight.
    if (static_cast<long long>(width) * window->fitHeight <= static_cast<long long>(height) * window->fitWidth) {
        placement->w = width;
        placement->h = static_cast<int>(static_cast<long long>(width) * window->fitHeight / window->fitWidth);
    } else {
        placement->h = height;
        placement->w = static_cast<int>(static_cast<long long>(height) * window->fitWidth / window->fitHeight);
    }
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(window->window, &left, &top);
    placement->x = left + (width - placement->w) / 2;
    placement->y = top + (height - placement->h) / 2;
    return placement->w > 0 && placement->h > 0;
}

POINT toFitted(HWND window, POINT display)
{
    SDL_Rect p{};
    if (!fitPlacement(window, &p)) {
        return display;
    }
    const long long x = static_cast<long long>(display.x - p.x) * window->fitWidth / p.w;
    const long long y = static_cast<long long>(display.y - p.y) * window->fitHeight / p.h;
    return POINT{static_cast<LONG>(std::clamp<long long>(x, 0, window->fitWidth - 1)),
                 static_cast<LONG>(std::clamp<long long>(y, 0, window->fitHeight - 1))};
}

POINT fromFitted(HWND window, POINT picture)
{
    SDL_Rect p{};
    if (!fitPlacement(window, &p)) {
        return picture;
    }
    // The middle of the display pixels that show the picture's pixel.
    return POINT{static_cast<LONG>(p.x + (2LL * picture.x + 1) * p.w / (2LL * window->fitWidth)),
                 static_cast<LONG>(p.y + (2LL * picture.y + 1) * p.h / (2LL * window->fitHeight))};
}

HWND fittedWindow()
{
    // Read with every cursor query, so without a copy of the list.
    for (auto& live : windows()) {
        if (live->fitWidth > 0) {
            return live.get();
        }
    }
    return nullptr;
}

}  // namespace win32
