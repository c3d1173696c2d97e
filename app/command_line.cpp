#include "app/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool readCount(const char* text, long& count)
{
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0) {
        return false;
    }
    count = value;
    return true;
}

}  // namespace

bool parseCommandLine(int argumentCount, const char* const* arguments, CommandLine& options)
{
    for (int i = 1; i < argumentCount; ++i) {
        if (!options.text.empty()) {
            options.text += ' ';
        }
        options.text += arguments[i];
    }
    for (int i = 1; i < argumentCount; ++i) {
        const char* argument = arguments[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            options.help = true;
        } else if (std::strcmp(argument, "--frames") == 0) {
            const char* value = i + 1 < argumentCount ? arguments[i + 1] : nullptr;
            if (!readCount(value, options.frames)) {
                options.error = "--frames needs a positive number of frames";
                return false;
            }
            ++i;
        } else {
            options.error = std::string("unknown option ") + argument;
            return false;
        }
    }
    return true;
}

const char* commandLineUsage()
{
    return "usage: kalvex [--frames N] [--benchmark [A|B|C][,menu]] [--help]\n"
           "  --frames N      end after N frames, as Escape would\n"
           "  --benchmark V   fly a fixed camera path round the room for 600 measured frames, then print\n"
           "                  the median and 95th-percentile frame time and the frame rate; V is the\n"
           "                  lighting path: A shader programs (the default), B the DOT3 fallback (the\n"
           "                  device reports no pixel shaders), C fixed function; ',menu' keeps the menu\n"
           "                  shown\n"
           "  --help          print this text and end\n";
}
