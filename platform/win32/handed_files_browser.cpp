// Files handed over by the page (web/page.js): a dropped or chosen model is written into the
// program's file system, and its path waits in Module.kalvexTakeModel until the frame asks.
#include "platform/win32_files.h"

#include <emscripten/emscripten.h>

EM_JS(int, kalvexTakeHandedFile, (char* buffer, int size), {
    var path = Module.kalvexTakeModel ? Module.kalvexTakeModel() : null;
    if (!path || lengthBytesUTF8(path) + 1 > size) {
        return 0;
    }
    stringToUTF8(path, buffer, size);
    return 1;
});

namespace kx {

bool takeHandedFile(std::string& path)
{
    char buffer[1024];
    if (!kalvexTakeHandedFile(buffer, sizeof buffer)) {
        return false;
    }
    path = buffer;
    return true;
}

}  // namespace kx
