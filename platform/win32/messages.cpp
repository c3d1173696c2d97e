// The message queue. PeekMessage drains SDL's events first: input becomes posted messages
// (returned by PeekMessage in order), window changes become sent messages (delivered to the
// procedure at once, inside PeekMessage, as the system delivers them). WM_QUIT comes last,
// once nothing else is queued.
#include "platform/win32/internal.h"
#include "platform/win32/page.h"

#include "platform/win32_files.h"

#include <deque>

namespace {

constexpr WPARAM SIZE_MAXIMIZED = 2;

std::deque<MSG> posted;
// True once PeekMessage found nothing and the caller's idle pass (its frame) has run since.
bool idlePassRan = false;
HWND lastActivated = nullptr;
bool quitPosted = false;
int quitCode = 0;
bool terminationDelivered = false;

DWORD messageTime() { return SDL_GetTicks(); }

void post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = messageTime();
    posted.push_back(msg);
}

WORD clientCoordinate(int value) { return static_cast<WORD>(static_cast<std::int16_t>(value)); }

// A mouse position in the SDL window as the message's client coordinates: for a window shown
// fitted to the display, in the picture's own pixels.
LPARAM clientPoint(HWND window, int x, int y)
{
    if (window->fitWidth > 0) {
        int left = 0;
        int top = 0;
        SDL_GetWindowPosition(window->window, &left, &top);
        const POINT p = win32::toFitted(window, POINT{left + x, top + y});
        x = p.x;
        y = p.y;
    }
    return MAKELPARAM(clientCoordinate(x), clientCoordinate(y));
}

// Key messages carry the repeat count 1, the scan code in bits 16..23, the previous key state in
// bit 30 (1 for an auto-repeat and for every release) and the transition in bit 31.
LPARAM keyFlags(const SDL_KeyboardEvent& key, bool down)
{
    DWORD flags = 1 | ((static_cast<DWORD>(key.keysym.scancode) & 0xFF) << 16);
    if (!down || key.repeat) {
        flags |= 1u << 30;
    }
    if (!down) {
        flags |= 1u << 31;
    }
    return static_cast<LPARAM>(flags);
}

void translateKey(const SDL_KeyboardEvent& key)
{
    HWND window = win32::windowOfSdlId(key.windowID);
    if (window == nullptr) {
        window = win32::activeWindow();
    }
    const int code = win32::virtualKeyOf(key.keysym.sym, key.keysym.scancode);
    if (window == nullptr || code == 0) {
        return;
    }
    const bool down = key.type == SDL_KEYDOWN;
    // Alt, F10 and any key pressed with Alt held are system keys.
    const bool system = (key.keysym.mod & KMOD_ALT) != 0 || code == VK_MENU || key.keysym.sym == SDLK_F10;
    UINT message = down ? WM_KEYDOWN : WM_KEYUP;
    if (system) {
        message = down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    }
    post(window, message, static_cast<WPARAM>(code), keyFlags(key, down));
}

void translateButton(const SDL_MouseButtonEvent& button)
{
    HWND window = win32::windowOfSdlId(button.windowID);
    if (window == nullptr) {
        return;
    }
    const bool down = button.type == SDL_MOUSEBUTTONDOWN;
    UINT message = 0;
    if (button.button == SDL_BUTTON_LEFT) {
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    } else if (button.button == SDL_BUTTON_RIGHT) {
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    } else {
        return;
    }
    post(window, message, 0, clientPoint(window, button.x, button.y));
}

void sendSize(HWND window, WPARAM kind)
{
    int width = 0;
    int height = 0;
    if (kind != SIZE_MINIMIZED && window->fitWidth > 0) {
        width = window->fitWidth;  // the size of the fitted picture, whatever the display's
        height = window->fitHeight;
    } else if (kind != SIZE_MINIMIZED) {
        SDL_GetWindowSize(window->window, &width, &height);
    }
    win32::sendMessage(window, WM_SIZE, kind, MAKELPARAM(clientCoordinate(width), clientCoordinate(height)));
}

void sendActivate(HWND window, WORD state)
{
    win32::sendMessage(window, WM_ACTIVATE, static_cast<WPARAM>(state) | (window->minimized ? 0x10000u : 0u), 0);
}

