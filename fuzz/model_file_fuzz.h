// The shared body of the model file fuzz targets: a reader on arbitrary bytes, and for a mesh it
// accepts, the placement and the records the Model would build from. Files the input names are
// looked for in a folder that does not exist.
#pragma once

#include "model/model_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

template <class Reader>
int fuzzModelFile(const uint8_t* data, size_t size, Reader read)
{
    const std::vector<unsigned char> bytes(data, data + size);
    ModelFileMesh mesh;
    ModelFileError error;
    if (!read(bytes, "/nonexistent-kalvex-fuzz/", mesh, error)) {
        return 0;
    }
    ModelFileTextures textures = collectTextures(mesh);
    textures.usable.assign(textures.files.size(), true);
    AseScene scene;
    if (!fillModelRecords(mesh, ModelPlacement{}, textures, scene, error)) {
        return 0;
    }
    size_t faces = 0;
    for (const AseGeomObject& object : scene.objects) {
        if (object.positions.size() > static_cast<size_t>(maxObjectVertices) ||
            object.texCoords.size() > static_cast<size_t>(maxObjectVertices)) {
            __builtin_trap();
        }
        for (size_t f = 0; f < object.faces.size(); ++f) {
            for (int k = 0; k < 3; ++k) {
                if (object.faces[f][k] >= object.positions.size() || object.texFaces[f][k] >= object.texCoords.size()) {
                    __builtin_trap();
                }
            }
        }
        faces += object.faces.size();
    }
    if (faces != mesh.triangles.size()) {
        __builtin_trap();
    }
    return 0;
}
