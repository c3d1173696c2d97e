// Loading and building a Model: reading the scene, its textures, the axis change and scale, the
// boxes, face and vertex normals and the tangent frames.

#include "model/model.h"

#include "app/process/globals.h"
#include "app/process/startup_report.h"
#include "image/image.h"
#include "image/normal_maps.h"
#include "model/mesh_math.h"
#include "platform/win32_files.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

bool Model::load(const char* path, int mipLevels, bool swap, float scale, bool heightMaps, bool shadow)
{
    // Memory that runs out anywhere in the load refuses the file, as a damaged one is refused,
    // and leaves nothing half-built behind.
    // A step that fails keeps what was made before it, as the steps always did.
    try {
        return loadSteps(path, mipLevels, swap, scale, heightMaps, shadow);
    } catch (const std::bad_alloc&) {
        if (file != nullptr) {
            std::fclose(file);
            file = nullptr;
        }
        std::fprintf(stderr, "%s: out of memory while loading\n", path);
    }
    releaseObjectBuffers();
    releaseShadowData();
    clearScene();
    return false;
}

bool Model::loadSteps(const char* path, int mipLevels, bool swap, float scale, bool heightMaps, bool shadow)
{
    const StartupTimer startupTimer(StartupStep::Models);
    releaseObjectBuffers();
    releaseShadowData();
    if (!loadScene(path, mipLevels, swap, scale, true, heightMaps, shadow)) {
        return false;
    }
    // Built for a fixed start light; lastLightPosition stays, so the first frame's light rebuilds.
    if (castsShadow) {
        buildShadowData();
    }
    if (!diffuseProgram.create(nullptr, modelVertexDeclaration, lightVectorProgramText)) {
        return false;
    }
    if (!halfVectorProgram.create(nullptr, modelVertexDeclaration, halfVectorProgramText)) {
        return false;
    }
    return buildObjectBuffers() && createPlainTextures();
}

bool Model::createPlainTextures()
{
    bool needed = false;
    for (const ObjectBuffer& entry : objectBuffers) {
        needed = needed || (entry.vertexBuffer != nullptr && !entry.textured);
    }
    if (!needed || !drawUntexturedObjects) {
        return true;
    }
    Image white, flat;
    for (Image* image : {&white, &flat}) {
        image->width = 1;
        image->height = 1;
        image->bytesPerPixel = 3;
    }
    white.pixels = {255, 255, 255};
    flat.pixels = {127, 127, 255};  // (0, 0, 1), as a flat height map gives it
    return plainColour.createFromImage(white, 1, D3DFMT_R8G8B8) && plainNormalMap.createFromImage(flat, 1, D3DFMT_R8G8B8);
}

bool Model::loadScene(const char* path, int mipLevels, bool swap, float scale, bool normalMaps, bool heightMaps,
                      bool shadow)
{
    castsShadow = shadow;
    clearScene();
    const bool modelFile = modelFilePlacement != nullptr;
    if (modelFile && !readModelFileRecords(path, mipLevels)) {
        return false;
    }
    if (!modelFile && !readSceneFile(path)) {
        return false;
    }
    if (!chargeDerivedGeometry()) {
        return refusedWhenOverBudget(path);
    }
    // Everything below reads only objects whose arrays agree with their counts. A mapping that
    // names texture coordinates the file never gave is dropped: the object keeps its geometry and
    // its shadow, as one without texture coordinates does.
    for (AseGeomObject& object : objects) {
        if (!textureMappingConsistent(object)) {
            object.texFaces.clear();
            object.texCoords.clear();
            object.texCoordCount = 0;
        }
        object.usable = objectArraysConsistent(object);
    }
    // A model file comes with its textures and normal maps and already in the room's axes.
    if (!modelFile) {
        if (!createMaterialTextures(mipLevels) ||
            (normalMaps && !buildNormalMaps(*this, mipLevels, 0, 1.0f, &this->normalMaps, &budget)) ||
            (heightMaps && !buildHeightTextures(*this, mipLevels, &heightTextures, &budget))) {
            return refusedWhenOverBudget(path);
        }
        if (swap) {
            swapAxes();
        }
        if (scale != 1.0f) {
            applyScale(scale);
        }
    }
    computeBounds();
    if (castsShadow) {
        for (AseGeomObject& object : objects) {
            if (object.usable && object.faceCount > 0) {
                object.links.assign(object.faceCount, FaceLink{});
            }
        }
        linkFaces();
    }
    for (AseGeomObject& object : objects) {
        computeNormals(object);
    }
    if (normalMaps) {
        computeTangentSpace();
    }
    if (modelFile) {
        plainObjectFrames();
    }
    return true;
}

bool Model::readSceneFile(const char* path)
{
    file = kx::openDataFile(path);
    if (!file) {
        std::string text = std::string("Unable to find the file: ") + path + "!";
        MessageBox(nullptr, text.c_str(), "Error", MB_OK);
        return false;
    }
    std::string name(path);
    size_t slash = name.rfind('/');
    directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    bool read = readAseFile();
    std::fclose(file);
    file = nullptr;
    return read || refusedWhenOverBudget(path);
}

bool Model::createMaterialTextures(int mipLevels)
{
    if (textureFiles.empty()) {
        return true;
    }
    diffuseTextures.clear();
    diffuseTextures.resize(textureFiles.size());
    for (size_t i = 0; i < textureFiles.size(); ++i) {
        if (!diffuseTextures[i].createFromFile(textureFiles[i].c_str(), mipLevels, D3DFMT_R8G8B8) ||
            !budget.charge(diffuseTextures[i].bytes())) {
            return false;
        }
    }
    return true;
}