void translateWindowEvent(const SDL_WindowEvent& event)
{
    HWND window = win32::windowOfSdlId(event.windowID);
    if (window == nullptr) {
        return;
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (!window->minimized) {
            const bool maximized = (SDL_GetWindowFlags(window->window) & SDL_WINDOW_MAXIMIZED) != 0;
            sendSize(window, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
        }
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        // A window taken off the screen (iconified, or unmapped where no window manager
        // iconifies) is minimised for the program.
        if (!window->minimized) {
            window->minimized = true;
            sendSize(window, SIZE_MINIMIZED);
            sendActivate(window, WA_INACTIVE);
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
        if (window->minimized) {
            window->minimized = false;
            sendActivate(window, WA_ACTIVE);
            sendSize(window, event.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED);
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        sendActivate(window, WA_ACTIVE);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        sendActivate(window, WA_INACTIVE);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        win32::sendMessage(window, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

// A termination signal: every window is asked to close, as the session would on log-off; with no
// window to ask, the program is told to quit.
void closeEveryWindow()
{
    const std::vector<HWND> windows = win32::liveWindows();
    if (windows.empty()) {
        PostQuitMessage(0);
    }
    for (HWND window : windows) {
        win32::sendMessage(window, WM_CLOSE, 0, 0);
    }
}

void translate(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        translateKey(event.key);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        translateButton(event.button);
        break;
    case SDL_MOUSEMOTION:
        if (HWND window = win32::windowOfSdlId(event.motion.windowID)) {
            post(window, WM_MOUSEMOVE, 0, clientPoint(window, event.motion.x, event.motion.y));
        }
        break;
    case SDL_MOUSEWHEEL:
        if (HWND window = win32::windowOfSdlId(event.wheel.windowID)) {
            const WORD delta = static_cast<WORD>(static_cast<std::int16_t>(event.wheel.y * 120));
            post(window, WM_MOUSEWHEEL, static_cast<WPARAM>(delta) << 16, 0);
        }
        break;
    case SDL_WINDOWEVENT:
        translateWindowEvent(event.window);
        break;
    case SDL_QUIT:
        closeEveryWindow();
        break;
    case SDL_SYSWMEVENT:
        win32::noteWindowSystemEvent(event.syswm.msg);
        break;
    default:
        break;
    }
}

bool matches(const MSG& msg, HWND window, UINT first, UINT last)
{
    if (window != nullptr && msg.hwnd != window) {
        return false;
    }
    return (first == 0 && last == 0) || (msg.message >= first && msg.message <= last);
}

}  // namespace

namespace win32 {

HWND activeWindow() { return isLiveWindow(lastActivated) ? lastActivated : nullptr; }

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!isLiveWindow(window) || window->procedure == nullptr) {
        return 0;
    }
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) {
        lastActivated = window;
    }
    return window->procedure(window, message, wParam, lParam);
}

void forgetQueuedMessages(HWND window)
{
    for (auto it = posted.begin(); it != posted.end();) {
        it = it->hwnd == window ? posted.erase(it) : it + 1;
    }
}

}  // namespace win32

BOOL PeekMessage(MSG* message, HWND window, UINT first, UINT last, UINT removeFlags)
{
    if (message == nullptr) {
        return FALSE;
    }
    // A loop that polls draws a frame each time the queue runs dry; where a page shows the
    // frames, it gets control back here before the next one, and input arrives meanwhile.
    if (idlePassRan) {
        idlePassRan = false;
        if constexpr (win32::kInPage) {
            win32::awaitNextFrame();
        }
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            translate(event);
        }
    }
    if (kx::terminationRequested() && !terminationDelivered) {
        terminationDelivered = true;
        closeEveryWindow();
    }
    // A window another client destroyed is closed as its close button would.
    for (HWND lost : win32::liveWindows()) {
        if (lost->lost && !lost->lossReported) {
            lost->lossReported = true;
            win32::sendMessage(lost, WM_CLOSE, 0, 0);
        }
    }
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (matches(*it, window, first, last)) {
            *message = *it;
            if (removeFlags & PM_REMOVE) {
                posted.erase(it);
            }
            return TRUE;
        }
    }
    if (quitPosted && matches(MSG{nullptr, WM_QUIT, 0, 0, 0, {}}, nullptr, first, last)) {
        *message = MSG{};
        message->message = WM_QUIT;
        message->wParam = static_cast<WPARAM>(quitCode);
        message->time = messageTime();
        if (removeFlags & PM_REMOVE) {
            quitPosted = false;
        }
        return TRUE;
    }
    idlePassRan = true;
    return FALSE;
}

// Character messages for the keys that type one; the program reads none of them, but a window
// procedure that did would see what it expects.
BOOL TranslateMessage(const MSG* message)
{
    if (message == nullptr || message->message != WM_KEYDOWN) {
        return FALSE;
    }
    const int code = static_cast<int>(message->wParam);
    const bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
    const bool capsLock = (SDL_GetModState() & KMOD_CAPS) != 0;
    int character = 0;
    if (code >= 'A' && code <= 'Z') {
        character = shift != capsLock ? code : code - 'A' + 'a';
    } else if ((code >= '0' && code <= '9') && !shift) {
        character = code;
    } else if (code == VK_SPACE || code == VK_BACK || code == VK_RETURN || code == VK_ESCAPE || code == VK_TAB) {
        character = code;
    }
    if (character == 0) {
        return FALSE;
    }
    post(message->hwnd, WM_CHAR, static_cast<WPARAM>(character), message->lParam);
    return TRUE;
}

LRESULT DispatchMessage(const MSG* message)
{
    if (message == nullptr) {
        return 0;
    }
    return win32::sendMessage(message->hwnd, message->message, message->wParam, message->lParam);
}

void PostQuitMessage(int exitCode)
{
    quitPosted = true;
    quitCode = exitCode;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM, LPARAM)
{
    // Closing destroys the window unless the procedure handles WM_CLOSE itself; everything else
    // the stand-in's windows do by default needs no answer.
    if (message == WM_CLOSE) {
        DestroyWindow(window);
    }
    return 0;
}
