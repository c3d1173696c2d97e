// The scene's tests move the mouse pointer (every Scene's camera captures it) and open windows: on
// a shared display they would disturb other test programs that watch the pointer. Where a display
// exists, this program starts a private X server before its first test and points DISPLAY at it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/process_runner.h"

extern char** environ;

namespace scenetest {

namespace {

class PrivateDisplay : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) {
            return;  // no display at all: the tests that need one skip
        }
        int channel[2];
        if (pipe(channel) != 0) {
            return;
        }
        fcntl(channel[0], F_SETFD, FD_CLOEXEC);
        std::string fd = std::to_string(channel[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(channel[1]);
        std::string number;
        char c;
        while (failed == 0 && read(channel[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(channel[0]);
        if (failed != 0 || number.empty()) {
            // Without a private server the shared display serves, as before.
            if (failed == 0) {
                test::endServer(pid);
            }
            pid = -1;
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    void TearDown() override
    {
        test::endServer(pid);
        pid = -1;
    }

private:
    pid_t pid = -1;
};

::testing::Environment* const privateDisplay = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

}  // namespace

}  // namespace scenetest
