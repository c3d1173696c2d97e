// The X server underneath SDL, where there is one. Xlib's own handlers end the process at the
// first error: a window of ours destroyed by another client (an error at the next swap, then at
// every call on it until the program has let it go) is instead marked lost, and the message queue
// closes it as the user would. A lost connection to the server cannot be gone on from: one line
// says so and the process ends at once, before anything half-done could be written.
#include "platform/win32/internal.h"

#if defined(KALVEX_HAVE_X11)
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

XErrorHandler previousErrorHandler = nullptr;

// X ids of our windows that another client destroyed; errors about them mean nothing any more,
// also after the window has been let go.
std::vector<unsigned long>& lostIds()
{
    static std::vector<unsigned long> ids;
    return ids;
}

bool markLost(unsigned long id)
{
    if (std::find(lostIds().begin(), lostIds().end(), id) != lostIds().end()) {
        return true;
    }
    for (HWND window : win32::liveWindows()) {
        if (window->x11Window != 0 && window->x11Window == id) {
            window->lost = true;
            lostIds().push_back(id);
            return true;
        }
    }
    return false;
}

int onError(Display* display, XErrorEvent* error)
{
    // BadWindow and BadDrawable from the core protocol, or an extension's error (GLX's
    // GLXBadDrawable at a swap), about one of our windows.
    const bool aboutAWindow = error->error_code == BadWindow || error->error_code == BadDrawable ||
                              error->error_code >= 128;
    if (aboutAWindow && markLost(error->resourceid)) {
        return 0;
    }
    return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

// XOpenDisplay on a server that drops the connection as it resets: the write into the dropped
// connection fails, and must not raise the signal whose default ends the process. SIGPIPE is
// held back in this thread for the attempt, and one raised meanwhile is taken back.
Display* openWithoutBrokenPipe(const char* name)
{
    sigset_t brokenPipe;
    sigset_t previous;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous) != 0 || sigismember(&previous, SIGPIPE)) {
        return XOpenDisplay(name);  // already held back by the caller, who deals with it
    }
    Display* display = XOpenDisplay(name);
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
        const timespec now{};
        sigtimedwait(&brokenPipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return display;
}

int onConnectionLost(Display*)
{
    static const char line[] = "The connection to the X server was lost; the program ends.\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(1);
}

}  // namespace

namespace win32 {

X11ServerHold::X11ServerHold()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        return;
    }
    const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    named = driver == nullptr || driver[0] == '\0';
    if (!named && strcasestr(driver, "x11") == nullptr) {
        return;  // another driver was asked for
    }
    // A reset takes milliseconds (tens under load); a server that is not there fails at once, and
    // after two seconds of that it is taken to be not there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto pause = std::chrono::milliseconds(5);
    while ((connection = openWithoutBrokenPipe(display)) == nullptr) {
        if (std::chrono::steady_clock::now() + pause > deadline) {
            std::fprintf(stderr, "The X server of display %s does not answer.\n", display);
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

X11ServerHold::~X11ServerHold()
{
    if (connection != nullptr) {
        XCloseDisplay(static_cast<Display*>(connection));
    }
}

void watchX11()
{
    if (std::string(SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "") != "x11") {
        return;
    }
    previousErrorHandler = XSetErrorHandler(onError);
    XSetIOErrorHandler(onConnectionLost);
    // Window-system events come along, for the destruction of a window by someone else.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

unsigned long x11WindowOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return static_cast<unsigned long>(info.info.x11.window);
}

void noteWindowSystemEvent(const SDL_SysWMmsg* message)
{
    if (message != nullptr && message->subsystem == SDL_SYSWM_X11 &&
        message->msg.x11.event.type == DestroyNotify) {
        markLost(message->msg.x11.event.xdestroywindow.window);
    }
}

}  // namespace win32

#else

namespace win32 {

// Without X11 there is no server to hold.
X11ServerHold::X11ServerHold() {}
X11ServerHold::~X11ServerHold() { (void)connection; }
void watchX11() {}
unsigned long x11WindowOf(SDL_Window*) { return 0; }
void noteWindowSystemEvent(const SDL_SysWMmsg*) {}

}  // namespace win32

#endif
