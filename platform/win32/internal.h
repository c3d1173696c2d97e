// Pieces of the window-system stand-in shared by its files (and checked by its tests): the
// window record behind a handle, the frame model, the key map and the dialog fallback line.
// Only platform/ and its tests include this header.
#pragma once

#include "platform/win32.h"

#include <SDL.h>

#include <string>
#include <vector>

// Style bits that only the frame model needs.
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;

// One live window. The SDL window's position and size are those of the client area; the frame
// around it exists only in the numbers (see frameMargins).
struct HWND__ {
    SDL_Window* window = nullptr;
    Uint32 sdlId = 0;
    std::string className;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool minimized = false;
    bool fullScreen = false;
    // The X window behind it (0 off X11), and whether another client destroyed it.
    unsigned long x11Window = 0;
    bool lost = false;
    bool lossReported = false;
    // Full screen at a size the display has no mode for: the window covers the display in the
    // display's own mode and its picture is shown scaled to fit; this is the size the program
    // asked for, which is all it sees (client rectangle, size messages, cursor). 0 otherwise.
    int fitWidth = 0;
    int fitHeight = 0;
};

// A loaded icon group: its pictures, each top row first as 0xAARRGGBB.
struct HICON__ {
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<Uint32> argb;
    };
    std::vector<Picture> pictures;
};

struct SDL_SysWMmsg;

namespace win32 {

// Starts SDL's video subsystem once per process; false when there is no display to open. Where
// DISPLAY names an X server (and SDL_VIDEODRIVER names no driver), video runs on that server or
// not at all: never on a driver whose windows no one sees.
bool startVideo();

// While it lives, a connection to the X server that DISPLAY names, opened when SDL may choose
// x11 (SDL_VIDEODRIVER unset or naming it). An X server whose last client has left resets and
// refuses the connections that arrive meanwhile; SDL, refused, would fall back to its off-screen
// driver, whose windows no one sees. So the connection is tried again for up to two seconds, and
// held while SDL opens its own: a server with a client does not reset. A dropped attempt does not
// raise SIGPIPE. A server that still does not answer is named on standard error.
class X11ServerHold {
public:
    X11ServerHold();
    ~X11ServerHold();
    X11ServerHold(const X11ServerHold&) = delete;
    X11ServerHold& operator=(const X11ServerHold&) = delete;

    // True when DISPLAY names a server and no driver was asked for: video must then come up on a
    // window system, not on a driver that shows nothing.
    bool displayNamed() const { return named; }

private:
    bool named = false;
    void* connection = nullptr;  // Display*
};

// On X11: errors about our windows mark them lost instead of ending the process, and a lost
// connection ends it with one line (x11.cpp). Called once SDL's video runs.
void watchX11();
// The X window behind an SDL window, 0 when there is none.
unsigned long x11WindowOf(SDL_Window* window);
// A window-system event SDL passed on (SDL_SYSWMEVENT): a destroyed window of ours is lost.
void noteWindowSystemEvent(const SDL_SysWMmsg* message);

// The live window with this SDL window id, or null.
HWND windowOfSdlId(Uint32 id);
// Every live window, oldest first (a copy: callers may destroy windows while walking it).
std::vector<HWND> liveWindows();
// True when `window` names a live window.
bool isLiveWindow(HWND window);
// The window that was activated last and still lives, or null. Keys that SDL reports without a
// focus window (just after the focus moved, or while the window is minimised) go to it, as the
// system sends keys to its active window.
HWND activeWindow();
// Calls the window's procedure at once, as the system does with a sent message.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops the messages still queued for a window that is being destroyed.
void forgetQueuedMessages(HWND window);

// Where a fitted full-screen window (fitWidth > 0) shows its picture on the display: the largest
// rectangle of the picture's aspect that fits the window, centred, so bars remain at the sides or
// at the top and bottom. False for any other window.
bool fitPlacement(HWND window, SDL_Rect* placement);
// Display pixels to the fitted window's own picture coordinates (clamped to it) and back; other
// windows leave the point as it is.
POINT toFitted(HWND window, POINT display);
POINT fromFitted(HWND window, POINT picture);
// The live window shown fitted to the display, or null.
HWND fittedWindow();

// Shows the icon's largest picture as the window's icon; nothing for a null icon.
void setWindowIcon(SDL_Window* window, HICON icon);
// The icon last set on a window (its class's small icon, else its large one), or null.
HICON windowIcon(HWND window);
// Records (or, for null, forgets) the icon shown on a window.
void rememberWindowIcon(HWND window, HICON icon);

// The frame a window of this style has around its client area: left and top are the negative
// margins, right and bottom the positive ones (what AdjustWindowRectEx adds to a client rectangle).
RECT frameMargins(DWORD style, DWORD exStyle);

// The virtual-key code of an SDL key, or 0 for a key the program has no code for. Letters and
// digits follow the keyboard layout (the key's symbol), other keys their position.
int virtualKeyOf(SDL_Keycode symbol, SDL_Scancode scancode);

// The page's part where the stand-in runs inside one (kInPage, page.h); defined only in the
// browser (page_browser.cpp). awaitNextFrame hands control to the page until its next animation
// frame; showMessageOnPage puts a message box, and the answer it took, on the page.
void awaitNextFrame();
void showMessageOnPage(const char* caption, const char* text, int answer);
// Asks the page to show the canvas full screen or to leave full screen; false when it refuses.
// The browser grants full screen only during a key or click: the request then waits for the next.
bool pageFullScreen(bool on);
// Asks SDL for the canvas's drawing buffer a device can draw into as its back buffer (D24S8, one
// sample): SDL chooses it when the window is made, not when a context is made in it later.
void requestCanvasBuffers();

// The standard-error line a message box writes when no dialog can be shown:
// "MessageBox: <caption>: <text>" with every line break of the text written as the two characters \n.
std::string messageBoxLine(const char* caption, const char* text);

}  // namespace win32
