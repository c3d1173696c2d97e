// The program's resources, as a resource compiler would bind them into the executable: the build
// turns the program's resource files into a source that registers each one before WinMain runs.
// LoadIcon finds the icon groups among them.
#pragma once

#include <cstddef>

namespace kx {

// Resource types, with the numbers the resource compiler gives them.
enum class ResourceType { IconGroup = 14 };

// Registers `data` (not copied: it lives as long as the program) as the resource of that type
// and identifier. An icon group is the bytes of an .ico file: a directory of pictures, each a
// 32-bit bitmap with its transparency mask. Always true, so that it can initialise a constant.
bool addResource(ResourceType type, int id, const unsigned char* data, std::size_t size);

}  // namespace kx
