// Video starts on the X server DISPLAY names also when the server drops the first connections, as
// one does for a moment while it resets after its last client left; a named server that never
// answers gives no video rather than SDL's off-screen stand-in, whose windows no one sees.
#include "platform/win32/internal.h"
#include "support/process_runner.h"
#include "support/window_and_device.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string socketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

// A display number of our own, taken the way X servers take one (the lock file made exclusively),
// with no socket yet: connections to it fail at once.
class FreeDisplayNumber {
public:
    FreeDisplayNumber()
    {
        for (int candidate = 700; candidate < 800 && number < 0; ++candidate) {
            struct stat existing {};
            if (::stat(socketPath(candidate).c_str(), &existing) == 0) {
                continue;
            }
            const std::string lock = "/tmp/.X" + std::to_string(candidate) + "-lock";
            const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
            if (fd >= 0) {
                const std::string pid = std::to_string(::getpid()) + "\n";
                [[maybe_unused]] const ssize_t written = ::write(fd, pid.data(), pid.size());
                ::close(fd);
                number = candidate;
            }
        }
    }
    ~FreeDisplayNumber()
    {
        if (number >= 0) {
            ::unlink(("/tmp/.X" + std::to_string(number) + "-lock").c_str());
        }
    }
    FreeDisplayNumber(const FreeDisplayNumber&) = delete;
    FreeDisplayNumber& operator=(const FreeDisplayNumber&) = delete;

    int number = -1;
    std::string name() const { return std::string(":").append(std::to_string(number)); }
};

// How a server in its reset drops a connection it took: after the client's greeting (the client
// reads the end of the connection), or before it (the client sees the hang-up before it greets).
enum class Drop { AfterGreeting, BeforeGreeting };

// A server that is resetting, in front of a real one: the display's socket takes one connection
// for each of `drops` and drops it so; then the display's name becomes a link to the real
// server's socket. The client reads its authority file (XAUTHORITY, here a pipe the front opens)
// between connecting and greeting, which lets the front drop a connection before the greeting
// every time; once the drops are done the pipe makes way for an empty file.
class ResettingServer {
public:
    ResettingServer(int number, const std::string& realSocket, const std::filesystem::path& folder,
                    std::vector<Drop> drops)
        : authority((folder / "authority").string()), path(socketPath(number))
    {
        const std::string emptyAuthority = (folder / "empty").string();
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0 || ::mkfifo(authority.c_str(), 0600) != 0) {
            return;
        }
        const int empty = ::open(emptyAuthority.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (empty < 0) {
            return;
        }
        ::close(empty);
        ready = true;
        front = std::thread([this, realSocket, emptyAuthority, drops] {
            for (size_t i = 0; i < drops.size(); ++i) {
                const int client = ::accept(listener, nullptr, nullptr);
                if (client < 0) {
                    return;
                }
                if (drops[i] == Drop::BeforeGreeting) {
                    ::close(client);
                }
                // Opening the pipe waits for the client to read it: it has not greeted yet.
                const int pipe = ::open(authority.c_str(), O_WRONLY | O_CLOEXEC);
                if (i + 1 == drops.size()) {
                    // The client tries again only once this attempt has failed.
                    linked = ::rename(emptyAuthority.c_str(), authority.c_str()) == 0 && ::unlink(path.c_str()) == 0 &&
                             ::symlink(realSocket.c_str(), path.c_str()) == 0;
                }
                if (pipe >= 0) {
                    ::close(pipe);  // the client reads no authority and greets
                }
                if (drops[i] == Drop::AfterGreeting) {
                    pollfd greeting{client, POLLIN, 0};
                    char bytes[64];
                    if (::poll(&greeting, 1, 10000) == 1) {
                        [[maybe_unused]] const ssize_t read = ::read(client, bytes, sizeof bytes);
                    }
                    ::close(client);
                }
                ++dropped;
            }
        });
    }
    ~ResettingServer()
    {
        finish();
        if (listener >= 0) {
            ::close(listener);
        }
        ::unlink(path.c_str());
    }
    ResettingServer(const ResettingServer&) = delete;
    ResettingServer& operator=(const ResettingServer&) = delete;

    // The client reads its authority from here.
    const std::string authority;
    bool ready = false;
    // Read once the front has ended (finish).
    int dropped = 0;
    bool linked = false;
    // Ends the front, also one still waiting for a connection that never came.
    void finish()
    {
        if (front.joinable()) {
            ::shutdown(listener, SHUT_RDWR);
            front.join();
        }
    }

private:
    std::string path;
    int listener = -1;
    std::thread front;
};

// Video starts once per process: these tests need a process of their own, as ctest runs them.
// A window class of the quiet procedure by that name, and a 200 x 150 window of it.
bool registerQuietClass(const char* name)
{
    const WNDCLASSEX windowClass = test::quietClass(name);
    return RegisterClassEx(&windowClass) != 0;
}

HWND windowOf(const char* className, DWORD style)
{
    return CreateWindowEx(0, className, className, style, 0, 0, 200, 150, nullptr, nullptr, GetModuleHandle(nullptr),
                          nullptr);
}

bool videoStillUnstarted()
{
    return ::testing::UnitTest::GetInstance()->test_to_run_count() == 1 && SDL_WasInit(SDL_INIT_VIDEO) == 0;
}

TEST(Win32Video, ComesUpOnTheNamedXServerThatDroppedItsFirstConnections)
{
    if (std::getenv("DISPLAY") == nullptr || !videoStillUnstarted()) {
        GTEST_SKIP() << "no display, or video already started in this process";
    }
    test::VirtualDisplay real;
    FreeDisplayNumber number;
    if (!real.running() || number.number < 0) {
        GTEST_SKIP() << "no private X server or no free display number";
    }
    test::ScratchDirectory folder;
    const std::vector<Drop> drops = {Drop::BeforeGreeting, Drop::AfterGreeting, Drop::BeforeGreeting};
    ResettingServer server(number.number, socketPath(std::stoi(real.name().substr(1))), folder.path(), drops);
    ASSERT_TRUE(server.ready);
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", number.name().c_str(), 1);
    setenv("XAUTHORITY", server.authority.c_str(), 1);

    ASSERT_TRUE(win32::startVideo());
    server.finish();
    EXPECT_EQ(server.dropped, 3);
    EXPECT_TRUE(server.linked);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");

    ASSERT_TRUE(registerQuietClass("video start test"));
    HWND window = windowOf("video start test", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->x11Window, 0u) << "a window on X11 knows its X window";
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClass("video start test", GetModuleHandle(nullptr)));
}

TEST(Win32Video, ANamedXServerThatNeverAnswersGivesNoWindow)
{
    if (std::getenv("DISPLAY") == nullptr || !videoStillUnstarted()) {
        GTEST_SKIP() << "no display, or video already started in this process";
    }
    FreeDisplayNumber number;
    if (number.number < 0) {
        GTEST_SKIP() << "no free display number";
    }
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", number.name().c_str(), 1);
    ::testing::internal::CaptureStderr();
    const bool started = win32::startVideo();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started) << "SDL's off-screen driver is no display";
    EXPECT_NE(errors.find("The X server of display " + number.name() + " does not answer."), std::string::npos)
        << errors;
    ASSERT_TRUE(registerQuietClass("unanswered test"));
    EXPECT_EQ(windowOf("unanswered test", WS_OVERLAPPEDWINDOW), nullptr);
    EXPECT_TRUE(UnregisterClass("unanswered test", GetModuleHandle(nullptr)));
}

}  // namespace
