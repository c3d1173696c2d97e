// Running the real program in end-to-end tests: a private X server per test, a scratch directory
// with copies of the run-time files, the program started there with its standard error captured,
// and the keys and window actions a user would give it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

// Ends a server a test started: SIGTERM, then SIGKILL if it is still there five seconds later, so
// that a server which ignores the request cannot hold the test program. The process is reaped.
void endServer(pid_t pid);

// A private Xvfb server (1024 x 768, 24 bits), so that the windows, focus and keys of tests that
// run side by side never meet. Stopped by the destructor.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // True when the server started and reported its display.
    bool running() const { return !display.empty(); }
    // The DISPLAY value (":5").
    const std::string& name() const { return display; }
    // Ends the server now, as a crash of the X server would for its clients.
    void stop();

private:
    pid_t pid = -1;
    std::string display;
};

// A fresh directory below the system's temporary directory, removed by the destructor.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // Copies the source tree's data/ and Shaders/ folders into the directory.
    void copyRunTimeFiles() { copyRunTimeFilesInto(root); }
    // The same into any folder.
    static void copyRunTimeFilesInto(const std::filesystem::path& folder);
    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};

// One run of a program. The destructor kills it if it still runs.
class ProcessRunner {
public:
    explicit ProcessRunner(std::string display);
    ~ProcessRunner();
    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;

    // Starts `program` in `directory` with the environment of the test plus DISPLAY and the
    // NAME=VALUE entries given; standard error goes to a file in the directory.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& directory, const std::vector<std::string>& environment);
    // Waits up to `seconds` for the program to end; true when it did.
    bool waitForExit(double seconds);
    // The exit code once ended normally; 128 + the signal when killed by one; -1 while running.
    int exitStatus() const { return status; }
    // What the program wrote to standard error so far.
    std::string standardError() const;
    // Waits until standard error contains `text` `count` times, or the program ends, or time runs out.
    bool waitForOutput(const std::string& text, double seconds, int count = 1);
    // Waits until standard error holds, after its first `from` bytes, each of `lines` in this order
    // and then `frames` frame lines ("trace: frame N", written with KALVEX_TRACE_FRAMES=1) after
    // the last of them; false when the program ends or time runs out first.
    bool waitForTrace(std::size_t from, const std::vector<std::string>& lines, int frames, double seconds);
    // The X window id of the program's visible or hidden window with exactly this title; empty
    // when none appears in time.
    std::string waitForWindow(const std::string& title, double seconds);
    // Runs xdotool with the given arguments on the private display; true on success.
    bool xdotool(const std::string& arguments, std::string* output = nullptr) const;
    // Focuses the window and types the keys (xdotool key names, e.g. "Escape", "F4").
    bool pressKeys(const std::string& window, const std::string& keys) const;
    // Asks the window to close, as its close button does (WM_DELETE_WINDOW).
    bool closeWindow(const std::string& window) const;
    // Destroys the window from another client's connection, as a window manager or xkill-like
    // tool may.
    bool destroyWindow(const std::string& window) const;
    // The program's peak resident memory in kilobytes (its ru_maxrss) once ended; -1 before.
    long peakResidentKilobytes() const { return peakKilobytes; }
    // Sends the signal to the program while it runs; true when it was sent.
    bool signal(int number) const;
    // Ends the program at once (SIGKILL) if it runs.
    void kill();

private:
    // Collects the ended program's status and resource use; waits for it to end when `block`.
    bool reap(bool block);

    std::string display;
    std::filesystem::path errorFile;
    pid_t pid = -1;
    int status = -1;
    long peakKilobytes = -1;
};

// Occurrences of `text` in `haystack`.
int countOf(const std::string& haystack, const std::string& text);

}  // namespace test
