// Reading the run-time data files, and the end of the process asked for by a termination signal.
//
// Only a regular file is a data file. A FIFO, a device, a directory or a socket under a data
// file's name is refused as a missing file would be, without ever waiting on it: the file is
// opened without blocking and looked at (fstat) before anything is read. Reading stops at the size
// the file had when it was opened, so a file that grows while it is read ends where it ended then.
//
// SIGTERM and SIGINT are turned into a request to end (once watchTerminationSignals ran): the
// message queue delivers it as a close of every window, message boxes are no longer shown, and
// data files neither open nor read any further, so a long load gives up at its next read. A second
// signal ends the process at once.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kx {

// fopen(path, "rb") for a data file: null when the path is not a regular file, cannot be opened,
// or the process is ending. The stream reads at most the file's size at opening; a read while the
// process is ending fails (ferror) as a read error would.
std::FILE* openDataFile(const char* path);

// No data file read whole is larger: the largest picture a texture may have (4096 x 4096 texels)
// takes 64 MiB as an uncompressed file. A larger file is refused unread, so that a sparse file of
// gigabytes costs no memory.
constexpr std::size_t largestDataFile = std::size_t{256} << 20;

// No JPEG file is decoded through more scans than this: each scan walks every block of the
// picture again, so a file of many small scans would cost minutes. Real progressive files have
// about ten; a file with more is refused as a damaged one.
constexpr int largestJpegScanCount = 100;

// The whole data file into `bytes`; false (bytes empty) when openDataFile would refuse it, when
// it is larger than `limit` bytes, on a read error, when memory runs out or the process is ending.
bool readDataFile(const char* path, std::vector<unsigned char>& bytes, std::size_t limit = largestDataFile);

// Installs the handlers of SIGTERM and SIGINT. Called once, before anything else runs.
void watchTerminationSignals();

// True once a termination signal arrived.
bool terminationRequested();

// The same, asked by a loop that can run long on a file's content (parsing, decoding, normal
// maps, mip chains, linking, volume building), which gives up when it answers true. `step` names
// the loop for the tests: with KALVEX_SIGNAL_IN_STEP=<step> in the environment the process sends
// itself SIGTERM the first time that step asks, and says so on standard error
// ("trace: termination signal sent in <step>"), so that a test can end the program inside it.
bool terminationRequestedIn(const char* step);

// Lives around a library call that reads a file's content and cannot be asked to stop (a whole
// JSON parse, say): a termination signal arriving while it lives ends the process there and then,
// status 0, as the program would end once the call returned and the load gave up. Only for calls
// whose work needs no keeping: nothing is written meanwhile. `step` is asked as
// terminationRequestedIn asks it, so that a test can send the signal inside the call.
class EndingAtOnce {
public:
    explicit EndingAtOnce(const char* step);
    ~EndingAtOnce();
    EndingAtOnce(const EndingAtOnce&) = delete;
    EndingAtOnce& operator=(const EndingAtOnce&) = delete;
};

// A file the user handed to the running program from outside (in the browser, a model dropped
// on the page or chosen there, written into the program's file system): its path, once each.
// False when nothing was handed over since the last call; always false on a desktop.
bool takeHandedFile(std::string& path);

}  // namespace kx