namespace {

// What the model makes for every position of a usable object: normal, tangent and binormal.
constexpr std::uint64_t derivedBytesPerPosition = 3 * sizeof(Vec3);
// And for every face: its normal and link, the three vertices of its buffer, and its share of the
// shadow volume (sides over its edges and both caps, in the larger of the two extrusions).
constexpr std::uint64_t derivedBytesPerFace = sizeof(Vec3) + sizeof(FaceLink) + 3 * sizeof(ModelVertex) + 256;

}  // namespace

bool Model::chargeDerivedGeometry()
{
    for (const AseGeomObject& object : objects) {
        // Only arrays the file really gave: a count without its list derives nothing.
        if (!budget.chargeArray(object.positions.size(), derivedBytesPerPosition) ||
            !budget.chargeArray(object.faces.size(), derivedBytesPerFace)) {
            return false;
        }
    }
    return true;
}

bool Model::refusedWhenOverBudget(const char* path)
{
    if (budget.refused()) {
        std::fprintf(stderr, "%s: the scene needs more than %llu MiB for its textures, normal maps and geometry\n",
                     path, static_cast<unsigned long long>(SceneBudget::totalBytes >> 20));
    }
    return false;
}

namespace {

// z-up to y-up: a rotation, so windings keep their meaning.
void swapped(Vec3& v) { v = Vec3{v.x, v.z, -v.y}; }

}  // namespace

void Model::swapAxes()
{
    for (AseGeomObject& object : objects) {
        for (Vec3& p : object.positions) swapped(p);
        for (Vec3& n : object.normals) swapped(n);
        for (Vec3& n : object.faceNormals) swapped(n);
    }
    for (AseLight& light : lights) {
        swapped(light.position);
    }
}

void Model::applyScale(float scale)
{
    for (AseGeomObject& object : objects) {
        for (Vec3& p : object.positions) {
            p = p * scale;
        }
    }
    for (AseLight& light : lights) {
        light.position = light.position * scale;
        light.attenuationEnd *= scale;
    }
}

void Model::computeBounds()
{
    const Vec3 far{1e10f, 1e10f, 1e10f};
    boundsMin = far;
    boundsMax = -far;
    for (AseGeomObject& object : objects) {
        object.boundsMin = far;
        object.boundsMax = -far;
        if (object.usable && !object.positions.empty() && object.vertexCount > 0) {
            Vec3 lo = object.positions[0];
            Vec3 hi = lo;
            for (const Vec3& p : object.positions) {
                lo = Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            object.boundsMin = lo;
            object.boundsMax = hi;
            object.visible = 1;
        }
        // The object's two corners, taken as points: an object without positions widens the
        // model's box to +-1e10, so such a model always passes the view test.
        for (const Vec3& corner : {object.boundsMin, object.boundsMax}) {
            boundsMin = Vec3{std::min(boundsMin.x, corner.x), std::min(boundsMin.y, corner.y),
                             std::min(boundsMin.z, corner.z)};
            boundsMax = Vec3{std::max(boundsMax.x, corner.x), std::max(boundsMax.y, corner.y),
                             std::max(boundsMax.z, corner.z)};
        }
    }
    visible = 1;
}

void Model::computeNormals(AseGeomObject& object)
{
    if (!object.usable) {
        return;
    }
    // Normals read from the file are replaced.
    object.faceNormals.resize(object.faceCount);
    object.normals.resize(object.vertexCount);
    FaceLink* links = castsShadow && object.links.size() == static_cast<size_t>(object.faceCount) && object.faceCount > 0
                          ? object.links.data()
                          : nullptr;
    computeFaceNormals(object.faces.data(), object.faceCount, object.positions.data(), object.faceNormals.data(),
                       links);
    std::vector<int> counts;
    gatherVertexNormals(object.faces.data(), object.faceCount, object.faceNormals.data(), object.vertexCount,
                        object.normals.data(), counts);
}

void Model::computeTangentSpace()
{
    std::vector<Vec3> faceTangents;
    for (AseGeomObject& object : objects) {
        if (!object.usable || object.faceCount == 0 || object.normals.size() != static_cast<size_t>(object.vertexCount)) {
            continue;
        }
        if (object.texCoordCount == 0 || object.texFaces.empty()) {
            if (!drawUntexturedObjects) {
                continue;  // never drawn: no tangent frame
            }
            // Drawn untextured with a flat normal map: only the normal matters, any frame around it serves.
            object.tangents.resize(object.vertexCount);
            object.binormals.resize(object.vertexCount);
            for (int p = 0; p < object.vertexCount; ++p) {
                plainTangentFrame(object.normals[p], &object.tangents[p], &object.binormals[p]);
            }
            continue;
        }
        object.tangents.assign(object.vertexCount, Vec3{});
        object.binormals.assign(object.vertexCount, Vec3{});
        gatherTangentFrames(object.faces.data(), object.texFaces.data(), object.faceCount, object.positions.data(),
                            object.texCoords.data(), object.normals.data(), object.vertexCount, object.tangents.data(),
                            object.binormals.data(), faceTangents);
    }
}

void Model::clearScene()
{
    objects.clear();
    materials.clear();
    textureFiles.clear();
    lights.clear();
    diffuseTextures.clear();
    normalMaps.clear();
    heightTextures.clear();
    budget.reset();
}
