// Fuzz target: glTF text or binary (.glb) of any content through tinygltf, the accessor checks,
// the node walk and the records step.
#include "fuzz/model_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzModelFile(data, size, readGltfBytes);
}
