#include "support/process_runner.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace test {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline(double seconds)
{
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// argv/envp for posix_spawn from strings that outlive the call.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> entries;
    auto overridden = [&](const char* entry) {
        for (const std::string& e : extra) {
            const size_t equals = e.find('=');
            if (std::strncmp(entry, e.c_str(), equals + 1) == 0) {
                return true;
            }
        }
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!overridden(*e)) {
            entries.emplace_back(*e);
        }
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

}  // namespace

int countOf(const std::string& haystack, const std::string& text)
{
    int count = 0;
    for (size_t at = haystack.find(text); !text.empty() && at != std::string::npos; at = haystack.find(text, at + 1)) {
        ++count;
    }
    return count;
}

void endServer(pid_t pid)
{
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    int ignored = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid, &ignored, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &ignored, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

VirtualDisplay::VirtualDisplay()
{
    int channel[2];
    if (pipe(channel) != 0) {
        return;
    }
    fcntl(channel[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", std::to_string(channel[1]), "-screen", "0",
                                          "1024x768x24", "-nolisten", "tcp", "-noreset"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = pointers(arguments);
    const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    if (failed != 0) {
        pid = -1;
        close(channel[0]);
        return;
    }
    // The server writes its display number and a newline once it accepts connections.
    std::string number;
    char c;
    while (read(channel[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(channel[0]);
    if (!number.empty()) {
        display = ":" + number;
    }
}

VirtualDisplay::~VirtualDisplay() { stop(); }

void VirtualDisplay::stop()
{
    endServer(pid);
    pid = -1;
}

ScratchDirectory::ScratchDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvex_e2e_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
        root = pattern;
    }
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    if (!root.empty()) {
        std::filesystem::remove_all(root, ignored);
    }
}

void ScratchDirectory::copyRunTimeFilesInto(const std::filesystem::path& folder)
{
    const std::filesystem::path source = KALVEX_SOURCE_DIR;
    for (const char* name : {"data", "Shaders"}) {
        if (std::filesystem::exists(source / name)) {
            std::filesystem::copy(source / name, folder / name, std::filesystem::copy_options::recursive);
        }
    }
}

ProcessRunner::ProcessRunner(std::string display) : display(std::move(display)) {}

ProcessRunner::~ProcessRunner() { kill(); }

bool ProcessRunner::start(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory, const std::vector<std::string>& environment)
{
    errorFile = directory / "stderr.txt";
    std::vector<std::string> argvStrings = {program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> extra = environment;
    extra.push_back("DISPLAY=" + display);
    std::vector<std::string> envStrings = environmentWith(extra);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv = pointers(argvStrings);
    std::vector<char*> envp = pointers(envStrings);
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        pid = -1;
        return false;
    }
    status = -1;
    peakKilobytes = -1;
    return true;
}

bool ProcessRunner::reap(bool block)
{
    int raw = 0;
    struct rusage usage {};
    if (pid <= 0 || wait4(pid, &raw, block ? 0 : WNOHANG, &usage) != pid) {
        return false;
    }
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    peakKilobytes = usage.ru_maxrss;
    pid = -1;
    return true;
}

bool ProcessRunner::waitForExit(double seconds)
{
    const auto end = deadline(seconds);
    while (pid > 0) {
        if (reap(false)) {
            return true;
        }
        if (Clock::now() > end) {
            return false;
        }
        pause();
    }
    return status != -1;
}

std::string ProcessRunner::standardError() const
{
    std::ifstream file(errorFile);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool ProcessRunner::waitForOutput(const std::string& text, double seconds, int count)
{
    const auto end = deadline(seconds);
    for (;;) {
        if (countOf(standardError(), text) >= count) {
            return true;
        }
        if (Clock::now() > end || (pid <= 0 && status != -1)) {
            return false;
        }
        if (reap(false)) {
            return countOf(standardError(), text) >= count;
        }
        pause();
    }
}

bool ProcessRunner::waitForTrace(std::size_t from, const std::vector<std::string>& lines, int frames, double seconds)
{
    const auto end = deadline(seconds);
    auto seen = [&] {
        const std::string text = standardError();
        std::size_t at = from;
        for (const std::string& line : lines) {
            at = text.find(line + "\n", at);
            if (at == std::string::npos) {
                return false;
            }
            at += line.size() + 1;
        }
        return at <= text.size() && countOf(text.substr(at), "trace: frame ") >= frames;
    };
    for (;;) {
        if (seen()) {
            return true;
        }
        if (Clock::now() > end || (pid <= 0 && status != -1)) {
            return false;
        }
        if (pid > 0) {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                pid = -1;
                return seen();
            }
        }
        pause();
    }
}

bool ProcessRunner::xdotool(const std::string& arguments, std::string* output) const
{
    const std::string command = "DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    const int result = pclose(pipe);
    if (output != nullptr) {
        *output = text;
    }
    return result == 0;
}

std::string ProcessRunner::waitForWindow(const std::string& title, double seconds)
{
    const auto end = deadline(seconds);
    while (Clock::now() < end && pid > 0) {
        std::string found;
        if (xdotool("search --all --pid " + std::to_string(pid) + " --name '^" + title + "$'", &found)) {
            std::istringstream lines(found);
            std::string first;
            if (lines >> first) {
                return first;
            }
        }
        pause();
    }
    return {};
}

bool ProcessRunner::pressKeys(const std::string& window, const std::string& keys) const
{
    return xdotool("windowfocus --sync " + window + " key --delay 50 " + keys);
}

bool ProcessRunner::closeWindow(const std::string& window) const
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::strtoul(window.c_str(), nullptr, 10));
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(connection, event.xclient.window, False, NoEventMask, &event);
    XFlush(connection);
    XCloseDisplay(connection);
    return sent != 0;
}

bool ProcessRunner::signal(int number) const { return pid > 0 && ::kill(pid, number) == 0; }

bool ProcessRunner::destroyWindow(const std::string& window) const
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return false;
    }
    XDestroyWindow(connection, static_cast<Window>(std::strtoul(window.c_str(), nullptr, 10)));
    XSync(connection, False);
    XCloseDisplay(connection);
    return true;
}

void ProcessRunner::kill()
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        reap(true);
    }
}

}  // namespace test
