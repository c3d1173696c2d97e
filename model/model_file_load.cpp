// Loading a Model from another tool's file: the read, its textures and normal maps, the records
// in the box's place, and the frames of the objects drawn in plain colour. The rest of the load
// (bounds, face links, normals, tangents, volumes, buffers) is the scene file's.

#include "model/model.h"

#include "app/process/globals.h"
#include "image/image.h"
#include "model/mesh_math.h"
#include "platform/d3dx8.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

bool onePixelTexture(TextureHolder& holder, unsigned char r, unsigned char g, unsigned char b)
{
    Image image;
    image.width = 1;
    image.height = 1;
    image.bytesPerPixel = 3;
    image.pixels = {r, g, b};
    return holder.createFromImage(image, 1, D3DFMT_R8G8B8);
}

unsigned char channel(float c) { return static_cast<unsigned char>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); }

bool textureFromBytes(TextureHolder& holder, const std::vector<unsigned char>& bytes, int mipLevels)
{
    holder.release();
    if (bytes.empty()) {
        return false;
    }
    const HRESULT result = D3DXCreateTextureFromFileInMemoryEx(
        device, bytes.data(), static_cast<UINT>(bytes.size()), 0, 0, static_cast<UINT>(mipLevels), 0, D3DFMT_R8G8B8,
        D3DPOOL_DEFAULT, D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0, nullptr, nullptr, &holder.texture);
    if (FAILED(result)) {
        holder.release();
        return false;
    }
    return true;
}

// The same file's name in the model's own folder: exporters often write a folder of the
// machine they ran on, and the page keeps the files handed to it side by side.
std::string besideModel(const std::string& folder, const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? folder + path : folder + path.substr(slash + 1);
}

}  // namespace

bool Model::loadModelFile(const char* path, const ModelPlacement& placement)
{
    modelFilePlacement = &placement;
    const bool loaded = load(path, 0, false, 1.0f, false, true);
    modelFilePlacement = nullptr;
    if (!loaded) {
        // Nothing of a refused file stays drawable.
        releaseObjectBuffers();
        releaseShadowData();
        clearScene();
    }
    return loaded;
}

bool Model::readModelFileRecords(const char* path, int mipLevels)
{
    ModelFileError error;
    auto refuse = [&] {
        if (error.problem != ModelFileProblem::ending) {
            const std::string text = modelFileMessage(path, error, englishLanguage);
            MessageBox(mainWindow, text.c_str(), modelFileCaption(englishLanguage), MB_OK | MB_ICONERROR);
        }
        return false;
    };
    const std::string name(path);
    const size_t slash = name.rfind('/');
    directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    ModelFileTextures textures;
    {
        ModelFileMesh mesh;
        if (!readModelFile(path, mesh, error)) {
            return refuse();
        }
        // What the reader holds counts against the scene's budget as the records will.
        if (!budget.chargeArray(mesh.positions.size() + mesh.normals.size(), sizeof(Vec3)) ||
            !budget.chargeArray(mesh.texCoords.size(), sizeof(TexCoord)) ||
            !budget.chargeArray(mesh.triangles.size(), sizeof(mesh.triangles[0]) + sizeof(int32_t))) {
            error = {ModelFileProblem::overBudget, {}};
            return refuse();
        }
        // Colour textures first: whether each one can be made decides how its surfaces are drawn.
        textures = collectTextures(mesh);
        diffuseTextures.clear();
        diffuseTextures.resize(textures.files.size());
        textures.usable.assign(textures.files.size(), false);
        std::vector<std::string> unusable;
        for (size_t i = 0; i < textures.files.size(); ++i) {
            const int32_t embedded = textures.embedded[i];
            const UINT levels = static_cast<UINT>(mipLevels);
            textures.usable[i] =
                embedded >= 0 ? textureFromBytes(diffuseTextures[i], mesh.embeddedImages[embedded], mipLevels)
                              : diffuseTextures[i].createFromFileQuietly(textures.files[i].c_str(), levels, D3DFMT_R8G8B8) ||
                                    diffuseTextures[i].createFromFileQuietly(besideModel(directory, textures.files[i]).c_str(),
                                                                             levels, D3DFMT_R8G8B8);
            if (textures.usable[i] && !budget.charge(diffuseTextures[i].bytes())) {
                error = {ModelFileProblem::overBudget, {}};
                return refuse();
            }
            if (!textures.usable[i]) {
                unusable.push_back(embedded >= 0 ? std::string(path) + textures.files[i] : textures.files[i]);
            }
        }
        if (!unusable.empty()) {
            const std::string text = modelTextureMessage(unusable, englishLanguage);
            MessageBox(mainWindow, text.c_str(), modelFileCaption(englishLanguage), MB_OK | MB_ICONEXCLAMATION);
        }
        if (!fillModelRecords(mesh, *modelFilePlacement, textures, *this, error)) {
            return refuse();
        }
    }
    // Normal maps: from the height map the material names, else flat.
    normalMaps.clear();
    normalMaps.resize(textures.files.size());
    for (size_t i = 0; i < textures.files.size(); ++i) {
        Image heights;
        bool made = false;
        const std::string& bump = textures.bumpMaps[i];
        if (!bump.empty() &&
            (heights.readImageFile(bump.c_str()) || heights.readImageFile(besideModel(directory, bump).c_str()))) {
            heights.makeNormalMap(0, 1.0f);
            made = normalMaps[i].createFromImage(std::move(heights), static_cast<UINT>(mipLevels), D3DFMT_R8G8B8);
        }
        if (!made && !onePixelTexture(normalMaps[i], 127, 127, 255)) {
            return false;
        }
        if (!budget.charge(normalMaps[i].bytes())) {
            error = {ModelFileProblem::overBudget, {}};
            return refuse();
        }
    }
    // Plain colour: one texel of the material's diffuse colour and a flat normal map, for every
    // material without a texture that an object is drawn with.
    std::vector<bool> used(materials.size(), false);
    for (const AseGeomObject& object : objects) {
        used[static_cast<size_t>(object.materialIndex)] = true;
    }
    for (size_t m = 0; m < materials.size(); ++m) {
        AseMaterial& material = materials[m];
        if (!used[m] || material.textureIndex >= 0) {
            continue;
        }
        material.textureIndex = static_cast<int>(diffuseTextures.size());
        diffuseTextures.emplace_back();
        normalMaps.emplace_back();
        if (!onePixelTexture(diffuseTextures.back(), channel(material.diffuse[0]), channel(material.diffuse[1]),
                             channel(material.diffuse[2])) ||
            !onePixelTexture(normalMaps.back(), 127, 127, 255)) {
            return false;
        }
    }
    return true;
}

void Model::plainObjectFrames()
{
    // An object in plain colour has one texture coordinate, so no face gives it a tangent; with a
    // flat normal map any frame around the normal lights it the same.
    for (AseGeomObject& object : objects) {
        if (!object.usable || object.texCoordCount != 1 || object.normals.size() != static_cast<size_t>(object.vertexCount)) {
            continue;
        }
        object.tangents.resize(object.vertexCount);
        object.binormals.resize(object.vertexCount);
        for (int p = 0; p < object.vertexCount; ++p) {
            plainTangentFrame(object.normals[p], &object.tangents[p], &object.binormals[p]);
        }
    }
}
