// Data files: only regular files open, and a file reads as it was when it was opened. Termination
// signals: the first asks to end, the second ends the process.
#include "platform/win32_files.h"

#include "support/process_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readAll(std::FILE* file)
{
    std::string text;
    char block[7];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        text.append(block, got);
    }
    return text;
}

TEST(DataFiles, AnythingButARegularFileIsMissing)
{
    test::ScratchDirectory scratch;
    const fs::path fifo = scratch.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const fs::path& path : {fifo, scratch.path(), fs::path("/dev/zero"), scratch.path() / "absent"}) {
        EXPECT_EQ(kx::openDataFile(path.c_str()), nullptr) << path;
        std::vector<unsigned char> bytes{1};
        EXPECT_FALSE(kx::readDataFile(path.c_str(), bytes)) << path;
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(DataFiles, ReadStopsAtTheSizeAtOpeningAndSeeksInsideIt)
{
    test::ScratchDirectory scratch;
    const fs::path path = scratch.path() / "growing.txt";
    std::ofstream(path) << "first line\nsecond\n";
    std::FILE* file = kx::openDataFile(path.c_str());
    ASSERT_NE(file, nullptr);
    std::ofstream(path, std::ios::app) << "written later\n";
    EXPECT_EQ(readAll(file), "first line\nsecond\n");
    EXPECT_EQ(std::ferror(file), 0);
    // The end is where the file ended at opening; positions past it are refused.
    ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(file), 18);
    EXPECT_NE(std::fseek(file, 19, SEEK_SET), 0);
    ASSERT_EQ(std::fseek(file, 11, SEEK_SET), 0);
    EXPECT_EQ(readAll(file), "second\n");
    std::fclose(file);

    std::vector<unsigned char> bytes;
    ASSERT_TRUE(kx::readDataFile(path.c_str(), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first line\nsecond\nwritten later\n");
    EXPECT_FALSE(kx::readDataFile(path.c_str(), bytes, 31));
    EXPECT_TRUE(kx::readDataFile(path.c_str(), bytes, 32));

    // Beyond the largest data file, nothing is read (a sparse file: no room taken on the disk).
    const fs::path huge = scratch.path() / "huge.bmp";
    std::ofstream(huge).close();
    fs::resize_file(huge, kx::largestDataFile + 1);
    EXPECT_FALSE(kx::readDataFile(huge.c_str(), bytes));
    EXPECT_TRUE(bytes.empty());
}

// The first termination signal only asks the program to end; a second one, while it is ending,
// ends the process at once as the signal always would. Each signal in a child process of its own.
TEST(TerminationSignals, TheFirstAsksToEndAndTheSecondEndsAtOnce)
{
    for (int signal : {SIGTERM, SIGINT}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kx::watchTerminationSignals();
            std::raise(signal);
            if (!kx::terminationRequested()) {
                _exit(2);
            }
            std::raise(signal);
            _exit(3);  // only when the second signal was swallowed
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "signal " << signal << ": the child exited with "
                                         << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
        }
    }
}

// Around a library call that cannot be asked to stop, a signal ends the process at once, status 0;
// one that came before the call ends it as the call begins; after the call the first signal only
// asks again. Each case in a child process of its own: 4 means the process went on where it must not.
TEST(TerminationSignals, EndAtOnceDuringACallThatCannotStop)
{
    enum class When { duringTheCall, beforeTheCall, afterTheCall };
    for (When when : {When::duringTheCall, When::beforeTheCall, When::afterTheCall}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kx::watchTerminationSignals();
            if (when == When::beforeTheCall) {
                std::raise(SIGTERM);
            }
            {
                const kx::EndingAtOnce ending("a call");
                if (when == When::duringTheCall) {
                    std::raise(SIGTERM);
                }
                if (when != When::afterTheCall) {
                    _exit(4);
                }
            }
            std::raise(SIGTERM);
            _exit(kx::terminationRequested() ? 5 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "case " << static_cast<int>(when);
        EXPECT_EQ(WEXITSTATUS(status), when == When::afterTheCall ? 5 : 0) << "case " << static_cast<int>(when);
    }
}

}  // namespace
