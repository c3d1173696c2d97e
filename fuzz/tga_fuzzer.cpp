// Fuzz target: the TGA reader (see image_reader_fuzz.h).
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzImageReader<&Image::readTgaMemory>(data, size);
}
