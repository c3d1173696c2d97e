// Scenes read from ASE text files: materials, geometry objects and omni lights, and the reader
// that fills them. The reader knows a fixed subset of keys; every other key is ignored and every
// other block is skipped whole by brace counting. It shows nothing; it only answers true or false.
#pragma once

#include "ase/scene_budget.h"
#include "math/vector.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Bounds on what one file may ask the reader to allocate. Indices are 16-bit, so an object
// addresses at most 65,536 positions and as many texture coordinates. Faces may repeat positions,
// but a surface over V positions has about 2V faces plus 4 per handle; four times the index space
// leaves room for any exported mesh. A count outside 0..bound makes no array: the list is skipped
// and the object, whose count then promises an array it lacks, is left unused by the model.
constexpr int maxObjectVertices = 65536;
constexpr int maxObjectFaces = 4 * 65536;
constexpr int maxSubMaterials = 65536;
// Arrays are made, zero-filled, from the counts a file states before its lists. All the bytes made
// this way in one read may not exceed this base plus four bytes for every byte of the file (a real
// entry costs fewer bytes than its line holds: a position of 12 bytes has a line of some 40), so a
// small file can never ask for a large allocation, whatever the size of the records it names. They
// are charged to the scene's budget as well.
constexpr long long allocationBaseBytes = 4 << 20;
constexpr long long allocationBytesPerFileByte = 4;

// One *MATERIAL or *SUBMATERIAL.
struct AseMaterial {
    char name[128] = {};
    float ambient[4] = {};   // r, g, b, a; a becomes 1 once the key was read
    float diffuse[4] = {};
    float specular[4] = {};
    float shine = 0;
    float shineStrength = 0;
    float transparency = 0;
    float wireSize = 0;
    float selfIllumination = 0;
    int textureIndex = -1;  // into textureFiles; -1 = no diffuse map
    int subMaterialCount = 0;
    std::vector<AseMaterial> subMaterials;  // subMaterialCount records, or none
};

struct TexCoord {
    float u = 0;
    float v = 0;
};

// Three corner indices of one triangle, in the file's corner order.
using FaceIndices = std::array<uint16_t, 3>;

// Per face of a shadow-casting object: neighbours[j] is the face across the edge from corner j to
// corner (j + 1) mod 3, or -1; a point X is in front of the face when
// faceNormal . X + planeOffset > 0.
struct FaceLink {
    int32_t neighbours[3] = {-1, -1, -1};
    float planeOffset = 0;
};

// One *GEOMOBJECT. Arrays are empty when absent; when present they hold their count's entries.
struct AseGeomObject {
    char name[128] = {};
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec3> tangents;   // filled by the model
    std::vector<Vec3> binormals;  // filled by the model
    int32_t vertexCount = 0;
    std::vector<Vec3> faceNormals;
    std::vector<FaceIndices> faces;
    int32_t faceCount = 0;
    std::vector<TexCoord> texCoords;
    int32_t texCoordCount = 0;
    std::vector<FaceIndices> texFaces;
    std::vector<TexCoord> channel3TexCoords;
    int32_t channel3TexCoordCount = 0;
    std::vector<FaceIndices> channel3TexFaces;
    std::vector<FaceLink> links;  // filled by the model for shadow casters
    int32_t materialIndex = 0;
    float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 boundsMin;
    Vec3 boundsMax;
    uint32_t visible = 0;
    // A face or texture face index that does not fit 16 bits (or is negative) was read; the index
    // is unusable, and so is the object.
    bool indexOverflow = false;
    // Set by the model once every array agrees with its count and every index names an entry;
    // an object that is not usable gets no derived data, vertex buffer or shadow volume.
    bool usable = false;
};

// One omni *LIGHTOBJECT.
struct AseLight {
    Vec3 position{0, 0, 0};
    Vec3 colour{1, 1, 1};
    float attenuationEnd = 100.0f;
};

class AseScene {
public:
    AseScene() = default;
    AseScene(const AseScene&) = delete;
    AseScene& operator=(const AseScene&) = delete;
    virtual ~AseScene() = default;

    // Reads `file` (open at its start, in binary mode) into the four arrays, which must be empty.
    // True when the end of the file is reached outside every block; false when it comes inside a
    // block being read, or when a diffuse map names no bitmap. Records appended before a failure
    // stay.
    bool readAseFile();

    std::vector<AseMaterial> materials;
    std::vector<AseGeomObject> objects;
    std::vector<AseLight> lights;
    std::vector<std::string> textureFiles;  // distinct paths; a material's textureIndex points here
    Vec3 boundsMin;
    Vec3 boundsMax;
    int visible = 0;
    bool castsShadow = false;
    FILE* file = nullptr;  // open only while the reader runs
    std::string directory;  // folder of the ASE file with its final '/', or empty
    // What the scene has cost so far; the reader charges its arrays, the model its textures and
    // derived geometry.
    SceneBudget budget;
};

// Removes the line's leading tabs and spaces in place (whether or not the key matches); when the
// line then begins with exactly `key`, removes the key as well and answers true.
bool matchKey(char* line, const char* key);

// When `line` contains '{', reads lines from `file` up to the line with the matching '}' (nested
// blocks are skipped whole) and answers false if the file ends first; otherwise reads nothing.
bool skipBlock(FILE* file, const char* line);

// The text between the line's first double quote and the next one (or the end of the line), cut
// to 127 characters; empty when the line has no double quote.
std::string readQuotedValue(const char* line);
