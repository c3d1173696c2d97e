// Fuzz target: Wavefront OBJ text of any content through tinyobjloader and the records step.
#include "fuzz/model_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzModelFile(data, size, readObjBytes);
}
