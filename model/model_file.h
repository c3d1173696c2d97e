// Models from other tools' files: Wavefront OBJ with its MTL and glTF 2.0 (.gltf, .glb). Each
// reader is an adapter over a well-kept library that turns the file into one ModelFileMesh; the
// records step then checks it, places it where the box stands and fills the same records the ASE
// reader fills, so that the Model builds it as it builds a scene file. Nothing here shows a
// message: the reports are values, and modelFileMessage words them in either language.
#pragma once

#include "ase/ase_scene.h"
#include "math/vector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest model read: more triangles than this refuse the file before it is built. Every
// count a reader keeps is bounded by a multiple of it, and so is the memory of a read.
constexpr std::size_t maxModelTriangles = 2000000;
// Positions, normals and texture coordinates a file may list: three per triangle at most.
constexpr std::size_t maxModelVertices = 3 * maxModelTriangles;
// Materials a model may name: each one drawn becomes an object of its own with a texture.
constexpr std::size_t maxModelMaterials = 1024;
// All files of one model together (the model file, its material library, external buffers).
constexpr std::size_t maxModelFileBytes = std::size_t{256} << 20;
// Crease angle of the normals made from faces: faces meeting at a position under this angle are
// smoothed together, above it the edge stays hard.
constexpr float creaseAngleDegrees = 60.0f;

enum class ModelFileProblem {
    none,
    cannotOpen,        // the file is missing, not a regular file, or too large to read
    unknownFormat,     // not .obj, .gltf or .glb
    damaged,           // the library refused the file; detail holds its words
    tooManyTriangles,  // detail: the count
    tooManyVertices,   // detail: the count
    tooManyMaterials,  // detail: the count
    indexOutOfRange,   // a corner names a position, normal or texture coordinate the file lacks
    notFinite,         // a coordinate is NaN or infinite
    noTriangles,
    noExtent,          // every position the triangles use is the same point
    overBudget,        // geometry and textures together need more than the scene budget
    ending,            // the process is ending
};

struct ModelFileError {
    ModelFileProblem problem = ModelFileProblem::none;
    std::string detail;
};

struct ModelFileMaterial {
    std::string name;
    float colour[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    std::string texture;  // path of the colour texture (folder of the model file included), or empty
    int32_t embeddedImage = -1;  // the texture's bytes are the mesh's embedded image of this index
    std::string bumpMap;  // path of a height map, or empty
};

// One triangle corner: indices into the mesh's arrays; -1 where the file gives none.
struct ModelFileCorner {
    uint32_t position = 0;
    int32_t normal = -1;
    int32_t texCoord = -1;
};

// A whole model in the file's axes and units (glTF nodes already applied). Stored texture v grows
// upwards, as the ASE reader stores it.
struct ModelFileMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<TexCoord> texCoords;
    std::vector<std::array<ModelFileCorner, 3>> triangles;
    std::vector<int32_t> triangleMaterials;  // per triangle, into materials; -1 = the default grey
    std::vector<ModelFileMaterial> materials;
    std::vector<std::vector<unsigned char>> embeddedImages;  // picture files held inside the model
};

// True for a path ending in .obj, .gltf or .glb (any case).
bool isModelFile(const char* path);

// Reads the file at `path` (and the files it names) into `mesh`; false with `error` set.
bool readModelFile(const char* path, ModelFileMesh& mesh, ModelFileError& error);

// The readers on bytes in memory. `folder` (with its final '/', or empty) resolves the files the
// model names; the fuzz targets pass a folder that does not exist.
bool readObjBytes(const std::vector<unsigned char>& bytes, const std::string& folder, ModelFileMesh& mesh,
                  ModelFileError& error);
bool readGltfBytes(const std::vector<unsigned char>& bytes, const std::string& folder, ModelFileMesh& mesh,
                   ModelFileError& error);

// What the readers do after their library's one call: false with `error` set when the process
// is ending (a signal heard during the call) or the library refused the file (damaged, with the
// library's `errors` as the detail, its final line breaks dropped, or `notThisFormat` where it
// gave none); true when the read went through.
bool libraryReadSucceeded(bool read, std::string errors, const char* notThisFormat, ModelFileError& error);

// Checks counts, indices and coordinates; false with `error` set at the first fault.
bool checkModelMesh(const ModelFileMesh& mesh, ModelFileError& error);

// Where a model goes: the box it is scaled into (keeping its proportions) and stands in, on the
// box's floor, centred on its footprint. Y is up.
struct ModelPlacement {
    Vec3 boundsMin{-1, 0, -1};
    Vec3 boundsMax{1, 2, 1};
};

// The scale and offset that put `mesh`'s used positions into `placement`: p' = p * scale + offset.
// False when the positions have no extent.
bool placeModel(const ModelFileMesh& mesh, const ModelPlacement& placement, float& scale, Vec3& offset);

// How the records step treats each material: whether its colour texture could be made.
struct ModelFileTextures {
    std::vector<std::string> files;       // distinct texture paths, in first use order
    std::vector<int32_t> embedded;         // per file: the mesh's embedded image it is, or -1
    std::vector<std::string> bumpMaps;     // per file: the height map named with it, or empty
    std::vector<int32_t> materialTexture;  // per material of the mesh: index into files, or -1
    std::vector<bool> usable;              // per file: a texture was made from it
};

// Collects the distinct texture paths of the mesh's materials (usable left empty).
ModelFileTextures collectTextures(const ModelFileMesh& mesh);

// Fills `scene` (empty) from a checked mesh: positions placed, split where normals differ (the
// file's, or across creases of the faces' own), at most maxObjectVertices positions per object,
// one object per material and chunk. Materials of `scene`: the default grey, then one per mesh
// material, each once textured (where its texture is usable) and once in plain colour (texture
// index -1); objects without texture coordinates, or whose texture is not usable, use the plain
// one and get a single texture coordinate. `textureFiles` becomes `textures.files`.
// False (error set) when the process is ending.
bool fillModelRecords(const ModelFileMesh& mesh, const ModelPlacement& placement, const ModelFileTextures& textures,
                      AseScene& scene, ModelFileError& error);

// The message of a refused file, in English or Slovak.
std::string modelFileMessage(const char* path, const ModelFileError& error, bool english);
// The caption of that message.
const char* modelFileCaption(bool english);
// The one message about textures that could not be used, naming them.
std::string modelTextureMessage(const std::vector<std::string>& files, bool english);
