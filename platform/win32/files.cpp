#include "platform/win32_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Lock-free, so that the handler may set it and any thread read it.
std::atomic<int> terminationSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Library calls now running that cannot be asked to stop (EndingAtOnce).
std::atomic<int> callsThatCannotStop{0};

extern "C" void noteTermination(int signal)
{
    terminationSignal = signal;
    if (callsThatCannotStop.load() > 0) {
        ::_exit(0);  // async-signal-safe, unlike the stdio flush that exit would do
    }
}

// A regular file opened for reading, with its size at opening; -1 when the path names anything
// else or cannot be opened. O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
int openRegular(const char* path, off_t& size)
{
    if (path == nullptr || kx::terminationRequested()) {
        return -1;
    }
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    size = status.st_size;
    return descriptor;
}

struct DataStream {
    int descriptor;
    off_t size;
    off_t position;
};

ssize_t readStream(void* cookie, char* buffer, size_t count)
{
    auto* stream = static_cast<DataStream*>(cookie);
    if (kx::terminationRequested()) {
        errno = EINTR;
        return -1;
    }
    const off_t left = stream->size - stream->position;
    if (left <= 0) {
        return 0;
    }
    count = static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(count)));
    ssize_t got;
    do {
        got = ::pread(stream->descriptor, buffer, count, stream->position);
    } while (got < 0 && errno == EINTR && !kx::terminationRequested());
    if (got > 0) {
        stream->position += got;
    }
    return got;
}

// glibc passes the position as off64_t, other C libraries as off_t.
#if defined(__GLIBC__)
using SeekOffset = off64_t;
#else
using SeekOffset = off_t;
#endif

int seekStream(void* cookie, SeekOffset* offset, int whence)
{
    auto* stream = static_cast<DataStream*>(cookie);
    off_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = stream->position; break;
    case SEEK_END: base = stream->size; break;
    default: errno = EINVAL; return -1;
    }
    if ((*offset < 0 && -*offset > base) || (*offset > 0 && *offset > stream->size - base)) {
        errno = EINVAL;  // only positions inside the file as it was opened
        return -1;
    }
    stream->position = base + static_cast<off_t>(*offset);
    *offset = stream->position;
    return 0;
}

int closeStream(void* cookie)
{
    auto* stream = static_cast<DataStream*>(cookie);
    const int result = ::close(stream->descriptor);
    delete stream;
    return result;
}

}  // namespace

namespace kx {

std::FILE* openDataFile(const char* path)
{
    off_t size = 0;
    const int descriptor = openRegular(path, size);
    if (descriptor < 0) {
        return nullptr;
    }
    auto* stream = new (std::nothrow) DataStream{descriptor, size, 0};
    if (stream == nullptr) {
        ::close(descriptor);
        return nullptr;
    }
    const cookie_io_functions_t functions{readStream, nullptr, seekStream, closeStream};
    std::FILE* file = fopencookie(stream, "rb", functions);
    if (file == nullptr) {
        closeStream(stream);
    }
    return file;
}

bool readDataFile(const char* path, std::vector<unsigned char>& bytes, std::size_t limit)
{
    bytes.clear();
    off_t size = 0;
    const int descriptor = openRegular(path, size);
    if (descriptor < 0) {
        return false;
    }
    bool ok = static_cast<unsigned long long>(size) <= limit;
    if (ok) {
        try {
            // Reserved, not filled: pages are touched only as the bytes arrive.
            bytes.reserve(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    // In pieces, so that a request to end is seen within one piece of a large file.
    constexpr std::size_t piece = std::size_t{1} << 20;
    const auto total = static_cast<std::size_t>(size);
    while (ok && bytes.size() < total) {
        if (terminationRequested()) {
            ok = false;
            break;
        }
        const std::size_t done = bytes.size();
        bytes.resize(done + std::min(piece, total - done));
        const ssize_t got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
        bytes.resize(done + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0) {
            ok = errno == EINTR;
        } else if (got == 0) {
            break;  // the file became shorter: what it still holds
        }
    }
    ::close(descriptor);
    if (!ok) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return ok;
}

void watchTerminationSignals()
{
    struct sigaction action {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    // The first signal asks the program to end; the next one ends the process as it always would.
    // Interrupted system calls of the libraries underneath go on as if nothing had happened.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool terminationRequested() { return terminationSignal.load() != 0; }

EndingAtOnce::EndingAtOnce(const char* step)
{
    ++callsThatCannotStop;
    // A signal that came before the call is answered as one during it.
    if (terminationRequestedIn(step)) {
        std::fflush(nullptr);
        ::_exit(0);
    }
}

EndingAtOnce::~EndingAtOnce() { --callsThatCannotStop; }

bool terminationRequestedIn(const char* step)
{
    // Read once: the tests set it before the process starts.
    static const char* const signalledStep = std::getenv("KALVEX_SIGNAL_IN_STEP");
    static std::atomic<bool> sent{false};
    if (signalledStep != nullptr && step != nullptr && std::strcmp(signalledStep, step) == 0 && !sent.exchange(true)) {
        std::fprintf(stderr, "trace: termination signal sent in %s\n", step);
        ::raise(SIGTERM);
    }
    return terminationRequested();
}

}  // namespace kx
