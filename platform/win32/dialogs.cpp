// Message boxes on SDL's message box, or as one line on standard error where no dialog can be
// shown (no display, or KALVEX_NO_DIALOGS=1); the line form answers with the first button.
#include "platform/environment.h"
#include "platform/win32/internal.h"
#include "platform/win32/page.h"
#include "platform/win32/sdl.h"
#include "platform/win32_files.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr UINT buttonMask = 0x0000000F;
constexpr UINT iconMask = 0x000000F0;

Uint32 iconKind(UINT type)
{
    switch (type & iconMask) {
    case MB_ICONERROR:
        return SDL_MESSAGEBOX_ERROR;
    case MB_ICONEXCLAMATION:
        return SDL_MESSAGEBOX_WARNING;
    default:
        return SDL_MESSAGEBOX_INFORMATION;  // information, question, or none
    }
}

bool hasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

// A box waits for its answer in SDL's own loop, which a termination signal does not reach. While
// one is up, a watcher ends the process (status 0) once a signal arrives: nothing of the program
// runs meanwhile, and the system takes back what it holds.
class TerminationWatch {
public:
    TerminationWatch()
        : watcher([this] {
              while (!done.load()) {
                  if (kx::terminationRequested()) {
                      std::fflush(stderr);
                      std::_Exit(0);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~TerminationWatch()
    {
        done = true;
        watcher.join();
    }
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    std::atomic<bool> done{false};
    std::thread watcher;
};

}  // namespace

namespace win32 {

std::string messageBoxLine(const char* caption, const char* text)
{
    std::string line = "MessageBox: ";
    line += caption != nullptr ? caption : "Error";
    line += ": ";
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        if (*c == '\r') {
            line += "\\n";
            if (c[1] == '\n') {
                ++c;  // \r\n is one break
            }
        } else if (*c == '\n') {
            line += "\\n";
        } else {
            line += *c;
        }
    }
    return line;
}

}  // namespace win32

bool dialogsDisabled() { return kx::environmentFlag("KALVEX_NO_DIALOGS") || !hasDisplay() || !win32::startVideo(); }

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const bool yesNo = (type & buttonMask) == MB_YESNO;
    const int firstAnswer = yesNo ? IDYES : IDOK;
    // While the program is being ended no box is shown: it returns at once, as a box does when
    // the program was told to quit.
    if (kx::terminationRequested()) {
        return firstAnswer;
    }
    if (!dialogsDisabled()) {
        SDL_MessageBoxButtonData buttons[2];
        int count = 0;
        if (yesNo) {
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
        } else {
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK,
                                "OK"};
        }
        SDL_MessageBoxData box{};
        box.flags = iconKind(type);
        box.window = sdlWindowOf(owner);
        box.title = caption != nullptr ? caption : "Error";
        box.message = text != nullptr ? text : "";
        box.numbuttons = count;
        box.buttons = buttons;
        int answer = -1;
        int shown;
        if constexpr (win32::kInPage) {
            shown = SDL_ShowMessageBox(&box, &answer);  // no signal reaches a page: nothing to watch
        } else {
            TerminationWatch watch;
            shown = SDL_ShowMessageBox(&box, &answer);
        }
        if (shown == 0) {
            // Closing the box without a button counts as its escape button.
            if (answer < 0) {
                answer = yesNo ? IDNO : IDOK;
            }
            return answer;
        }
    }
    const std::string line = win32::messageBoxLine(caption, text);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if constexpr (win32::kInPage) {
        win32::showMessageOnPage(caption != nullptr ? caption : "Error", text != nullptr ? text : "", firstAnswer);
    }
    return firstAnswer;
}
