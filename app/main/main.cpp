// The process entry of the stand-in platform: options, then the program's own entry.
#include "app/command_line.h"
#include "app/shell.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    CommandLine options;
    if (!parseCommandLine(argc, argv, options)) {
        std::fprintf(stderr, "kalvex: %s\n%s", options.error.c_str(), commandLineUsage());
        return 2;
    }
    frameLimit = options.frames;
    std::string commandLine = options.text;
    return WinMain(GetModuleHandle(nullptr), nullptr, commandLine.data(), SW_SHOW);
}
