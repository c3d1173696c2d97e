// The page around the program in the browser (web/page.js). The message loop polls, as on a
// desktop; each time it has drawn a frame and asks for messages again, the program waits for the
// page's next animation frame (the stack unwinds to the browser and is rewound afterwards), so
// the loop runs once per frame the browser shows, and input arrives as events meanwhile.
#include "platform/win32/internal.h"
#include "platform/win32/sdl.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

// Frames presented since the last wait, for the page's count. The first wait also watches for
// the end: when main returns, after its last wait, the runtime exits with main's value (the
// page hears of it through Module.onExit), as a process would.
EM_JS(void, kalvexAwaitFrame, (int presented), {
    Asyncify.handleSleep(function(wakeUp) {
        var resume = function() {
            if (!Module.kalvexEndWatched) {
                Module.kalvexEndWatched = true;
                Asyncify.whenDone().then(function(code) {
                    try {
                        exit(code);
                    } catch (e) {
                        if (!(e instanceof ExitStatus)) {
                            throw e;
                        }
                    }
                });
            }
            wakeUp();
        };
        if (Module.kalvexFrame) {
            Module.kalvexFrame(presented, resume);
        } else {
            requestAnimationFrame(resume);
        }
    });
});

EM_JS(void, kalvexShowMessage, (const char* caption, const char* text, const char* answer), {
    if (Module.kalvexMessageBox) {
        Module.kalvexMessageBox(UTF8ToString(caption), UTF8ToString(text), UTF8ToString(answer));
    }
});

namespace {

int presentedSinceWait = 0;

}  // namespace

void framePresented() { ++presentedSinceWait; }

namespace win32 {

void awaitNextFrame()
{
    const int presented = presentedSinceWait;
    presentedSinceWait = 0;
    kalvexAwaitFrame(presented);
}

void showMessageOnPage(const char* caption, const char* text, int answer)
{
    const char* name = answer == IDYES ? "Yes" : answer == IDNO ? "No" : "OK";
    kalvexShowMessage(caption, text, name);
}

bool pageFullScreen(bool on)
{
    const EMSCRIPTEN_RESULT result = on ? emscripten_request_fullscreen("#canvas", EM_TRUE) : emscripten_exit_fullscreen();
    // Leaving when the page is not full screen (the user left already) is no failure.
    return result == EMSCRIPTEN_RESULT_SUCCESS || result == EMSCRIPTEN_RESULT_DEFERRED ||
           (!on && result == EMSCRIPTEN_RESULT_INVALID_TARGET);
}

void requestCanvasBuffers()
{
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
}

}  // namespace win32
