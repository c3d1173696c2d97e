#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

namespace kx {

bool environmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace kx
