// On a desktop no file is handed to the program while it runs: models come from the command line.
#include "platform/win32_files.h"

namespace kx {

bool takeHandedFile(std::string&) { return false; }

}  // namespace kx
